/*
 * Wraps raw input for dispatch and reads or converts its touch points. A UIEvent offers both the
 * raw event and, for pointer input, a copy reduced to one touch; the free functions work directly
 * on raw events.
 */
#include "ui/core/event/ui_event.h"

#include <algorithm>

#include "ui/core/view/ui_view.h"

namespace {

uint32_t pointerTypeOfPhase(uint32_t phase) {
  switch (phase) {
    case TP_Began: return UET_PointerDown;
    case TP_Moved: return UET_PointerDrag;
    case TP_Ended: return UET_PointerUp;
    case TP_Cancelled: return UET_PointerCancel;
    case TP_Hover: return UET_PointerHover;
    default: return UET_None;
  }
}

}  // namespace

// Only pointers to raw are kept beside the copy, so raw must outlive this object. For input other
// than pointers, pointerForm stays on raw itself.
UIEvent::UIEvent(const UIInputEvent& raw) : rawEvent(&raw), rawForm(&raw), pointerForm(&raw), pointerCopy(raw) {
  if (!raw.isPointer()) return;
  // The type follows the first touch's phase, not raw.type: TP_Ended gives UET_PointerUp.
  pointerCopy.type = pointerTypeOfPhase(raw.pointer.touches[0].phase);
  pointerCopy.pointer.touchCount = 1;
  pointerForm = &pointerCopy;
}

uint64_t getTouchPositions(const UIInputEvent& event, int16_t (*out)[2], uint64_t max) {
  if (event.isPointer()) {
    // A negative count becomes 0 before the unsigned comparison, where it would turn into a huge
    // number.
    const uint64_t count = std::min<uint64_t>(std::max<int16_t>(event.pointer.touchCount, 0), max);
    const uint64_t n = std::min<uint64_t>(count, UIInputEvent::MAX_TOUCHES);
    for (uint64_t i = 0; i < n; ++i) {
      out[i][0] = event.pointer.touches[i].x;
      out[i][1] = event.pointer.touches[i].y;
    }
    return n;
  }
  if (event.type == UET_Wheel && max > 0) {
    out[0][0] = static_cast<int16_t>(event.wheel.x);
    out[0][1] = static_cast<int16_t>(event.wheel.y);
    return 1;
  }
  return 0;
}

// The result points into event and lives no longer than it does.
const UITouchPoint* findTouch(const UIInputEvent& event, uint64_t id) {
  const int count = std::min<int>(event.pointer.touchCount, UIInputEvent::MAX_TOUCHES);
  for (int i = 0; i < count; ++i) {
    if (event.pointer.touches[i].id == id) return &event.pointer.touches[i];
  }
  return nullptr;
}

// Returns false and leaves out untouched for anything but pointer input. Coordinates lose their
// fraction, so 10.7 becomes 10.
bool convertEventToView(const UIInputEvent& event, const UIView* view, UIInputEvent* out) {
  if (!event.isPointer()) return false;
  *out = event;
  const int count = std::min<int>(event.pointer.touchCount, UIInputEvent::MAX_TOUCHES);
  for (int i = 0; i < count; ++i) {
    UITouchPoint& touch = out->pointer.touches[i];
    UIPoint local;
    view->convertFromWindow(&local, {static_cast<float>(touch.x), static_cast<float>(touch.y)});
    touch.x = static_cast<int16_t>(local.x);
    touch.y = static_cast<int16_t>(local.y);
    // The previous position is converted too, so that movements are measured in the view's own
    // coordinates.
    view->convertFromWindow(&local, {static_cast<float>(touch.previousX), static_cast<float>(touch.previousY)});
    touch.previousX = static_cast<int16_t>(local.x);
    touch.previousY = static_cast<int16_t>(local.y);
  }
  return true;
}
