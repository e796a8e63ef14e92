/*
 * Offers an event to filterEvent first and, if that leaves it unhandled, to the one method that
 * fits its type.
 */
#include "ui/core/event/ui_event_handler.h"

#include "ui/core/event/ui_event.h"

void UIEventHandler::dispatch(Result* out, const UIEvent& e) {
  *out = filterEvent(e);
  if (out->handled) return;
  // From here on the called method's answer replaces the whole result of filterEvent, flags
  // included.
  const UIInputEvent* form = e.getPointerEvent(useRawForm);
  switch (form->type) {
    case UET_PointerDown: *out = onPointerDown(form); break;
    case UET_PointerDrag: *out = onPointerDrag(form); break;
    case UET_PointerHover: *out = onPointerHover(form); break;
    case UET_PointerUp: *out = onPointerUp(form); break;
    case UET_PointerCancel: *out = onPointerCancel(form); break;
    case UET_KeyDown: *out = onKeyDown(form); break;
    case UET_KeyUp: *out = onKeyUp(form); break;
    case UET_Character: *out = onCharacter(form); break;
    default: *out = onOtherEvent(form); break;
  }
}
