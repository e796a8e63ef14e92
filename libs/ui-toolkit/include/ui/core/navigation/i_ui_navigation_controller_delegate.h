#pragma once

#include <cstdint>

class UINavigationController;
class UIViewController;

// Told about the transitions of a navigation controller. Not owned by it; main thread only.
class IUINavigationControllerDelegate {
 public:
  // Operation codes of willShowViewController.
  enum : uint32_t { NO_Push = 1, NO_Pop = 2, NO_Replace = 3, NO_PopToRoot = 4, NO_PopAll = 5 };

  virtual ~IUINavigationControllerDelegate() = default;
  // top is the controller that becomes the top, null for a pop of everything.
  virtual void willShowViewController(UINavigationController* navigation, UIViewController* top, uint32_t operation,
                                      bool animated) {}
  virtual void didShowViewController(UINavigationController* navigation, UIViewController* top, bool animated) {}
};
