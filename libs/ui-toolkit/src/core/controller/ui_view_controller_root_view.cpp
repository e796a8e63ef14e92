/*
 * Passes each layout change of the root view on to its owner as a resize, after the base class has
 * handled it.
 */
#include "ui/core/controller/ui_view_controller_root_view.h"

#include "ui/core/controller/ui_view_controller.h"

void UIViewControllerRootView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  notifyResize(change);
}

void UIViewControllerRootView::notifyResize(const UILayoutChange& change) {
  if (owner_) owner_->viewDidResize(getSize(), &change.oldSize);
}
