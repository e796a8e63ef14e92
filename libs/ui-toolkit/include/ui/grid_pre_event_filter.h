#pragma once

#include "ui/core/event/ui_event_handler.h"
#include "ui/core/ui_point.h"

class UIGrid;

// The grid's event handler: decides which pointer events reach the grid before its item views.
// While editing the item views get no pointer events; otherwise a press the grid takes is
// tracked until the pointer moves off a control inside a pane. Owned by the grid; main thread.
class UIGridPreEventFilter : public UIEventHandler {
 public:
  explicit UIGridPreEventFilter(UIGrid* grid) : grid_(grid) {}

  Result onPointerDown(const UIInputEvent* form) override;
  Result onPointerDrag(const UIInputEvent* form) override;
  Result onPointerUp(const UIInputEvent* form) override;
  Result onPointerCancel(const UIInputEvent* form) override;
  void afterDispatch(const UIEvent& e) override;

  bool isTracking() const { return tracking_; }

 private:
  UIGrid* grid_;  // not owned
  bool tracking_ = false;
  UIPoint pressPoint_;  // window coordinates
  bool pressOnItemView_ = false;
};
