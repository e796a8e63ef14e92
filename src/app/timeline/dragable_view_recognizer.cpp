/*
 * Follows one pointer from press to release in window coordinates and hands the offset to the
 * owner's callbacks. The press decides whether the sequence is tracked; the drag and release
 * handlers do nothing unless it landed on the target.
 */
#include "app/timeline/dragable_view_recognizer.h"

#include <cmath>

#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/ui_view.h"

namespace app {

namespace {
UIPoint windowPoint(const UIInputEvent* form) {
  return {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
}
}  // namespace

DragableViewRecognizer::DragableViewRecognizer(UIView* target) : UIEventRecognizer(Action()), target_(target) {}

DragableViewRecognizer::~DragableViewRecognizer() = default;

bool DragableViewRecognizer::onPointerDown(const UIInputEvent* form) {
  moved_ = false;
  const UIPoint p = windowPoint(form);
  touching_ = target_ && target_->containsWindowPoint(p);
  if (touching_) {
    startPoint_ = p;
    startPosition_ = *target_->getPosition();
  }
  return false;
}

bool DragableViewRecognizer::onPointerDrag(const UIInputEvent* form) {
  if (!touching_) return false;
  const float dx = windowPoint(form).x - startPoint_.x;
  // Offsets on either side count: 10 or -10 passes the default threshold, 9.5 does not. moved_
  // limits the cancel to one per press, while onMove also runs below the threshold.
  if (!moved_ && std::fabs(dx) >= threshold_) {
    moved_ = true;
    UIView::cancelEvent(target_, form, 0);
  }
  const UIPoint start = startPosition_;
  if (onMove) onMove(start, dx);
  return false;
}

bool DragableViewRecognizer::onPointerUp(const UIInputEvent* form) {
  if (!touching_) return false;
  touching_ = false;
  const UIPoint start = startPosition_;
  if (onEnd) onEnd(start);
  return false;
}

}  // namespace app
