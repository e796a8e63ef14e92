/*
 * Builds the pointer and wheel events that the view tests feed to a control. The press, drag and
 * release helpers share pointerEvent and its default id, so together they form one mouse gesture.
 */
#pragma once

#include <cstdint>

#include "ui/core/event/ui_input_event.h"

namespace viewtest {

// Input records as the window makes them, in view coordinates.
inline UIInputEvent pointerEvent(uint32_t type, float x, float y, uint32_t phase,
                                 uint16_t tapCount = 1, uint32_t deviceKind = UIInputEvent::DK_Mouse,
                                 uint64_t id = 1) {
  UIInputEvent event;
  event.type = type;
  event.handled = 0;
  event.pointer = {};
  event.pointer.touchCount = 1;
  event.pointer.reserved = -1;
  event.pointer.deviceKind = deviceKind;
  // Set for every phase, releases included.
  event.pointer.buttons = UIInputEvent::B_Left;
  // Just this first touch is filled; a test with two fingers adds the second and raises touchCount
  // itself.
  UITouchPoint& touch = event.pointer.touches[0];
  touch.id = id;
  touch.phase = phase;
  // The cast drops the fraction, so 100.7 becomes 100; coordinates must fit 16 bits.
  touch.x = static_cast<int16_t>(x);
  touch.y = static_cast<int16_t>(y);
  touch.tapCount = tapCount;
  touch.counter = 1;
  return event;
}

// A tapCount of 2 makes the press a double click.
inline UIInputEvent pressAt(float x, float y, uint16_t tapCount = 1) {
  return pointerEvent(UET_PointerDown, x, y, TP_Began, tapCount);
}
inline UIInputEvent dragTo(float x, float y) { return pointerEvent(UET_PointerDrag, x, y, TP_Moved); }
inline UIInputEvent releaseAt(float x, float y) {
  return pointerEvent(UET_PointerUp, x, y, TP_Ended);
}

inline UIInputEvent wheelAt(float x, float y, float delta, uint32_t source = 0) {
  UIInputEvent event;
  event.type = UET_Wheel;
  event.handled = 0;
  event.wheel = {};
  event.wheel.source = source;
  event.wheel.x = static_cast<int32_t>(x);
  event.wheel.y = static_cast<int32_t>(y);
  event.wheel.verticalDelta = delta;
  return event;
}

}  // namespace viewtest
