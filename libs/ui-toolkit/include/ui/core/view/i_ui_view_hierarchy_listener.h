#pragma once

class UIView;

// Told when a subview is added to or removed from the view it listens to. Main thread only;
// set and owned by the view's owning subclass.
class IUIViewHierarchyListener {
 public:
  virtual ~IUIViewHierarchyListener() = default;
  virtual void subviewRemoved(UIView* view) = 0;
  virtual void subviewAdded(UIView* view) = 0;
};
