#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/grid.h"

namespace gridtest {

// A grid of 400 x 400 in a root view, the kit's managers, and a placement delegate that logs its
// kinds ("c" create, "r" replace, "d" remove, "s" swap) and answers with accept.
struct GridFixture {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{0, 0}, UISize{400, 400});
  std::shared_ptr<UIGrid> grid = std::make_shared<UIGrid>(UIPoint{0, 0}, UISize{400, 400});
  std::string placements;
  bool accept = true;

  GridFixture() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    root->addSubview(grid);
  }
  ~GridFixture() { UIAnimation::manager()->cancelAll(); }

  void logPlacements() {
    grid->setPlacementDelegate([this](UIGrid*, uint32_t kind, const UIGrid::Item*, UIGrid::Item*, uint32_t) {
      placements += "rdcs"[kind];
      return accept;
    });
  }

  // Runs the frame's layout pass and the animations it starts until the grid rests.
  void settle() {
    grid->setNeedsLayout(false);
    for (int i = 0; i < 6; ++i) {
      root->updateLayout(false);
      // A track takes its first step in the advance after it starts and completes in the next.
      for (int k = 0; k < 3; ++k) UIAnimation::manager()->advance(1.0f);
      if (!UIAnimation::manager()->isBusy() && !grid->needsLayout()) break;
    }
  }

  static std::shared_ptr<UIView> pane(float w = 160, float h = 90) {
    return std::make_shared<UIView>(UIPoint{0, 0}, UISize{w, h});
  }

  // Places views (or empty panes for null) into the blocks, outside editing.
  void place(const std::vector<std::pair<std::shared_ptr<UIView>, UIGridCellRect>>& entries) {
    UIGrid::ItemPlacementList list;
    for (const auto& e : entries) list.push_back({e.first, e.second, 0});
    grid->setItemLayout(list);
  }

  std::vector<UIGridCellRect> blocks() const {
    std::vector<UIGridCellRect> out;
    for (const UIGrid::Item& item : grid->getItems()) out.push_back(item.cell);
    return out;
  }

  static UIInputEvent pointer(uint32_t type, float x, float y) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_Mouse;
    e.pointer.touches[0].id = 1;
    e.pointer.touches[0].x = static_cast<int16_t>(x);
    e.pointer.touches[0].y = static_cast<int16_t>(y);
    return e;
  }
};

}  // namespace gridtest
