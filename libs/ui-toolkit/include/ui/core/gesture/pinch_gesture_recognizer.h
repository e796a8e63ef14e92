#pragma once

#include <cstdint>

#include "foundation/utils/callback.h"
#include "ui/core/ui_point.h"

struct UIInputEvent;

namespace ui {

// Turns two-finger touch input into zoom records of the wheel's form (type 8, source 1), and
// hands over a one-finger drag when one of the two lifts. Not in a recognizer chain: the owner
// feeds it every raw record. Main thread only.
class PinchGestureRecognizer {
 public:
  static constexpr uint32_t PINCH_SOURCE = 1;

  PinchGestureRecognizer() = default;
  virtual ~PinchGestureRecognizer() = default;

  // True when the record belongs to the pinch.
  bool processTouches(const UIInputEvent& record);
  // The step for moves.
  bool updatePinch(const UIInputEvent& record);
  bool isActive() const { return active_; }

  utils::Callback<void(PinchGestureRecognizer*, const UIInputEvent& source, const UIInputEvent& pinch)> onPinch;
  utils::Callback<void(const UIInputEvent& drag, PinchGestureRecognizer*)> onPinchEnded;
  // Asked on each touch down; empty means yes.
  utils::Callback<bool(PinchGestureRecognizer*)> shouldBegin;
  bool enabled = true;

 private:
  struct Touch {
    UIPoint position;
    uint64_t id = 0;
  };

  bool active_ = false;
  int32_t touchCount_ = 0;
  Touch a_;
  Touch b_;
  Touch previousA_;
  Touch previousB_;
  Touch startA_;
};

}  // namespace ui
