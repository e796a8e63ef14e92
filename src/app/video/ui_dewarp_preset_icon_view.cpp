/*
 * Draws a small grid picture of a view layout with a text label to its right. The constructor
 * takes the grid's extent from the layout's entries, updateCells() fits that grid into the view's
 * height, and onDraw() paints one rectangle per entry from the stored cell sizes.
 */
#include "app/video/ui_dewarp_preset_icon_view.h"

#include <algorithm>

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/label.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/view_layout.h"

namespace app {

namespace {

constexpr UIColor CELL_FILL{33 / 255.0f, 95 / 255.0f, 139 / 255.0f, 1.0f};
constexpr UIColor CELL_OUTLINE{162 / 255.0f, 186 / 255.0f, 210 / 255.0f, 1.0f};

}  // namespace

UIDewarpPresetIconView::UIDewarpPresetIconView(UIPoint origin, UISize size, const char16_t* text,
                                               const video::ViewLayout* layout)
    : UIView(origin, size), layout_(layout) {
  label_ = std::make_shared<UILabel>(UIPoint{size.height + gap_, 0}, UISize{size.width - size.height - gap_, size.height},
                                     text);
  label_->setAutoresizingMask(7);
  label_->setTextAlignment(2);
  addSubview(label_);
  // The grid reaches to the furthest cell edge: an entry at column 1 that is 2 wide makes three
  // columns.
  for (const video::ViewLayoutEntry& entry : layout_->entries) {
    columns_ = std::max(columns_, static_cast<float>(entry.cell[0] + entry.cell[2]));
    rows_ = std::max(rows_, static_cast<float>(entry.cell[1] + entry.cell[3]));
  }
  updateCells();
  setUserInteraction(UI_Ignore);
}

UIDewarpPresetIconView::~UIDewarpPresetIconView() = default;

// Both sizes come from the height, which keeps the icon square. An empty layout has no columns or
// rows and gets zero sizes instead of a division by zero.
void UIDewarpPresetIconView::updateCells() {
  const float h = getSize()->height;
  cellWidth_ = columns_ > 0 ? h / columns_ : 0;
  cellHeight_ = rows_ > 0 ? h / rows_ : 0;
}

void UIDewarpPresetIconView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  updateCells();
  setNeedsDisplay(false);
}

void UIDewarpPresetIconView::onDraw(UIDrawContext* ctx) {
  for (const video::ViewLayoutEntry& e : layout_->entries) {
    // One unit is left free on each side: with cells 20 wide, an entry at column 1 runs from 21 to
    // 39.
    const UIRect r{e.cell[0] * cellWidth_ + 1, e.cell[1] * cellHeight_ + 1, (e.cell[0] + e.cell[2]) * cellWidth_ - 1,
                   (e.cell[1] + e.cell[3]) * cellHeight_ - 1};
    if (e.mode == video::DVK_VirtualPtz) {
      ctx->strokeRect(r, CELL_FILL, 1.0f);
    } else {
      ctx->drawRect(r, CELL_OUTLINE, CELL_FILL, 1.0f);
    }
  }
}

void UIDewarpPresetIconView::getContentBounds(UIRect* out) const {
  *out = {0, 0, columns_ * cellWidth_, rows_ * cellHeight_};
  if (!label_->isHidden()) {
    UIRect text;
    label_->getContentBounds(&text);
    out->right += gap_ + text.width();
  }
}

}  // namespace app
