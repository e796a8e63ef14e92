/*
 * Recognises a given number of taps on the target view. A release with the required tap count
 * recognises at once; a release with another count puts the recognizer on the run loop, which
 * fails it if the double-click time runs out. Too much movement or too long a press fails it as
 * well.
 */
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"

#include <cstdlib>

#include "core/gesture/gesture_support.h"
#include "foundation/platform/counter.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"

UITapGestureRecognizer::UITapGestureRecognizer(const Action& action, uint32_t requiredTaps)
    : UIEventRecognizer(action), requiredTaps_(requiredTaps) {}

UITapGestureRecognizer::~UITapGestureRecognizer() { setWaiting(false); }

// Safe to repeat: registered_ keeps the item from being added twice or removed when it is not
// there.
void UITapGestureRecognizer::setWaiting(bool waiting) {
  if (waiting && !registered_) {
    registered_ = gesture::addRunLoopItem(this);
  } else if (!waiting && registered_) {
    gesture::removeRunLoopItem(this);
    registered_ = false;
  }
}

void UITapGestureRecognizer::fail() {
  state = RS_Failed;
  if (stateCallback) stateCallback(this, false);
}

bool UITapGestureRecognizer::onPointerDown(const UIInputEvent* form) {
  const bool inside = targetView_ && targetView_->containsWindowPoint(gesture::positionOf(form));
  if (inside) {
    state = RS_Possible;
    downTime_ = form->pointer.touches[0].time;
    movement_ = {};
  }
  return inside;
}

bool UITapGestureRecognizer::onPointerDrag(const UIInputEvent* form) {
  if (!targetView_ || !targetView_->containsWindowPoint(gesture::positionOf(form))) return false;
  const UITouchPoint& touch = form->pointer.touches[0];
  movement_.x += static_cast<float>(touch.x - touch.previousX);
  movement_.y += static_cast<float>(touch.y - touch.previousY);
  // The casts drop the fraction, so movement exceeds the limit from the next whole number on.
  if (std::abs(static_cast<int>(movement_.x)) > MAX_MOVEMENT || std::abs(static_cast<int>(movement_.y)) > MAX_MOVEMENT)
    fail();
  return true;
}

bool UITapGestureRecognizer::onPointerUp(const UIInputEvent* form) {
  // Tested before the position, so a press held too long fails even when it is released outside
  // the view.
  if (sys::counterToMs(form->pointer.touches[0].time - downTime_) > MAX_PRESS_MS) fail();
  const UIPoint p = gesture::positionOf(form);
  if (!targetView_ || !targetView_->containsWindowPoint(p)) return false;
  lastTapCount_ = form->pointer.touches[0].tapCount;
  if (state != RS_Possible) return true;
  // With two taps required, the first release has count 1 and waits; the second has count 2 and
  // ends the wait.
  if (lastTapCount_ == requiredTaps_) {
    state = RS_Recognized;
    setWaiting(false);
    UIPoint local;
    targetView_->convertFromWindow(&local, p);
    recognize(form, local);
    return true;
  }
  setWaiting(true);
  return true;
}

uint32_t UITapGestureRecognizer::onRunLoopUpdate(uint32_t, uint64_t) {
  // A press or drag that failed during the wait has already reported it, so the item just leaves
  // the run loop.
  if (state == RS_Failed) {
    registered_ = false;
    return 1;
  }
  // The time runs from the latest press, so a second press inside the view extends the wait.
  if (gesture::msSince(downTime_) > UIStyle::doubleClickTime()) {
    // The answer takes the item off the run loop; the failure's callback may free this recognizer.
    registered_ = false;
    fail();
    return 1;
  }
  return 0;
}
