#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/event/ui_event_handler.h"
#include "ui/core/ui_point.h"

class UISplitView;
class UIView;

// The split view's event handler: drags a splitter to resize (or collapse) the pane beside it
// and routes taps near a splitter to pane buttons. A press near a splitter still goes to the
// child under it until the pointer moves more than 10 pixels. Embedded in its split view; main
// thread only.
class UISplitViewEventFilter : public UIEventHandler {
 public:
  static constexpr float kForwardDistance = 10.0f;
  static constexpr float kMinimumHitDistance = 20.0f;

  explicit UISplitViewEventFilter(UISplitView* owner) : owner_(owner) {}

  Result onPointerDown(const UIInputEvent* form) override;
  Result onPointerDrag(const UIInputEvent* form) override;
  Result onPointerUp(const UIInputEvent* form) override;
  Result onPointerCancel(const UIInputEvent* form) override;
  void afterDispatch(const UIEvent& e) override;

  // A splitter drag runs (the press no longer goes to the child).
  bool isDragging() const { return splitterIndex_ >= 0 && !forwarding_; }
  bool isForwarding() const { return forwarding_; }
  int32_t getSplitterIndex() const { return splitterIndex_; }

 private:
  float along(const UIInputEvent* form) const;

  UISplitView* owner_;  // the split view that embeds this filter
  bool forwarding_ = true;
  int32_t splitterIndex_ = -1;
  int32_t paneIndex_ = -1;
  bool otherButtons_ = false;
  float direction_ = 1.0f;
  UIPoint lastPosition_;
  std::weak_ptr<UIView> pressedChild_;
};
