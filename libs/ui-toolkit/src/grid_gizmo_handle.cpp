/*
 * Draws a rectangle with a round knob at the middle of each side. setLook sets radius, stroke
 * width and knob opacity, and onDraw reads their current values, so each draw uses whatever they
 * have reached by then.
 */
#include "ui/grid_gizmo_handle.h"

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"

UIGridGizmoHandle::UIGridGizmoHandle(UIPoint origin, UISize size) : UIView(origin, size) {
  setUserInteraction(UI_Ignore);
  setCacheMode(0);
}

UIGridGizmoHandle::~UIGridGizmoHandle() = default;

void UIGridGizmoHandle::setLook(float radius, float stroke) {
  strokeWidth_ = stroke;
  // A zero radius also hides the knobs, so onDraw ends after the rectangle.
  knobOpacity_ = radius == 0.0f ? 0.0f : 1.0f;
  knobRadius_ = radius;
}

void UIGridGizmoHandle::onDraw(UIDrawContext* ctx) {
  const UISize& size = *ctx->getSize();
  const float w = size.width;
  const float h = size.height;
  const float r = knobRadius_.current();
  const float t = strokeWidth_.current();
  UIColor fill;
  UIStyle::color(&fill, 1);
  // Inset by the knob radius, which leaves room for the knobs inside the view.
  ctx->drawRect({r, r, w - r, h - r}, color_.current(), fill, t);
  const float a = knobOpacity_.current();
  if (!(a > 0.0f)) return;
  UIColor knob = fill;
  knob.a *= a;
  const float scale = ctx->getScale() > 0.0f ? ctx->getScale() : 1.0f;
  const float q = t * 0.5f / scale;
  // With r = 5, t = 2 and scale 1, q is 1 and the left knob spans x from 1 to 11.
  const UIPoint centres[4] = {{w / 2.0f, r + q}, {w / 2.0f, h - r - q}, {r + q, h / 2.0f}, {w - r - q, h / 2.0f}};
  for (const UIPoint& c : centres) ctx->fillEllipse({c.x - r, c.y - r, c.x + r, c.y + r}, knob, 0.0f);
}
