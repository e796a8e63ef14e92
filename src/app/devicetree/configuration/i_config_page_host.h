#pragma once

#include "ui/core/navigation/ui_navigation_controller.h"

class IConfigResultDelegate;

// The navigation controller that shows the configuration pages and what the pages ask of it.
// Main thread only.
class IConfigPageHost : public UINavigationController {
 public:
  explicit IConfigPageHost(uint32_t barStyle) : UINavigationController(barStyle) {}

  // Shows the current page's action when show is set and the page offers one, else hides it.
  virtual void refreshActionButton(bool show) = 0;
  virtual void reserved() {}
  virtual void refreshDescription() = 0;
  // Runs the current page's action; false without a page or an action.
  virtual bool performPageAction() = 0;
  virtual IConfigResultDelegate* getResultDelegate() { return nullptr; }

  // From the start of a pop until the next transition starts: a page that begins again comes
  // back into view after the page above it left.
  bool wentBack() const { return wentBack_; }

 protected:
  bool wentBack_ = false;
};
