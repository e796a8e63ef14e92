/*
 * Recognises a single touch held on the target view for the long-press time. The pointer handlers
 * record the press and its movement, while the run loop measures the time, since a resting finger
 * need not send events. Recognition therefore uses the stored copy of the last event.
 */
#include "ui/core/gesture/ui_long_press_gesture_recognizer.h"

#include "core/gesture/gesture_support.h"
#include "foundation/platform/counter.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"

UILongPressGestureRecognizer::UILongPressGestureRecognizer(const Action& action) : UIEventRecognizer(action) {}

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() {
  if (registered_) gesture::removeRunLoopItem(this);
}

bool UILongPressGestureRecognizer::onPointerDown(const UIInputEvent* form) {
  // Tracking is cleared first, so a press with a second finger also ends a long press in progress.
  tracking_ = false;
  movement_ = {};
  if (form->pointer.touchCount == 1) {
    const UIPoint p = gesture::positionOf(form);
    tracking_ = targetView_ && targetView_->containsWindowPoint(p);
    if (tracking_) {
      downTime_ = form->pointer.touches[0].time;
      lastPosition_ = p;
      lastRecord_ = *form;
      if (!registered_) registered_ = gesture::addRunLoopItem(this);
    }
  }
  return tracking_;
}

bool UILongPressGestureRecognizer::onPointerDrag(const UIInputEvent* form) {
  if (!tracking_) return false;
  const UIPoint p = gesture::positionOf(form);
  // The steps add up to the net displacement: 5 right and then 5 left leaves 0.
  movement_.x += p.x - lastPosition_.x;
  movement_.y += p.y - lastPosition_.y;
  lastPosition_ = p;
  lastRecord_ = *form;
  return true;
}

bool UILongPressGestureRecognizer::onPointerUp(const UIInputEvent*) {
  const bool wasTracking = tracking_;
  tracking_ = false;
  return wasTracking;
}

uint32_t UILongPressGestureRecognizer::onRunLoopUpdate(uint32_t, uint64_t) {
  // The item stays on the run loop after a release, so the next press can use it again.
  if (!tracking_) return 0;
  const uint64_t now = sys::performanceCounter();
  // The first test guards the unsigned subtraction, which would wrap to a huge duration if the
  // press were stamped later than now.
  if (now < downTime_ || now - downTime_ < UIStyle::longPressDuration()) return 0;
  registered_ = false;
  if (movement_.x * movement_.x + movement_.y * movement_.y < MAX_MOVEMENT_SQUARED) recognize(&lastRecord_, lastPosition_);
  return 1;
}
