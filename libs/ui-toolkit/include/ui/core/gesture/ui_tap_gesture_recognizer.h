#pragma once

#include <cstdint>

#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"

// Recognizes a short press without movement, of the required tap count; a pending multi-tap
// times out on the run loop after the double-click time. Main thread only.
class UITapGestureRecognizer : public UIEventRecognizer, public IUIRunLoopItem {
 public:
  // Movement beyond this many units in x or y fails the tap, as does a press longer than the limit.
  static constexpr int MAX_MOVEMENT = 8;
  static constexpr uint64_t MAX_PRESS_MS = 350;

  UITapGestureRecognizer(const Action& action, uint32_t requiredTaps);
  ~UITapGestureRecognizer() override;

  bool onPointerDown(const UIInputEvent* form) override;
  bool onPointerDrag(const UIInputEvent* form) override;
  bool onPointerUp(const UIInputEvent* form) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

 private:
  void fail();
  void setWaiting(bool waiting);

  uint32_t requiredTaps_;
  uint32_t lastTapCount_ = 0;
  uint64_t downTime_ = 0;  // performance-counter ticks
  UIPoint movement_;
  bool registered_ = false;
};
