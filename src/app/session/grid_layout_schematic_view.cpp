/*
 * Draws a grid layout as a small block picture, scaled so that the bounds of its cells fill a
 * centred area. setCells copies and normalises the cells and works out their bounds, which onDraw
 * needs to turn grid units into view coordinates. The unsaved flag switches to a fixed colour and
 * adds a star, whose text layout is kept between draws.
 */
#include "app/session/grid_layout_schematic_view.h"

#include <cmath>
#include <cstring>

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/style/ui_style.h"

namespace app {

namespace {

constexpr float kHeight = 32.0f;  // the style's metric 32
constexpr uint8_t kUserInteraction = 48;
constexpr uint8_t kAutoresizing = 15;

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

bool sameCells(const GridLayout& a, const GridLayout& b) {
  // The empty test keeps memcmp away from the data pointer of an empty list. Order counts, and so
  // does normalisation: a view's cells may differ from the list they were copied from.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(UIGridCellRect)) == 0);
}

GridLayoutSchematicView::GridLayoutSchematicView()
    : UIView({0.0f, 0.0f}, {0.75f * kHeight, kHeight}), color_(palette(kColor)) {
  setAutoresizingMask(kAutoresizing);
  setUserInteraction(kUserInteraction);
  setDebugName("gridlayout#GridLayoutSchematicView");
}

GridLayoutSchematicView::~GridLayoutSchematicView() { cells_.destroy(); }

void GridLayoutSchematicView::setCells(const GridLayout& cells) {
  // The old cells go first, so the argument must not be the view's own list. If the reserve fails,
  // the list stays empty and no blocks are drawn.
  cells_.clear();
  if (!cells_.reserve(cells.size())) return;
  for (const UIGridCellRect& cell : cells) cells_.push_back(cell);
  updateBounds();
  setNeedsDisplay(false);
}

void GridLayoutSchematicView::updateBounds() {
  // Normalising may change the cells, so the bounds are united afterwards, starting from the empty
  // rectangle.
  normalizeCellRects(cells_);
  gridBounds_ = UIGridCellRect::none();
  for (const UIGridCellRect& cell : cells_) gridBounds_ = gridBounds_.united(cell);
}

void GridLayoutSchematicView::setUnsaved(bool unsaved) {
  if (unsaved_ == unsaved) return;
  unsaved_ = unsaved;
  setNeedsDisplay(false);
}

void GridLayoutSchematicView::setColor(const UIColor& color) {
  color_ = color;
  setNeedsDisplay(false);
}

void GridLayoutSchematicView::onDraw(UIDrawContext* ctx) {
  const bool subpixel = ctx->isSubpixel();
  ctx->setPixelSnapping(true);
  const UISize& size = *getSize();
  const float l = insets_[0], t = insets_[1], r = insets_[2], b = insets_[3];
  const float side = size.height - (l + r);
  const float x0 = std::trunc((size.width - side) * 0.5f);
  if (!cells_.empty() && !gridBounds_.isEmpty()) {
    // Cell edges are inclusive, hence the + 1: columns 0 to 1 are two columns.
    const float cw = side / static_cast<float>(gridBounds_.right - gridBounds_.left + 1);
    const float ch = (size.height - (t + b)) / static_cast<float>(gridBounds_.bottom - gridBounds_.top + 1);
    // The unsaved colour takes precedence over the set one, even while that is animating.
    const UIColor color = unsaved_ ? kUnsavedColor : color_.current();
    for (const UIGridCellRect& cell : cells_) {
      // Each block is drawn in by 1 on every side, which leaves a gap of 2 between neighbours. In
      // a view of 100 by 32 with 2 by 2 cells, side is 28, x0 is 36 and a cell is 14 wide, so the
      // first block spans 39 to 51 and the next starts at 53.
      const UIRect rect{(cell.left - gridBounds_.left) * cw + x0 + 1.0f + l, (cell.top - gridBounds_.top) * ch + 1.0f + t,
                        (cell.right - gridBounds_.left + 1) * cw + x0 - 1.0f + l,
                        (cell.bottom - gridBounds_.top + 1) * ch - 1.0f + t};
      ctx->fillRect(rect, color, 0.0f);
    }
  }
  if (unsaved_) {
    const UIRect star{x0 + side + l, t + kStarSize, x0 + side + l + kStarSize, t + 2.0f * kStarSize};
    if (UITextContext* text = ctx->getTextContext()) {
      UITextFormat* format = text->getTextFormat(0, 0.0f);
      // Context and format are only compared, never used through the stored pointers. A change of
      // either makes the layout anew, and a failed creation is tried again at the next draw.
      if (!starLayout_ || starContext_ != text || starFormat_ != format) {
        starLayout_.reset();
        const UITextLayoutParams params{0, 0, star.right - star.left, star.bottom - star.top, 0};
        if (UINativeTextLayout* layout = text->createTextLayout(u"*", 1, format, &params)) {
          starLayout_ = UITextLayout::create(text, layout);
          starContext_ = text;
          starFormat_ = format;
        }
      }
      if (starLayout_) ctx->drawTextLayout(starLayout_->getLayout(), {star.left, star.top}, palette(kStarColor));
    }
  }
  ctx->setPixelSnapping(subpixel);
}

}  // namespace app
