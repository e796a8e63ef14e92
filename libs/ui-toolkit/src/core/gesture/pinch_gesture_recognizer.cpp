/*
 * Follows two fingers by their touch ids and turns their movement into wheel events for onPinch. A
 * press stores the fingers in a_ and b_, drags go through updatePinch, and lifting one of two
 * fingers hands the other over as a one-finger drag. touchCount_ and active_ decide whether a drag
 * counts as a pinch.
 */
#include "ui/core/gesture/pinch_gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"

namespace ui {

namespace {

UIPoint positionOf(const UITouchPoint& touch) { return {static_cast<float>(touch.x), static_cast<float>(touch.y)}; }

int touchesIn(const UIInputEvent& record) {
  return std::clamp<int>(record.pointer.touchCount, 0, UIInputEvent::MAX_TOUCHES);
}

}  // namespace

bool PinchGestureRecognizer::processTouches(const UIInputEvent& record) {
  if (!record.isPointer()) return false;
  const int count = record.pointer.touchCount;
  switch (record.type) {
    case UET_PointerDown: {
      // Counted before the test of enabled, so the number is right even if the recognizer is
      // switched on in mid-gesture.
      touchCount_ = count;
      if (!enabled || (shouldBegin && !shouldBegin(this))) return false;
      if (count == 1) {
        active_ = false;
        a_ = {positionOf(record.pointer.touches[0]), record.pointer.touches[0].id};
        previousA_ = a_;
      } else if (count >= 2) {
        for (int i = 0; i < touchesIn(record); ++i) {
          const UITouchPoint& touch = record.pointer.touches[i];
          // The first finger stays a_, wherever it stands in the list; b_ becomes the first touch
          // with another id.
          if (touch.id == a_.id) continue;
          b_ = {positionOf(touch), touch.id};
          break;
        }
        previousB_ = b_;
        active_ = true;
        startA_ = a_;
      }
      return count > 2;
    }
    case UET_PointerUp: {
      // The record still lists the finger being lifted, so a count of 2 means that one remains.
      touchCount_ = count - 1;
      if (!enabled) return false;
      if (count != 2) return count > 2;
      if (!onPinchEnded) {
        active_ = false;
        return false;
      }
      const UITouchPoint* lifted = nullptr;
      for (int i = 0; i < touchesIn(record); ++i) {
        if (record.pointer.touches[i].phase == TP_Ended) {
          lifted = &record.pointer.touches[i];
          break;
        }
      }
      if (!lifted) {
        active_ = false;
        return false;
      }
      // If the first finger was lifted, the second takes over its role, so the drag below follows
      // the one still down.
      if (lifted->id == a_.id) {
        a_ = b_;
        previousA_ = previousB_;
      }
      UIInputEvent drag = record;
      drag.type = UET_PointerDrag;
      drag.pointer.touchCount = 1;
      UITouchPoint& touch = drag.pointer.touches[0];
      touch.phase = TP_Moved;
      // The drag starts from where a_ was when the pinch began, so it covers the whole way since
      // then.
      touch.previousX = static_cast<int16_t>(startA_.position.x);
      touch.previousY = static_cast<int16_t>(startA_.position.y);
      touch.id = a_.id;
      touch.x = static_cast<int16_t>(a_.position.x);
      touch.y = static_cast<int16_t>(a_.position.y);
      onPinchEnded(drag, this);
      active_ = false;
      return false;
    }
    case UET_PointerDrag:
      return updatePinch(record);
    case UET_PointerCancel:
      active_ = false;
      touchCount_ = 0;
      return false;
    default:
      return false;
  }
}

bool PinchGestureRecognizer::updatePinch(const UIInputEvent& record) {
  if (!enabled) return false;
  // The first finger is followed even on its own, so that startA_ is up to date when a second one
  // comes down.
  if (touchCount_ > 0) {
    if (const UITouchPoint* touch = findTouch(record, a_.id)) {
      previousA_ = a_;
      a_.position = positionOf(*touch);
    }
  }
  if (!active_ || touchCount_ < 2) return false;
  if (const UITouchPoint* touch = findTouch(record, b_.id)) {
    previousB_ = b_;
    b_.position = positionOf(*touch);
  }
  const UIPoint dA{a_.position.x - previousA_.position.x, a_.position.y - previousA_.position.y};
  const UIPoint dB{b_.position.x - previousB_.position.x, b_.position.y - previousB_.position.y};
  // Without movement there is no step to report, but the drag still belongs to the pinch.
  if (dA.x == 0.0f && dA.y == 0.0f && dB.x == 0.0f && dB.y == 0.0f) return true;
  const UIPoint d{b_.position.x - a_.position.x, b_.position.y - a_.position.y};
  const float len = std::sqrt(d.x * d.x + d.y * d.y);
  // Both fingers on one point give no axis: no pinch step rather than NaN deltas.
  if (!(len > 0.0f)) return true;
  const UIPoint u{d.x / len, d.y / len};
  // Each movement is projected on the line between the fingers, so pB - pA is the change in their
  // distance. With a_ at (100, 100) moved by -5 and b_ at (200, 100) moved by 10 along x, it is 15
  // and horizontalDelta is -15.
  const float pA = u.x * dA.x + u.y * dA.y;
  const float pB = u.x * dB.x + u.y * dB.y;
  // Places the wheel event between the fingers, nearer the one that moved less. In the same
  // example r = 25 / 100 = 0.25, which gives x = 125. The cap at 1 keeps the point from passing
  // b_, and a pB of 0 puts it on b_ without a division by zero.
  float r = pB * pB > 0.0f ? (dA.x * dA.x + dA.y * dA.y) / (pB * pB) : 1.0f;
  r = std::min(r, 1.0f);
  UIInputEvent pinch;
  pinch.type = UET_Wheel;
  pinch.handled = 0;
  pinch.wheel.source = PINCH_SOURCE;
  pinch.wheel.x = static_cast<int32_t>(a_.position.x + d.x * r);
  pinch.wheel.y = static_cast<int32_t>(a_.position.y + d.y * r);
  pinch.wheel.verticalDelta = -(pB - pA) * std::fabs(u.y);
  pinch.wheel.horizontalDelta = -(pB - pA) * std::fabs(u.x);
  pinch.wheel.modifiers = 0;
  if (onPinch) onPinch(this, record, pinch);
  return true;
}

}  // namespace ui
