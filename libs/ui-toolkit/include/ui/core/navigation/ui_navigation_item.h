#pragma once

#include <memory>

class UIView;

// What a controller shows in its navigation bar: whether the back button stays hidden and a view
// at the bar's right end. Handed out by UIViewController::getNavigationItem; main thread only.
class UINavigationItem {
 public:
  bool hidesBackButton = false;
  std::shared_ptr<UIView> view;  // may be empty
};
