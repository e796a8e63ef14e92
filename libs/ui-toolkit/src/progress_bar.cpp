/*
 * Draws progress as a bar, a pie or a ring, depending on style_. The setters store a value and
 * request a redraw, and onDraw() derives all geometry from the current size.
 */
#include "ui/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"

UIProgressBar::UIProgressBar(UIPoint origin, UISize size, uint32_t style) : UIView(origin, size), style_(style) {
  UIStyle::color(&barColor_, 25);
  UIColor track;
  UIStyle::color(&track, 18);
  setBackgroundColor(track);
  setCacheMode(CRM_ResizeKind);
}

UIProgressBar::~UIProgressBar() = default;

void UIProgressBar::setProgress(float progress) {
  progress_ = progress;
  setNeedsDisplay(false);
}

void UIProgressBar::setBarColor(const UIColor& color) {
  barColor_ = color;
  setNeedsDisplay(false);
}

void UIProgressBar::onDraw(UIDrawContext* ctx) {
  const float w = ctx->getSize()->width;
  const float h = ctx->getSize()->height;
  constexpr float pi = std::numbers::pi_v<float>;
  if (style_ == PS_Bar) {
    // Limited here, not in the setter, so progress_ keeps the raw value and the round styles use
    // it unclamped.
    const float fraction = std::clamp(progress_, 0.0f, 1.0f);
    ctx->fillRect({0.0f, 0.0f, std::floor(w * fraction), h}, barColor_, 0.0f);
    return;
  }
  // The largest square with 2 left on each side, centred: a 40x20 view gives d 16 at (12, 2), so
  // the stroke has room.
  const float d = std::min(w - 4.0f, h - 4.0f);
  const float x = (w - 4.0f - d) / 2.0f + 2.0f;
  const float y = (h - 4.0f - d) / 2.0f + 2.0f;
  const UIRect square{x, y, x + d, y + d};
  if (style_ == PS_Pie) {
    ctx->fillPie(square, 0.0f, 2.0f * pi * progress_, barColor_, 0.0f, -pi / 2.0f);
    ctx->strokeEllipse(square, barColor_, 2.0f);
    return;
  }
  UIColor track;
  getEffectiveBackgroundColor(&track, false);
  if (track.a > 0.0f) ctx->strokeEllipse(square, track, 1.0f);
  // Angles start at -pi/2, the top of the circle; progress 0.25 ends the arc at 0, a quarter turn
  // on.
  ctx->strokeArc(square, -pi / 2.0f, 2.0f * pi * progress_ - pi / 2.0f, barColor_, 2.0f);
}
