#pragma once

#include <cstdint>

#include "ui/core/event/ui_event_recognizer.h"

// Recognizes a press that moves at least the drag threshold in an allowed direction; fires once
// per press and keeps claiming that press's drags. Main thread only.
class UIDragGestureRecognizer : public UIEventRecognizer {
 public:
  enum : uint32_t { DD_Up = 1, DD_Right = 2, DD_Down = 4, DD_Left = 8, DD_All = 15 };

  explicit UIDragGestureRecognizer(const Action& action);

  bool onPointerDown(const UIInputEvent* form) override;
  bool onPointerDrag(const UIInputEvent* form) override;
  bool onPointerUp(const UIInputEvent* form) override;
  void setDirections(uint32_t mask) { directions_ = mask; }

 private:
  float threshold_;  // squared distance
  UIPoint start_;    // window coordinates
  uint32_t directions_ = DD_All;
};
