/*
 * Recognises a drag that begins inside the target view and goes far enough in an allowed
 * direction. A press stores the start point and arms the recognizer, later drag events are
 * measured from that point, and recognition disarms it until the next press inside.
 */
#include "ui/core/gesture/ui_drag_gesture_recognizer.h"

#include <algorithm>

#include "core/gesture/gesture_support.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"

// The threshold is kept squared so that onPointerDrag can compare without a square root.
UIDragGestureRecognizer::UIDragGestureRecognizer(const Action& action)
    : UIEventRecognizer(action), threshold_(UIStyle::dragThreshold() * UIStyle::dragThreshold()) {}

bool UIDragGestureRecognizer::onPointerDown(const UIInputEvent* form) {
  const UIPoint p = gesture::positionOf(form);
  const bool inside = targetView_ && targetView_->containsWindowPoint(p);
  if (inside) {
    start_ = p;
    state = RS_Possible;
  }
  return inside;
}

bool UIDragGestureRecognizer::onPointerDrag(const UIInputEvent* form) {
  if (state != RS_Possible || !targetView_) return true;
  const UIPoint p = gesture::positionOf(form);
  UIPoint d{p.x - start_.x, p.y - start_.y};
  // Movement in a direction that is not allowed counts as zero: with just DD_Right set, a move of
  // (3, -40) becomes (3, 0) and gives a squared distance of 9.
  if (!(directions_ & DD_Up)) d.y = std::max(d.y, 0.0f);
  if (!(directions_ & DD_Down)) d.y = std::min(d.y, 0.0f);
  if (!(directions_ & DD_Left)) d.x = std::max(d.x, 0.0f);
  if (!(directions_ & DD_Right)) d.x = std::min(d.x, 0.0f);
  if (d.x * d.x + d.y * d.y >= threshold_) {
    UIPoint local;
    targetView_->convertFromWindow(&local, p);
    state = RS_Recognized;
    recognize(form, local);
  }
  return true;
}

bool UIDragGestureRecognizer::onPointerUp(const UIInputEvent* form) {
  if (targetView_ && targetView_->containsWindowPoint(gesture::positionOf(form))) return true;
  return state == RS_Recognized;
}
