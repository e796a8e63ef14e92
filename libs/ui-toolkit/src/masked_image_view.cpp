/*
 * Draws an image view clipped to a polygon, with background, image and border all using one cached
 * geometry. setMaskPolygon stores the points and drops the cache, and the next drawBackground
 * builds it again from the draw context. makeCirclePoints supplies points for a round mask.
 */
#include "ui/masked_image_view.h"

#include <cmath>
#include <numbers>

#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_paint.h"
#include "ui/core/rendering/ui_polygon.h"

UIMaskedImageView::UIMaskedImageView(UIPoint origin, UISize size) : UIImageView(origin, size) { points_.reserve(16); }

UIMaskedImageView::~UIMaskedImageView() = default;

// Fewer than three points clear the mask, and then nothing is drawn at all. The points are copied,
// so the caller's array may go.
void UIMaskedImageView::setMaskPolygon(const UIPoint* points, int32_t count) {
  points_.clear();
  if (count > 2) points_.assign(points, points + count);
  polygon_.reset();
  setNeedsDisplay(false);
}

void UIMaskedImageView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  computeImageRect(*getSize());
}

void UIMaskedImageView::drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2], const float[4]) {
  insets[0] = insets[1] = insets[2] = insets[3] = 0.0f;
  if (points_.empty()) return;
  if (!polygon_) {
    UINativeGeometry* geometry = ctx->createPolygonGeometry(points_.data(), static_cast<uint32_t>(points_.size()), 0.0f);
    // If creation fails, polygon_ stays empty and the next draw tries again.
    if (!geometry) return;
    UIPolygon::create(ctx, polygon_, geometry);
  }
  const UIColor& background = getBackgroundColor();
  if (background.a > 0.0f) {
    ctx->setPaint(UIPaint::solid(background, 0.0f));
    ctx->fillGeometry(polygon_->getGeometry());
  }
  if (hasImage()) {
    recomputeForDraw(ctx);
    ctx->setPaint(UIPaint::bitmap(image().bitmap->getHandle(), imageAlpha(), getImageRect(), 0.0f));
    ctx->fillGeometry(polygon_->getGeometry());
  }
  // An exact comparison: DF_PixelBorder combined with another flag draws no border here.
  if (getDecorationFlags() == DF_PixelBorder && getBorderColor().a > 0.0f) {
    ctx->setPaint(UIPaint::solid(getBorderColor(), getBorderWidths()[0]));
    ctx->strokeGeometry(polygon_->getGeometry());
  }
}

// Starts above the centre: n 4, centre (10, 10) and radius 5 give (10, 5), (15, 10), (10, 15), (5,
// 10). out must hold n points.
int32_t makeCirclePoints(UIPoint centre, float radius, UIPoint* out, int32_t n) {
  // A polygon needs three points; the step is a floating-point division for every n.
  if (n < 3) return 0;
  const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
  for (int32_t k = 0; k < n; ++k) {
    const double angle = static_cast<double>(k) * step - std::numbers::pi / 2.0;
    out[k] = {centre.x + radius * static_cast<float>(std::cos(angle)),
              centre.y + radius * static_cast<float>(std::sin(angle))};
  }
  return n;
}
