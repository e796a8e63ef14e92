/*
 * Turns calls for shapes, frames, shadows, text and bitmaps into primitives, aligning edges to
 * whole pixels where asked. Shape calls store a paint in paint_ and then invoke a primitive that
 * takes its colour from there, so each such call replaces the previous paint. prepareFrame has to
 * run before drawing because it sets the scale, pixel size and snapping the rest relies on.
 * Drawing into a bitmap target is bracketed by a begin and end pair that saves and restores this
 * state on a stack. The frame opacity is multiplied into text and bitmaps as they are drawn.
 */
#include "ui/core/rendering/ui_draw_context.h"

#include <cmath>

#include "core/profile_zone.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"

namespace {

// trunc(v / p + 0.5) * p, truncating toward zero; unchanged before the first frame (p = 0).
float snapTo(float v, float p) {
  if (!(p > 0.0f)) return v;
  // With p = 0.5, 2.6 becomes trunc(5.7) * 0.5 = 2.5.
  return std::trunc(v / p + 0.5f) * p;
}

UIColor withAlpha(const UIColor& color, float opacity) { return {color.r, color.g, color.b, color.a * opacity}; }

}  // namespace

UIDrawContext::UIDrawContext(UITextContext* textContext) : textContext_(textContext) {}

UIDrawContext::~UIDrawContext() {
  const uint32_t _cnt = liveResources_;
  // Resources are released through their context, so one that outlived it would call into a
  // destroyed object.
  FATAL_ASSERT(_cnt == 0);
}

// Snaps the position and the length, not the two edges, so a moving rectangle keeps its size. With
// p = 1 a width of 10.4 stays 10 whether left is 0.3 or 0.7; snapping the edges would give 11 and
// then 10. The inputs are read before the result is stored, so out may point at rect itself, as
// placeBitmap does.
void UIDrawContext::snapRect(const UIRect& rect, UIRect* out, float p) {
  const float left = snapTo(rect.left, p);
  const float top = snapTo(rect.top, p);
  const auto snapLength = [p](float length) {
    if (!(p > 0.0f)) return length;
    // Halves round away from zero for both signs: with p = 1, 2.5 becomes 3 and -2.5 becomes -3.
    return length > 0.0f ? std::trunc(length / p + 0.5f) * p : std::trunc(length / p - 0.5f) * p;
  };
  *out = {left, top, left + snapLength(rect.right - rect.left), top + snapLength(rect.bottom - rect.top)};
}

// Works by position and length like snapRect, but returns the input untouched while snap_ is 0.
UIRect UIDrawContext::snapToPixels(const UIRect& rect) const {
  if (snap_ == 0) return rect;
  const float left = snap(rect.left);
  const float top = snap(rect.top);
  return {left, top, left + snap(rect.right - rect.left), top + snap(rect.bottom - rect.top)};
}

// Starts a frame with full opacity, snapping on and no translation. The scale must be non-zero, as
// it divides both the pixel size and the target size: 1920x1080 pixels at scale 1.5 give a
// 1280x720 target.
void UIDrawContext::prepareFrame(float frameTime, const uint32_t pixelSize[2], float scale) {
  ProfileZone zone("UIDrawContext::prepareFrame");
  frameTime_ = frameTime;
  opacity_ = 1.0f;
  if (scale != scale_) {
    scale_ = scale;
    pixelSize_ = 1.0f / scale;
  }
  targetSize_ = {static_cast<float>(pixelSize[0]) / scale, static_cast<float>(pixelSize[1]) / scale};
  targetScale_ = scale;
  snap_ = 1;
  origin_ = {};
  // A state left over here means that a begin in the previous frame had no matching end.
  FATAL_ASSERT(renderStateStack_.empty());
}

void UIDrawContext::endDraw() { ProfileZone zone("UIDrawContext::endDraw"); }

void UIDrawContext::beginDrawToBitmapRenderTarget(UINativeRenderTarget* renderTarget, const UIColor*) {
  ProfileZone zone("beginDrawToBitmapRenderTarget");
  // The whole state is saved even for a null target, because the end call pops unconditionally.
  const RenderState state{scale_, pixelSize_, snap_, paint_, opacity_, size_, renderTarget_, origin_,
                          targetSize_, targetScale_};
  FATAL_ASSERT(renderStateStack_.push_back(state));
  renderTarget_ = renderTarget;
  // Content of a bitmap target is drawn at full opacity: the frame opacity is applied when the
  // finished bitmap is drawn, and using it here too would fade it twice. A null target keeps the
  // current snapping and opacity.
  if (renderTarget) {
    snap_ = 1;
    opacity_ = 1.0f;
  }
}

// Pairs must nest strictly, since the latest saved state is the one restored.
void UIDrawContext::endDrawToBitmapRenderTarget() {
  ProfileZone zone("endDrawToBitmapRenderTarget");
  FATAL_ASSERT(!renderStateStack_.empty());
  const RenderState state = renderStateStack_.back();
  renderStateStack_.pop_back();
  scale_ = state.scale;
  pixelSize_ = state.pixelSize;
  snap_ = state.snap;
  paint_ = state.paint;
  opacity_ = state.opacity;
  size_ = state.size;
  renderTarget_ = state.renderTarget;
  targetSize_ = state.targetSize;
  targetScale_ = state.targetScale;
  // Goes last, so that setTranslation runs with the outer target and scale already back in place.
  setTranslation(state.origin);
}

void UIDrawContext::fillRect(const UIRect& rect, const UIColor& color, float inset) {
  // The inset travels in the paint's width field; fills and strokes share that one field.
  paint_ = UIPaint::solid(color, inset);
  fillRectPaint(rect);
}

void UIDrawContext::strokeRect(const UIRect& rect, const UIColor& color, float width) {
  strokeRectEdges(rect, color, width, 15);
}

void UIDrawContext::strokeRectEdges(const UIRect& rect, const UIColor& color, float width, uint32_t edges) {
  paint_ = UIPaint::solid(color, width);
  strokeRectPaint(rect, edges);
}

// Fills first and strokes second, so the outline lies on top of the fill. The stroke paint is what
// remains in paint_ afterwards.
void UIDrawContext::drawRect(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width) {
  paint_ = UIPaint::solid(fill, width);
  fillRectPaint(rect);
  paint_ = UIPaint::solid(stroke, width);
  strokeRectPaint(rect, 15);
}

void UIDrawContext::fillEllipse(const UIRect& rect, const UIColor& color, float inset) {
  paint_ = UIPaint::solid(color, inset);
  fillEllipsePaint(rect);
}

void UIDrawContext::strokeEllipse(const UIRect& rect, const UIColor& color, float width) {
  paint_ = UIPaint::solid(color, width);
  strokeEllipsePaint(rect);
}

void UIDrawContext::drawEllipse(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width) {
  paint_ = UIPaint::solid(fill, width);
  fillEllipsePaint(rect);
  paint_ = UIPaint::solid(stroke, width);
  strokeEllipsePaint(rect);
}

void UIDrawContext::drawLine(const UIPoint& from, const UIPoint& to, const UIColor& color, float width) {
  paint_ = UIPaint::solid(color, width);
  strokeLine(from, to);
}

void UIDrawContext::drawGeometry(UINativeGeometry* geometry, const UIColor& stroke, const UIColor& fill,
                                 float width) {
  paint_ = UIPaint::solid(fill, width);
  fillGeometry(geometry);
  paint_ = UIPaint::solid(stroke, width);
  strokeGeometry(geometry);
}

// The geometry lives only for this call: it is built, drawn and released again. If it can't be
// built, nothing is drawn.
void UIDrawContext::drawPolygon(const UIPoint* points, uint32_t count, const UIColor& stroke, const UIColor& fill,
                                float width) {
  UINativeGeometry* geometry = createPolygonGeometry(points, count, width);
  if (!geometry) return;
  drawGeometry(geometry, stroke, fill, width);
  releaseResource(geometry);
}

void UIDrawContext::strokeArc(const UIRect& rect, float startAngle, float endAngle, const UIColor& color,
                              float width) {
  paint_ = UIPaint::solid(color, width);
  strokeEllipseArc(rect, startAngle, endAngle);
}

void UIDrawContext::fillPie(const UIRect& rect, float startAngle, float endAngle, const UIColor& color, float width,
                            float angleOffset) {
  paint_ = UIPaint::solid(color, width);
  fillEllipsePie(rect, startAngle, endAngle, angleOffset);
}

// Paints a border as four strips. The insets are left, top, right, bottom, each multiplied by
// unit. Top and bottom strips span the full width and the side strips fit between them, so a
// translucent colour isn't laid twice in the corners. For a 100x50 rectangle at 0,0 with insets of
// 4 and unit 1, the left strip covers x 0 to 4 and y 4 to 46.
void UIDrawContext::drawFrame(const UIRect& rect, const UIColor& color, const float insets[4], float unit) {
  if (!(color.a > 0.0f)) return;
  paint_ = UIPaint::solid(color, 0.0f);
  const uint8_t savedSnap = snap_;
  // Snapping is forced on while the edges are computed, then off while the strips are filled:
  // neighbouring strips share the same final values, and a further rounding could open gaps
  // between them.
  snap_ = 1;
  const UIRect r = snapToPixels(rect);
  const float innerLeft = snap(r.left + unit * insets[0]);
  const float innerTop = snap(r.top + unit * insets[1]);
  const float innerRight = snap(r.right - unit * insets[2]);
  const float innerBottom = snap(r.bottom - unit * insets[3]);
  snap_ = 0;
  fillRectPaint({r.left, r.top, r.right, innerTop});
  fillRectPaint({r.left, innerTop, innerLeft, innerBottom});
  fillRectPaint({r.left, innerBottom, r.right, r.bottom});
  fillRectPaint({innerRight, innerTop, r.right, innerBottom});
  snap_ = savedSnap;
}

// Draws a soft shadow as a three by three grid: four linear bands, four radial corners and a solid
// centre. The outer box starts at origin plus offset and is larger than size by twice blur plus
// spread. Size 100, blur 8 and spread 2 give a width of 120, with the centre running from 8 to
// 112.
void UIDrawContext::drawShadowFrame(const UIPoint& origin, const UISize& size, const UIPoint& offset, float blur,
                                    float spread, const UIColor& color, const UIColor& outerColor) {
  const uint8_t savedSnap = snap_;
  snap_ = 1;
  const float x0 = origin.x + offset.x;
  const float y0 = origin.y + offset.y;
  const float e = 2.0f * (blur + spread);
  const float left = snap(x0);
  const float top = snap(y0);
  const float right = left + snap(size.width + e);
  const float bottom = top + snap(size.height + e);
  const float innerLeft = snap(left + blur);
  const float innerTop = snap(top + blur);
  const float innerRight = snap(right - blur);
  const float innerBottom = snap(bottom - blur);
  snap_ = 0;
  const auto band = [&](const UIRect& rect, const UIPoint& from, const UIPoint& to) {
    // color sits at the inner edge and outerColor at the outer edge. The coordinate across the
    // band is 0 at both ends, so the gradient varies along one axis only.
    paint_ = UIPaint::linearGradient(color, from, outerColor, to, 0.0f);
    fillRectPaint(rect);
  };
  const auto corner = [&](const UIRect& rect, const UIPoint& centre) {
    // The radius equals blur, so a corner reaches outerColor at the same distance as the bands
    // beside it and the joins stay smooth.
    paint_ = UIPaint::radialGradient(color, outerColor, centre, 0.0f, blur, 0.0f);
    fillRectPaint(rect);
  };
  band({innerLeft, top, innerRight, innerTop}, {0.0f, innerTop}, {0.0f, top});
  band({left, innerTop, innerLeft, innerBottom}, {innerLeft, 0.0f}, {left, 0.0f});
  band({innerLeft, innerBottom, innerRight, bottom}, {0.0f, innerBottom}, {0.0f, bottom});
  band({innerRight, innerTop, right, innerBottom}, {innerRight, 0.0f}, {right, 0.0f});
  corner({left, top, innerLeft, innerTop}, {innerLeft, innerTop});
  corner({innerRight, top, right, innerTop}, {innerRight, innerTop});
  corner({left, innerBottom, innerLeft, bottom}, {innerLeft, innerBottom});
  corner({innerRight, innerBottom, right, bottom}, {innerRight, innerBottom});
  // With no offset and no spread the centre has just the size passed in and is left unpainted. An
  // offset moves it and a positive spread enlarges it, so then it is filled.
  if (color.a > 0.0f && (offset.x != 0.0f || offset.y != 0.0f || spread > 0.0f)) {
    paint_ = UIPaint::solid(color, 0.0f);
    fillRectPaint({innerLeft, innerTop, innerRight, innerBottom});
  }
  snap_ = savedSnap;
}

void UIDrawContext::drawText(const char16_t* text, uint32_t length, const UIRect& rect, uint32_t fontClass,
                             const UIColor& color, uint32_t horizontalAlignment, uint32_t verticalAlignment) {
  if (!textContext_) return;
  UITextFormat* format = textContext_->getTextFormat(fontClass, 0.0f);
  // The layout gets the rectangle's size, and alignment happens inside that box; its origin is
  // therefore the top left corner whatever the alignment.
  const UITextLayoutParams params{horizontalAlignment, verticalAlignment, rect.right - rect.left,
                                  rect.bottom - rect.top, 0};
  UINativeTextLayout* layout = textContext_->createTextLayout(text, length, format, &params);
  if (!layout) return;
  const UIPoint origin{rect.left, rect.top};
  // The frame opacity scales the colour's alpha: 0.5 at opacity 0.5 is drawn at 0.25.
  const UIColor drawn = withAlpha(color, opacity_);
  textContext_->drawTextLayout(layout, &origin, &drawn, this);
  textContext_->releaseTextLayout(layout);
}

// The layout stays with the caller; unlike drawText, nothing is released here.
void UIDrawContext::drawTextLayout(UINativeTextLayout* layout, const UIPoint& origin, const UIColor& color) {
  if (!textContext_) return;
  const UIColor drawn = withAlpha(color, opacity_);
  textContext_->drawTextLayout(layout, &origin, &drawn, this);
}

// Snaps the destination, shrinks it by the inset and tells whether the bitmap fits it without
// scaling. The inset is in pixels: 1 at scale 2 moves each edge by 0.5.
bool UIDrawContext::placeBitmap(uint32_t pixelWidth, uint32_t pixelHeight, UIRect* destination, float inset) const {
  const float insetDips = inset * pixelSize_;
  bool exact = false;
  if (snap_ == 1) {
    // Must precede snapRect, which changes the destination. With a pixel size of 0.5, a 64 pixel
    // bitmap matches a side of exactly 32. While snapping is off the answer stays false.
    exact = std::trunc(static_cast<float>(pixelWidth) * pixelSize_) == destination->right - destination->left &&
            std::trunc(static_cast<float>(pixelHeight) * pixelSize_) == destination->bottom - destination->top;
    snapRect(*destination, destination, pixelSize_);
  }
  destination->left += insetDips;
  destination->top += insetDips;
  destination->right -= insetDips;
  destination->bottom -= insetDips;
  return exact;
}

void UIDrawContext::drawBitmapInRect(const std::shared_ptr<UIBitmap>& bitmap, const UIRect& destination,
                                     float opacity, float inset) {
  if (!bitmap || !graphicsContext_) return;
  // The source is the whole bitmap in its own units, whereas the pixel size fetched below serves
  // the test for an unscaled fit.
  const UIRect source = UIRect::fromSize(bitmap->getSize());
  uint32_t width = 0;
  uint32_t height = 0;
  graphicsContext_->getPixelSize(bitmap->getHandle(), &width, &height);
  UIRect dest = destination;
  const bool exact = placeBitmap(width, height, &dest, inset);
  graphicsContext_->drawBitmapRegion(bitmap->getHandle(), &dest, opacity * opacity_, &source, exact, this);
}

void UIDrawContext::drawBitmapRegion(UINativeBitmap* bitmap, const UIRect& destination, const UIRect& source,
                                     float opacity, float inset) {
  if (!graphicsContext_) return;
  uint32_t width = 0;
  uint32_t height = 0;
  graphicsContext_->getPixelSize(bitmap, &width, &height);
  UIRect dest = destination;
  const bool exact = placeBitmap(width, height, &dest, inset);
  graphicsContext_->drawBitmapRegion(bitmap, &dest, opacity * opacity_, &source, exact, this);
}

// The caller supplies the pixel size here, along with the texture. The normalised source is handed
// on as it is.
void UIDrawContext::drawBitmapFit(const rhi::Texture* texture, uint32_t pixelWidth, uint32_t pixelHeight,
                                  const UIRect& destination, const UIRect* normalisedSource, float opacity,
                                  float inset) {
  if (!graphicsContext_) return;
  UIRect dest = destination;
  const bool exact = placeBitmap(pixelWidth, pixelHeight, &dest, inset);
  graphicsContext_->drawTexture(texture, pixelWidth, pixelHeight, normalisedSource, opacity * opacity_, &dest,
                                exact, this);
}
