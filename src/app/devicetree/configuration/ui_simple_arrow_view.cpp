/*
 * Draws the arrow from a polygon that is cached between draws and belongs to one size. A layout
 * with a new size drops it, and onDraw builds it when missing, since only there a draw context is
 * at hand.
 */
#include "app/devicetree/configuration/ui_simple_arrow_view.h"

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_polygon.h"

UISimpleArrowView::UISimpleArrowView(UIPoint origin, UISize size) : UIView(origin, size) {}

UISimpleArrowView::~UISimpleArrowView() = default;

void UISimpleArrowView::drawBackground(float*, UIDrawContext*, const UIColor*, const float*) {}

void UISimpleArrowView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  // The corners follow the size: the polygon is made again at the next draw.
  if (!(*getSize() == builtFor_)) polygon_.reset();
}

void UISimpleArrowView::onDraw(UIDrawContext* ctx) {
  const UISize size = *getSize();
  // The size is compared again in case it changed without a layout pass.
  if (!polygon_ || !(size == builtFor_)) {
    polygon_.reset();
    const UIPoint points[3] = {{size.width, 0.0f}, {size.width, size.height}, {0.0f, size.height / 2.0f}};
    if (UINativeGeometry* geometry = ctx->createPolygonGeometry(points, 3, 0.0f)) {
      UIPolygon::create(ctx, polygon_, geometry);
    }
    // Recorded even when no geometry was made; the polygon is then still null, so the next draw
    // tries again.
    builtFor_ = size;
  }
  if (!polygon_) return;
  ctx->drawGeometry(polygon_->getGeometry(), UIColor{0.0f, 0.0f, 0.0f, 0.0f}, getBackgroundColor(), 0.0f);
}
