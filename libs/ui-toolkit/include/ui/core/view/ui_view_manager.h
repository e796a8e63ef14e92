#pragma once

class IUIViewManager;

// The process-wide view manager pointer. Main thread only.
class UIViewManager {
 public:
  // Stored by the view manager when it is made (null when it goes).
  static void setInstance(IUIViewManager* manager);
  // Null before a view manager exists.
  static IUIViewManager* instance();
};
