/*
 * Draws a knob that changes form while pressed: a one-pixel frame at rest, and an ellipse with a
 * pointed balloon above it when pressed. setPressed resizes the view and asks for a redraw, and
 * onDraw picks the form from pressed_. The balloon geometry is built on the first pressed draw and
 * kept in balloon_ for later ones.
 */
#include "ui/knob_view.h"

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_polygon.h"

KnobView::KnobView(UIPoint origin, UISize size) : UIView(origin, size) {}

KnobView::~KnobView() = default;

void KnobView::setPressed(bool pressed) {
  // The size changes by a difference, so a repeated call must stop here or the view would grow
  // again. A 40 by 40 knob becomes 60 by 90 and returns to 40 by 40.
  if (pressed == pressed_) return;
  pressed_ = pressed;
  const UISize& s = *getSize();
  const float sign = pressed ? 1.0f : -1.0f;
  setSize({s.width + sign * 20.0f, s.height + sign * 50.0f});
  setNeedsDisplay(false);
}

void KnobView::onDraw(UIDrawContext* ctx) {
  const float w = ctx->getSize()->width;
  const float h = ctx->getSize()->height;
  if (!pressed_) {
    if (color_.a > 0.0f) ctx->strokeRect({0.0f, 0.0f, w, h}, color_, 1.0f);
    return;
  }
  const float p = ctx->getPixelSize() * 0.5f;
  ctx->fillEllipse({4.0f, 54.0f, w - 24.0f, h - 4.0f}, color_, 0.0f);
  if (!balloon_) {
    // The tip sits over the ellipse's middle: at w = 60 the ellipse spans 4 to 36 and the tip is
    // at (60 - 20) / 2 = 20.
    const UIPoint points[7] = {{8 + p, p},           {w - 8 - p, p},        {w - 8 - p, p + 25}, {w - 13 - p, p + 25},
                               {(w - 20) / 2, 46 - p}, {13 + p, p + 25}, {8 + p, p + 25}};
    if (UINativeGeometry* geometry = ctx->createPolygonGeometry(points, 7, ctx->getPixelSize())) {
      UIPolygon::create(ctx, balloon_, geometry);
    }
  }
  if (!balloon_) return;
  UIColor outline;
  getEffectiveBackgroundColor(&outline, true);
  ctx->drawGeometry(balloon_->getGeometry(), outline, color_, ctx->getPixelSize());
}
