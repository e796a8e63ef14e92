/*
 * Turns show and hide requests into delayed state changes with callbacks. The wanted state,
 * active_, flips at once, while state_ passes through S_Changing until the animation manager calls
 * back.
 */
#include "ui/utils/ui_delayed_toggle.h"

#include "ui/core/animation/ui_animation_manager.h"

UIDelayedToggle::UIDelayedToggle(float duration, UIEasingFunction easing) : duration_(duration), easing_(easing) {}

// The animation callbacks capture this, so none may outlive the object.
UIDelayedToggle::~UIDelayedToggle() { UIAnimation::manager()->stopAnimationsOf(this); }

void UIDelayedToggle::show(float autoHideDelay, float showDelay) {
  autoHideDelay_ = autoHideDelay;
  if (active_) {
    // While still changing, only the stored delay is updated; the end callback reads it.
    if (autoHideDelay > 0.0f && state_.current() == S_Shown) hide(autoHideDelay);
    return;
  }
  active_ = true;
  // A scheduled hide() zeroes lastShowDelay_, so during it a showDelay of 0 matches and shows at
  // once, while 0.5 differs and schedules.
  if (state_.current() == S_Hidden || showDelay != lastShowDelay_) {
    state_ = S_Changing;
    lastShowDelay_ = showDelay;
    lastHideDelay_ = 0.0f;
    UIAnimation::manager()->animateWithDelay(
        showDelay, duration_,
        [this](UIAnimationController*) {
          state_ = S_Shown;
          if (onShown) onShown();
        },
        // The delay of the last show: one asked for while this one was on its way stands.
        [this](uint32_t result, UIAnimationController*) {
          if (result == EAS_Finished && autoHideDelay_ > 0.0f) hide(autoHideDelay_);
        },
        easing_, UIAnimation::AO_Retarget, this);
    return;
  }
  state_ = S_Shown;
  if (onShown) onShown();
  // Shown at once (its own hide still waiting, say): the auto-hide runs from now.
  if (autoHideDelay > 0.0f) hide(autoHideDelay);
}

void UIDelayedToggle::hide(float hideDelay) {
  if (!active_) return;
  // Cleared even while an auto-hide is still waiting, so a show() meanwhile gets past its active_
  // check.
  active_ = false;
  if (state_.current() == S_Shown || hideDelay != lastHideDelay_) {
    state_ = S_Changing;
    lastHideDelay_ = hideDelay;
    lastShowDelay_ = 0.0f;
    UIAnimation::manager()->animateWithDelay(
        hideDelay, duration_,
        [this](UIAnimationController*) {
          state_ = S_Hidden;
          if (onHidden) onHidden();
        },
        {}, easing_, UIAnimation::AO_Retarget, this);
    return;
  }
  state_ = S_Hidden;
  if (onHidden) onHidden();
}
