/*
 * Draws one pin as a view: two hexagon outlines, or an atlas cell over a faint disc. The
 * constructor works out the hexagon corners once; onDraw turns them into native geometries at the
 * first draw and keeps these for later ones. They belong to the context that made them, so a draw
 * with another context gives them back and makes new ones.
 */
#include "app/session/map_pin.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "app/session/pin_cell.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_paint.h"

namespace app {

namespace {

constexpr float kOuterAlpha = 0.2f;

// Corners lie 60 degrees apart, starting at -90: with radius 10 the first is (24, 14), straight
// above the centre.
void hexagon(UIPoint* out, float radius) {
  for (int i = 0; i < 6; ++i) {
    const float t = (static_cast<float>(i) * 60.0f - 90.0f) * std::numbers::pi_v<float> / 180.0f;
    out[i] = {UIMapPin::kCentre + radius * std::cos(t), UIMapPin::kCentre + radius * std::sin(t)};
  }
}

}  // namespace

UIMapPin::UIMapPin(const UIPoint& origin, const UISize& size, int32_t kind, const UIColor& color, float heading,
                   int32_t shape, PinAtlasRef atlas)
    : UIView(origin, size), color_(color), kind_(kind) {
  hexagon(inner_, kInnerRadius);
  hexagon(outer_, kOuterRadius);
  if (kind_ == kCameraPin) {
    // Kept in degrees because drawPinCellTurned takes degrees: pi / 2 becomes 90.
    heading_ = heading * 180.0f / std::numbers::pi_v<float>;
    shape_ = shape;
    atlas_ = std::move(atlas);
  }
}

UIMapPin::~UIMapPin() { releaseGeometries(); }

// Clearing the pointers makes a second call harmless and lets the next draw build the geometries
// again.
void UIMapPin::releaseGeometries() {
  if (geometryContext_) {
    if (innerGeometry_) geometryContext_->releaseResource(innerGeometry_);
    if (outerGeometry_) geometryContext_->releaseResource(outerGeometry_);
  }
  innerGeometry_ = outerGeometry_ = nullptr;
  geometryContext_ = nullptr;
}

void UIMapPin::releaseResources() { releaseGeometries(); }

void UIMapPin::drawCameraPin(UIDrawContext* ctx) {
  UIColor halo = color_;
  halo.a = 0.1f;
  ctx->fillEllipse({-kHaloRadius, -kHaloRadius, kHaloRadius, kHaloRadius}, halo, 0.0f);
  // An atlas of another context (another window) cannot be drawn here.
  if (!atlas_ || atlas_->context() != ctx) return;
  const float d = atlas_->cell();
  // The cells stand in one row, so the shape moves the source along x alone: with d = 48, shape 2
  // reads x from 96 to 144.
  const UIRect source{shape_ * d, 0.0f, shape_ * d + d, d};
  const UIRect square{-d / 2.0f, -d / 2.0f, d / 2.0f, d / 2.0f};
  drawPinCellTurned(ctx, atlas_->target(), source, square, heading_, 0.0f, 0.0f);
}

void UIMapPin::onDraw(UIDrawContext* ctx) {
  if (kind_ == kCameraPin) {
    const bool subpixel = ctx->isSubpixel();
    ctx->setPixelSnapping(true);
    drawCameraPin(ctx);
    ctx->setPixelSnapping(subpixel);
    return;
  }
  if (kind_ != kSiteSymbol) return;
  if (geometryContext_ != ctx) releaseGeometries();
  // If just one of the two could be made, it is drawn alone and the other is not tried again until
  // a release.
  if (!innerGeometry_ && !outerGeometry_) {
    geometryContext_ = ctx;
    innerGeometry_ = ctx->createPolygonGeometry(inner_, 6, 1.0f);
    outerGeometry_ = ctx->createPolygonGeometry(outer_, 6, 1.0f);
  }
  const bool subpixel = ctx->isSubpixel();
  ctx->setPixelSnapping(true);
  UIColor color = color_;
  // A colour without alpha is drawn opaque instead of vanishing.
  if (color.a <= 0.0f) color.a = 1.0f;
  UIColor faint = color;
  faint.a = kOuterAlpha;
  // Outlines only: the pin shows what lies under it.
  if (innerGeometry_) {
    ctx->setPaint(UIPaint::solid(color, 1.0f));
    ctx->strokeGeometry(innerGeometry_);
  }
  if (outerGeometry_) {
    ctx->setPaint(UIPaint::solid(faint, 1.0f));
    ctx->strokeGeometry(outerGeometry_);
  }
  ctx->setPixelSnapping(subpixel);
}

}  // namespace app
