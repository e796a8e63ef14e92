/*
 * Presents a flyout as a modal view controller whose view is the flyout itself. present stores the
 * anchor and hands the controller to the view manager, viewWillAppear opens the flyout there, and
 * a dismiss request from the flyout is turned into a modal dismissal, which closes it.
 */
#include "ui/modal_flyout.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_modal_mode.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/flyout.h"

UIModalFlyout::UIModalFlyout(std::shared_ptr<UIFlyout> flyout) : flyout_(std::move(flyout)) {
  flyout_->dismissRequestCallback_ = [this](UIFlyout*) {
    // The view manager dismisses the top modal: while this one fades out, or under another
    // modal, that would be another's.
    IUIViewManager* manager = UIViewManager::instance();
    if (presented_ && (!manager || manager->isTopModal(this))) {
      // Holds the controller through the callback and the dismissal, either of which may drop its
      // last other owner before the flag below is written.
      std::shared_ptr<UIViewController> keep = weak_from_this().lock();
      if (willDismissCallback_) willDismissCallback_(this);
      if (manager) manager->dismissModal(1);
      dismissedWithoutChoice_ = true;
    }
    // The dismissal closes the flyout.
    return false;
  };
}

UIModalFlyout::~UIModalFlyout() {
  // The flyout is shared and may outlive this controller, whose address its callback captured.
  if (flyout_) flyout_->dismissRequestCallback_ = {};
}

void UIModalFlyout::loadView(std::shared_ptr<UIView>* out) { *out = flyout_; }

void UIModalFlyout::viewWillAppear(UIViewController*, AnyData*) {
  presented_ = true;
  dismissedWithoutChoice_ = false;
  flyout_->open(anchorRect_, nullptr);
}

void UIModalFlyout::viewWillDisappear(UIViewController*) { flyout_->close(); }

void UIModalFlyout::viewDidDisappear() { presented_ = false; }

void UIModalFlyout::present(const UIRect& anchor) {
  // Stored before presenting, because viewWillAppear reads it.
  anchorRect_ = anchor;
  std::shared_ptr<UIViewController> self = weak_from_this().lock();
  FATAL_ASSERT_MSG(self, "a modal flyout is presented only while a std::shared_ptr owns it");
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return;
  if (UIViewController* root = manager->getRootNavigationController()) {
    root->presentModal(self, MM_Plain, nullptr);
  } else {
    manager->presentModal(self, nullptr, MM_Plain, nullptr);
  }
}
