/*
 * Starts an event with no type and its pointer part zeroed.
 */
#include "ui/core/event/ui_input_event.h"

#include <cstring>

UIInputEvent::UIInputEvent() : type(UET_None), handled(0) {
  std::memset(static_cast<void*>(&pointer), 0, sizeof(pointer));
  pointer.reserved = -1;
  pointer.deviceKind = DK_None;
}
