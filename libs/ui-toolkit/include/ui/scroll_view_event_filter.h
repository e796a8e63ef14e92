#pragma once

#include <memory>

#include "ui/core/event/ui_event_handler.h"

class UIScrollView;
class UIView;

// The scroll view's event handler: the scroll view sees every press before its children, and a
// drag that goes far enough becomes a scroll that takes the pointer away from the pressed child.
// Main thread only; owned by its scroll view.
class UIScrollViewEventFilter : public UIEventHandler {
 public:
  explicit UIScrollViewEventFilter(UIScrollView* owner);
  ~UIScrollViewEventFilter() override;

  Result onPointerDown(const UIInputEvent* form) override;
  Result onPointerDrag(const UIInputEvent* form) override;
  Result onPointerUp(const UIInputEvent* form) override;
  Result onPointerCancel(const UIInputEvent* form) override;
  void afterDispatch(const UIEvent& e) override;

  bool isTracking() const { return tracking_; }
  bool isPassingThrough() const { return passThrough_; }

 private:
  UIScrollView* owner_;
  bool tracking_ = false;
  bool passThrough_ = true;
  bool targetKeepsDrag_ = false;
  std::weak_ptr<UIView> pressedView_;
};
