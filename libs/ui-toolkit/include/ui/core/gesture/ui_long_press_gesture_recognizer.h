#pragma once

#include <cstdint>

#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"

// Recognizes one touch held still (net movement below 60 units) for the long-press duration,
// timed on the run loop; the location stays in window coordinates. Main thread only.
class UILongPressGestureRecognizer : public UIEventRecognizer, public IUIRunLoopItem {
 public:
  static constexpr float MAX_MOVEMENT_SQUARED = 3600.0f;

  explicit UILongPressGestureRecognizer(const Action& action);
  ~UILongPressGestureRecognizer() override;

  bool onPointerDown(const UIInputEvent* form) override;
  bool onPointerDrag(const UIInputEvent* form) override;
  bool onPointerUp(const UIInputEvent* form) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

 private:
  UIInputEvent lastRecord_;
  UIPoint lastPosition_;
  UIPoint movement_;
  uint64_t downTime_ = 0;  // performance-counter ticks
  bool tracking_ = false;
  bool registered_ = false;
};
