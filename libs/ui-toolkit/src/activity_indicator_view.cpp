/*
 * Steps a set of dots along one timed path and draws them across the view or around an ellipse.
 * Starting registers the view with the run loop; each update advances the dots' clocks and asks
 * for a redraw, and drawing turns each position into a place. The sign of stopTimer_ ties these
 * together: negative while running up, positive while counting down to hiding, zero when settled.
 * A stop therefore leaves the dots moving for a while, and a start during that time resumes them.
 */
#include "ui/activity_indicator_view.h"

#include <cmath>
#include <numbers>

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

// The crossing: entry at 0.6 per second slowing by 0.4 per second squared, a middle phase at 0.2
// per second, and the mirror-image exit, reaching 1 after 3 s.
constexpr float kPhase = 1.0f;
constexpr float kMiddleSpeed = 0.2f;
constexpr float kEntrySpeed = 0.6f;
constexpr float kAcceleration = 0.4f;

// The pieces meet without a jump: x = 1 gives 0.6 - 0.2 = 0.4, x = 2 gives 0.6, and x = 3 gives
// 0.6 + 0.2 + 0.2 = 1.
float positionAt(float x) {
  if (x < kPhase) return kEntrySpeed * x - kAcceleration / 2.0f * x * x;
  if (x < 2.0f * kPhase) return 0.4f + kMiddleSpeed * (x - kPhase);
  const float d = x - 2.0f * kPhase;
  return 0.6f + kMiddleSpeed * d + kAcceleration / 2.0f * d * d;
}

UIRunLoop* runLoop() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager ? manager->getRunLoop() : nullptr;
}

}  // namespace

UIActivityIndicatorView::UIActivityIndicatorView(const UIPoint& origin, const UISize& size, uint32_t style)
    : UIView(origin, size), style_(style) {
  UIStyle::color(&color_, 25);
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
  if (registered_ && runLoop()) runLoop()->removeItem(this);
}

void UIActivityIndicatorView::startAnimating() {
  if (animating_) return;
  const float h = getSize()->height;
  dotSize_ = style_ == AS_Horizontal ? UISize{h, h} : UISize{2.0f, 2.0f};
  animating_ = true;
  if (stopTimer_ == 0.0f) {
    if (!registered_ && runLoop()) registered_ = runLoop()->addItem(this);
    setHidden(false);
    resetDots();
    stopTimer_ = -kRunUp;
  } else {
    // Still counting down: flipping the sign turns the time left into run-up, and the dots keep
    // their places.
    stopTimer_ = -stopTimer_;
  }
}

void UIActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  stopTimer_ = stopTimer_ == 0.0f ? kRunUp : -stopTimer_;
  animating_ = false;
}

void UIActivityIndicatorView::resetDots() {
  const float w = getSize()->width;
  float step = 0.2f;
  // Spaces the dots two dot widths apart at the middle speed: width 200 with dots of 4 gives (8 /
  // 200) / 0.2 = 0.2 s.
  if (style_ == AS_Horizontal && w > 0.0f) step = (2.0f * dotSize_.width / w) / 0.2f;
  if (style_ == AS_Circular && w > 0.0f) step = 5.0f / w;
  for (int i = 0; i < kDots; ++i) {
    dots_[i] = 0.0f;
    elapsed_[i] = 0.0f;
    delays_[i] = static_cast<float>(i) * step;
  }
}

uint32_t UIActivityIndicatorView::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  const float t = static_cast<float>(elapsedMs) * 0.001f;
  if (stopTimer_ < 0.0f) {
    stopTimer_ = std::min(0.0f, stopTimer_ + t);
  } else if (stopTimer_ > 0.0f) {
    stopTimer_ -= t;
    if (stopTimer_ < 0.0f) {
      stopTimer_ = 0.0f;
      setHidden(true);
      // Cleared so that the next start adds the item to the run loop again.
      registered_ = false;
      return 1;
    }
  }
  for (int i = 0; i < kDots; ++i) {
    elapsed_[i] += t;
    const float x = elapsed_[i] - delays_[i];
    if (x > 0.0f) dots_[i] = positionAt(x);
  }
  // The last dot has the longest delay, so once it is across, the others are too and all restart
  // together.
  if (dots_[kDots - 1] > 1.0f) resetDots();
  setNeedsDisplay(false);
  return 0;
}

void UIActivityIndicatorView::onDraw(UIDrawContext* ctx) {
  const float w = ctx->getSize()->width;
  const float h = ctx->getSize()->height;
  for (float p : dots_) {
    if (style_ == AS_Horizontal && p > 0.0f && p <= 1.0f) {
      const float hw = dotSize_.width / 2.0f;
      const float hh = dotSize_.height / 2.0f;
      ctx->fillEllipse({p * w + hw, hh, p * w + 2.0f * hw, 2.0f * hh}, color_, 0.0f);
    } else if (style_ == AS_Circular && p > 0.0f && p < 1.0f) {
      // A crossing makes two full turns. Dots still waiting at 0 are not drawn.
      const float angle = p * 4.0f * std::numbers::pi_v<float>;
      const float x = std::cos(angle) * w / 2.0f + w / 2.0f;
      const float y = std::sin(angle) * h / 2.0f + h / 2.0f;
      ctx->fillEllipse({x, y, x + dotSize_.width, y + dotSize_.height}, color_, 0.0f);
    }
  }
}

void UIActivityIndicatorView::onHierarchyChanged(int change, UIView*) {
  if (change == HC_Added && !animating_) setHidden(true);
}
