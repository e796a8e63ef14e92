#pragma once

#include "foundation/utils/callback.h"
#include "ui/core/animation/animatable.h"
#include "ui/core/animation/ui_easing.h"

// Shows and hides a decoration (scroll bars, hover hints, gizmos) after optional delays through
// one animation of the owner's duration and curve; the shown and hidden actions run inside that
// animation, so what they assign fades. Main thread only; owned by value by its owner, whose
// destruction stops the toggle's animations.
class UIDelayedToggle {
 public:
  enum : int { S_Hidden = 0, S_Changing = 1, S_Shown = 2 };

  UIDelayedToggle(float duration, UIEasingFunction easing);
  ~UIDelayedToggle();
  UIDelayedToggle(const UIDelayedToggle&) = delete;
  UIDelayedToggle& operator=(const UIDelayedToggle&) = delete;

  // Moves towards shown after showDelay; with autoHideDelay above 0 it hides that long after it
  // arrived (from now when it is shown at once). A toggle already pending only hides (when shown
  // and autoHideDelay is above 0); on its way to shown it takes this call's autoHideDelay.
  void show(float autoHideDelay, float showDelay);
  // Moves towards hidden after hideDelay; nothing when the toggle is not pending.
  void hide(float hideDelay);

  // Set while the last request was show.
  bool isPending() const { return active_; }
  // The state on screen: the target is taken when the animation ends.
  int state() const { return state_.current(); }
  // Pending and arrived at shown.
  bool isShown() const { return active_ && state_.current() == S_Shown; }

  utils::Callback<void()> onShown;
  utils::Callback<void()> onHidden;

 private:
  animatable<int, UIEasing::SetTargetWhenDone> state_{S_Hidden};
  float duration_;
  UIEasingFunction easing_;
  bool active_ = false;
  float lastShowDelay_ = 0.0f;
  float lastHideDelay_ = 0.0f;
  float autoHideDelay_ = 0.0f;
};
