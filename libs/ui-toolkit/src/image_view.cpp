/*
 * Shows a bitmap in a view, placed by a content mode, an offset and the border width. Layout and
 * offset changes go through computeImageRect, which stores the target rectangle in imageRect_ and
 * asks for a redraw only if it moved. onDraw may compute it again when the drawing surface has
 * another size than the view, then paints the image and the border over it.
 */
#include "ui/image_view.h"

#include <cmath>

#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_draw_context.h"

UIImageView::UIImageView(UIPoint origin, UISize size) : UIView(origin, size) {}

UIImageView::UIImageView(const UIBitmapHolder& image, UIPoint origin, UISize size) : UIView(origin, size) {
  setImage(image);
}

UIImageView::~UIImageView() = default;

void UIImageView::setImage(const UIBitmapHolder& image) {
  image_ = image;
  setNeedsDisplay(false);
  setNeedsLayout(false);
}

void UIImageView::setBitmap(const std::shared_ptr<UIBitmap>& bitmap) {
  UIBitmap::assign(image_, bitmap);
  setNeedsDisplay(false);
  setNeedsLayout(false);
}

void UIImageView::clearImage() {
  UIBitmap::reset(image_);
  setNeedsDisplay(false);
}

void UIImageView::setContentMode(uint32_t mode) {
  contentMode_ = mode;
  // No redraw is requested here, because computeImageRect does so if the new mode moves the image.
  setNeedsLayout(false);
}

void UIImageView::setImageOffset(const UIPoint& offset) {
  offset_ = offset;
  computeImageRect(*getSize());
}

void UIImageView::setImageAlpha(float alpha) {
  if (alpha == imageAlpha_) return;
  imageAlpha_ = alpha;
  setNeedsDisplay(false);
}

void UIImageView::getContentBounds(UIRect* out) const {
  *out = hasImage() ? imageRect_ : UIRect::fromSize(*getSize());
}

void UIImageView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  computeImageRect(*getSize());
}

void UIImageView::computeImageRect(const UISize& size) {
  // The first border width stands for all four sides when the image is inset.
  const float b = getBorderWidths()[0];
  const float w = size.width;
  const float h = size.height;
  const float aw = w - 2.0f * b;
  const float ah = h - 2.0f * b;
  const float iw = image_.bounds.width();
  const float ih = image_.bounds.height();
  // Height over width of the image; 0 without a usable width, which also keeps the helpers below
  // from dividing by zero.
  const float r = iw > 0.0f ? ih / iw : 0.0f;
  // Covering the area (fill) or lying inside it (fit), centred.
  auto byWidth = [&] { return UIRect{b, (ah - aw * r) / 2.0f + b, w - b, (ah - aw * r) / 2.0f + b + aw * r}; };
  auto byHeight = [&] {
    const float iwScaled = r > 0.0f ? ah / r : 0.0f;
    return UIRect{(aw - iwScaled) / 2.0f + b, b, (aw - iwScaled) / 2.0f + b + iwScaled, h - b};
  };
  // True if the area is relatively flatter than the image. For a 200 by 100 area and a square
  // image, 0.5 <= 1 holds: fill takes the width and becomes 200 by 200 with its top at -50, while
  // fit takes the height and becomes 100 by 100 with its left at 50.
  const bool wide = aw > 0.0f && ah / aw <= r;
  UIRect rect;
  switch (contentMode_) {
    case CM_Stretch:
      rect = {b, b, w - b, h - b};
      break;
    case CM_AspectFill:
      rect = wide ? byWidth() : byHeight();
      break;
    case CM_AspectFit:
      rect = wide ? byHeight() : byWidth();
      break;
    case CM_Centre: {
      // Rounding down keeps the distance from the border whole, so an image is not blurred by half
      // a pixel: 25.5 becomes 25.
      const float x = std::floor((aw - iw) / 2.0f);
      const float y = std::floor((ah - ih) / 2.0f);
      rect = {x + b, y + b, x + b + iw, y + b + ih};
      break;
    }
    case CM_AspectFillBottomLeft: {
      const UIRect fill = wide ? byWidth() : byHeight();
      // The image is anchored at the bottom left, so whatever exceeds the area runs out at the top
      // or the right.
      rect = {0.0f, h - b - fill.height(), fill.width(), h - b};
      break;
    }
    default:
      rect = {0.0f, 0.0f, iw, ih};
      break;
  }
  rect = {rect.left + offset_.x, rect.top + offset_.y, rect.right + offset_.x, rect.bottom + offset_.y};
  if (!(rect == imageRect_)) {
    imageRect_ = rect;
    setNeedsDisplay(false);
  }
}

void UIImageView::recomputeForDraw(UIDrawContext* ctx) {
  const UISize& drawn = *ctx->getSize();
  // A draw at a foreign size sets the count to 1, so this draw and the following one both
  // recompute. The second puts the rectangle back to the view's own size; the count is then -1 and
  // recomputing stops.
  if (!isDisplayCache() && !(drawn == *getSize())) recomputeCount_ = 1;
  if (recomputeCount_ >= 0) {
    computeImageRect(drawn);
    --recomputeCount_;
  }
}

void UIImageView::onDraw(UIDrawContext* ctx) {
  // Without an image the border is not drawn either.
  if (!hasImage()) return;
  recomputeForDraw(ctx);
  ctx->drawBitmapSnapped(image_.bitmap, imageRect_, imageAlpha_);
  const float* widths = getBorderWidths();
  const bool border = widths[0] > 0.0f || widths[1] > 0.0f || widths[2] > 0.0f || widths[3] > 0.0f;
  if (border && getBorderColor().a > 0.0f) {
    const UISize& size = *ctx->getSize();
    ctx->drawFrame({0.0f, 0.0f, size.width, size.height}, getBorderColor(), widths, 1.0f);
  }
}
