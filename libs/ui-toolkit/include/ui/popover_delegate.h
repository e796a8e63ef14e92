#pragma once

class UIPopoverControllerBase;
struct UIColor;
struct UIPoint;

// A popover's content that colours the arrow, or that wants to dismiss its popover. The popover
// holds it weakly and sets popover when it binds it. Main thread only.
class IUIPopoverDelegate {
 public:
  virtual ~IUIPopoverDelegate() = default;
  // point is the middle of the arrow's base in panel coordinates; colour may be overwritten.
  virtual void arrowColorAt(const UIPoint& point, UIColor* colour) {}

  UIPopoverControllerBase* popover = nullptr;  // not owned
};
