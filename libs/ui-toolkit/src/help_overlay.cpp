/*
 * Presents a help pane as a dimmed modal over another view tree, with show acting as a toggle.
 * show keeps the tree and presents the overlay; once that is on screen, viewDidAppear hands the
 * pane the imprint text and the tree. Both hide and the pane's own close request go through
 * dismissModal, and viewWillDisappear then clears shown_ and closes the pane.
 */
#include "ui/help_overlay.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_modal_mode.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/help_layout_pane.h"

UIHelpOverlay::~UIHelpOverlay() {
  // The pane is shared and may outlive the overlay, while its callback holds a bare this, so the
  // callback is emptied here.
  if (pane_) pane_->closeRequest = {};
}

void UIHelpOverlay::loadView(std::shared_ptr<UIView>* out) {
  pane_ = std::make_shared<UIHelpLayoutPane>(UIPoint{}, UISize{100, 100});
  pane_->setAutoresizingMask(15);
  // Whatever the shown flag says, an overlay on top of the modal stack can be closed.
  pane_->closeRequest = [this](UIHelpLayoutPane*) {
    IUIViewManager* manager = UIViewManager::instance();
    if (manager && manager->isTopModal(this)) manager->dismissModal(1);
  };
  *out = pane_;
}

void UIHelpOverlay::show(const std::shared_ptr<UIView>& root, const UIRect& frame, bool openFirst) {
  if (shown_) {
    hide();
    return;
  }
  // The present calls take a shared pointer, which weak_from_this yields only while some
  // shared_ptr already owns the overlay.
  std::shared_ptr<UIViewController> self = weak_from_this().lock();
  FATAL_ASSERT_MSG(self, "the help overlay is shown only while a std::shared_ptr owns it");
  std::shared_ptr<UIView> view;
  getView(&view);
  view->setSize(frame.size());
  root_ = root;
  openFirst_ = openFirst;
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return;
  if (UIViewController* presenter = manager->getRootNavigationController()) {
    presenter->presentModal(self, MM_Dimmed, nullptr);
  } else {
    manager->presentModal(self, nullptr, MM_Dimmed, nullptr);
  }
  // Presented and still fading in counts as shown: a second F1 then closes it.
  shown_ = true;
}

void UIHelpOverlay::hide() {
  IUIViewManager* manager = UIViewManager::instance();
  // Leaves shown_ alone, since viewWillDisappear clears it. With another modal on top, nothing is
  // dismissed.
  if (shown_ && manager && manager->isTopModal(this)) manager->dismissModal(1);
}

void UIHelpOverlay::setHelpText(const char16_t* text) {
  if (text) {
    imprintText_ = text;
  } else {
    imprintText_.clear();
  }
}

void UIHelpOverlay::viewDidAppear() {
  pane_->setImprintText(imprintText_.empty() ? nullptr : imprintText_.c_str());
  // The tree is held weakly; if it has gone by now, no items are collected.
  if (std::shared_ptr<UIView> root = root_.lock()) pane_->collectHelpItems(root, openFirst_);
}

// Fading out is no longer shown: F1 meanwhile presents the overlay again.
void UIHelpOverlay::viewWillDisappear(UIViewController*) {
  shown_ = false;
  pane_->close();
}

void UIHelpOverlay::viewDidDisappear() { shown_ = false; }
