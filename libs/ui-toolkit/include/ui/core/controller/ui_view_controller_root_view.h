#pragma once

#include "ui/core/view/ui_view.h"

class UIViewController;

// A controller's default root view: tells its owner when its size changed.
class UIViewControllerRootView : public UIView {
 public:
  UIViewControllerRootView(UIPoint origin, UISize size, UIViewController* owner) : UIView(origin, size), owner_(owner) {}

  // The base autoresizing, then the owner's viewDidResize.
  void layoutSubviews(const UILayoutChange& change) override;
  // viewDidResize without the autoresizing.
  void notifyResize(const UILayoutChange& change);
  UIViewController* getOwner() const { return owner_; }
  // The owner is going away.
  void clearOwner() { owner_ = nullptr; }

 private:
  UIViewController* owner_;  // not owned
};
