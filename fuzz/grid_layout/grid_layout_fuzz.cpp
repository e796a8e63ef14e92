// Applies layouts and item placements read from arbitrary bytes to a grid with panes, with and
// without editing, after the check that stored lists pass; every refused list must leave the grid
// as it was, and an accepted one must keep the grid within its limits through a layout pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/grid.h"
#include "ui/grid_layout.h"

namespace {

// A command byte (bit 0 editing, bit 1 placements instead of a layout, bit 2 a refusing
// delegate, bits 3-7 the record count), then records of four little-endian i32 and, for
// placements, one byte per record choosing a pane (0 none, 1-3 the grid's panes, 4 a new one).
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    int32_t out;
    std::memcpy(&out, &v, sizeof(out));
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void checkLimits(const UIGrid& grid) {
  const UIGridCellRect& g = grid.getGridExtent();
  if (g.right <= g.left || g.bottom <= g.top) std::abort();
  if (grid.getItems().size() > UIGrid::MAX_NUMBER_OF_ITEMS) std::abort();
}

void settle(UIGrid& grid) {
  grid.layoutSubviews({});
  for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(1.0f);
  checkLimits(grid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto grid = std::make_shared<UIGrid>(UIPoint{0, 0}, UISize{640, 480});
  std::shared_ptr<UIView> panes[3];
  for (auto& pane : panes) pane = std::make_shared<UIView>(UIPoint{0, 0}, UISize{160, 90});
  grid->setItemLayout({{panes[0], {0, 0, 0, 0}, 0}, {panes[1], {1, 0, 1, 1}, 0}, {nullptr, {0, 1, 0, 1}, 0},
                       {panes[2], {2, 0, 2, 0}, 0}});
  bool refuse = false;
  grid->setPlacementDelegate([&refuse](UIGrid*, uint32_t, const UIGrid::Item*, UIGrid::Item*, uint32_t) { return !refuse; });
  Reader in(data, size);
  while (!in.done()) {
    const uint8_t command = in.byte();
    grid->setEditing((command & 1) != 0);
    refuse = (command & 4) != 0;
    const uint32_t count = command >> 3;
    GridLayout layout;
    UIGrid::ItemPlacementList placements;
    for (uint32_t i = 0; i < count; ++i) {
      const UIGridCellRect r{in.i32(), in.i32(), in.i32(), in.i32()};
      layout.push_back(r);
      if (command & 2) {
        const uint8_t which = in.byte() % 5;
        std::shared_ptr<UIView> view = which == 0   ? nullptr
                                       : which == 4 ? std::make_shared<UIView>(UIPoint{0, 0}, UISize{90, 160})
                                                    : panes[which - 1];
        placements.push_back({view, r, 0});
      }
    }
    const size_t itemsBefore = grid->getItems().size();
    if (command & 2) {
      if (grid->isEditing()) grid->setEditing(false);
      if (UIGrid::isValidItemLayout(placements)) {
        grid->setItemLayout(placements);
      } else if (grid->getItems().size() != itemsBefore) {
        std::abort();
      }
    } else if (isValidGridLayout(layout.data(), layout.size())) {
      grid->applyLayout(layout);
    } else if (grid->getItems().size() != itemsBefore) {
      std::abort();
    }
    settle(*grid);
  }
  UIAnimation::manager()->cancelAll();
  return 0;
}
