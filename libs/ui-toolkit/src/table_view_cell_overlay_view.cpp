/*
 * Draws a row's separator as a line near the bottom of its view; setSeparator stores the settings
 * and requests the redraw.
 */
#include "ui/table_view_cell_overlay_view.h"

#include "ui/core/rendering/ui_draw_context.h"

namespace {

// Keeps a line of odd width on the pixel grid.
constexpr float kLineBias = 0.45f;

}  // namespace

UITableViewCellOverlayView::~UITableViewCellOverlayView() = default;

void UITableViewCellOverlayView::setSeparator(const Separator& separator) {
  separator_ = separator;
  setNeedsDisplay(false);
}

void UITableViewCellOverlayView::onDraw(UIDrawContext* ctx) {
  if (!(separator_.width > 0.0f)) return;
  const float w = ctx->getSize()->width;
  // With height 50 and width 1, y is 49.45.
  const float y = ctx->getSize()->height - separator_.width + kLineBias;
  ctx->drawLine({separator_.leftInset, y}, {w - separator_.rightInset, y}, separator_.color, separator_.width);
}
