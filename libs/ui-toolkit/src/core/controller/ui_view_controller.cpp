/*
 * Manages a controller's view and its walk through four appearance states. The view is loaded on
 * first use, and children are loaded, unloaded and moved between states along with their parent.
 * presentInView and dismissView run the walk for a plain parent view, while modal calls go to the
 * view manager. Parent links are raw pointers, cleared when the parent is destroyed.
 */
#include "ui/core/controller/ui_view_controller.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/navigation/ui_navigation.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

UIViewController::~UIViewController() {
  // The view may outlive the controller, so its pointer back is cleared, but only if it still
  // names this one.
  if (auto* root = dynamic_cast<UIViewControllerRootView*>(view_.get()); root && root->getOwner() == this)
    root->clearOwner();
  for (const std::shared_ptr<UIViewController>& child : childControllers_) {
    if (child->parentController_ == this) child->parentController_ = nullptr;
  }
}

void UIViewController::loadViewIfNeeded(std::shared_ptr<UIView>* out) {
  if (!viewLoaded_) {
    // Set before loadView, so a call made from within it does not load a second time.
    viewLoaded_ = true;
    loadView(&view_);
    for (size_t i = 0; i < childControllers_.size(); ++i) {
      std::shared_ptr<UIViewController> child = childControllers_[i];
      if (!child->isViewLoaded()) {
        std::shared_ptr<UIView> ignored;
        child->loadViewIfNeeded(&ignored);
      }
    }
  }
  *out = view_;
}

void UIViewController::unloadView() {
  if (!viewLoaded_) return;
  for (size_t i = 0; i < childControllers_.size(); ++i) {
    std::shared_ptr<UIViewController> child = childControllers_[i];
    if (child->isViewLoaded()) child->unloadView();
  }
  // Runs while view_ is still set, and after the children have unloaded.
  viewDidUnload();
  view_.reset();
  viewLoaded_ = false;
}

void UIViewController::loadView(std::shared_ptr<UIView>* out) {
  *out = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{800.0f, 600.0f}, this);
}

void UIViewController::getView(std::shared_ptr<UIView>* out) {
  // A view already stored by a loadView in progress is returned too.
  if (view_) {
    *out = view_;
    return;
  }
  loadViewIfNeeded(out);
}

void UIViewController::addChildViewController(std::shared_ptr<UIViewController>& controller) {
  FATAL_ASSERT(controller->getCurrentState() == AS_DidDisappear);
  // Catches the child up with the parent's state before it is linked. The child must start from
  // AS_DidDisappear.
  controller->setAppearanceState(currentState_, nullptr, nullptr);
  FATAL_ASSERT(controller->parentController_ == NULL || controller->parentController_ == this);
  for (const std::shared_ptr<UIViewController>& child : childControllers_) {
    // Adding the same child again leaves a single entry.
    if (child == controller) return;
  }
  childControllers_.push_back(controller);
  controller->parentController_ = this;
}

void UIViewController::setAppearanceState(uint32_t target, UIViewController* other, AnyData* data) {
  if (currentState_ == target) return;
  // A callback may release the last outside reference.
  std::shared_ptr<UIViewController> self = weak_from_this().lock();
  std::shared_ptr<UIView> view;
  loadViewIfNeeded(&view);
  while (currentState_ != target) {
    // Goes one state at a time, so going from AS_DidDisappear to AS_DidAppear also calls
    // viewWillAppear. The four values must be numbered in that cyclic order.
    currentState_ = (currentState_ + 1) % 4;
    switch (currentState_) {
      case AS_WillAppear:
        // Input is ignored between the will and did steps; the did step restores the saved
        // setting.
        savedUserInteraction_ = view->getUserInteraction();
        view->setUserInteraction(UIView::UI_Ignore);
        viewWillAppear(other, data);
        break;
      case AS_DidAppear:
        view->setUserInteraction(savedUserInteraction_);
        viewDidAppear();
        break;
      case AS_WillDisappear:
        savedUserInteraction_ = view->getUserInteraction();
        view->setUserInteraction(UIView::UI_Ignore);
        viewWillDisappear(other);
        break;
      case AS_DidDisappear:
        view->setUserInteraction(savedUserInteraction_);
        viewDidDisappear();
        break;
      default:
        FATAL_ASSERT_MSG(false, "Unknown state");
    }
    for (size_t i = 0; i < childControllers_.size(); ++i) {
      std::shared_ptr<UIViewController> child = childControllers_[i];
      // Children follow after each single step, once the parent's own callback has run.
      child->setAppearanceState(currentState_, other, data);
    }
  }
}

bool UIViewController::presentInView(std::shared_ptr<UIView>& parent, AnyData* data) {
  std::shared_ptr<UIView> view;
  loadViewIfNeeded(&view);
  parent->addSubview(view);
  setAppearanceState(AS_WillAppear, nullptr, data);
  setAppearanceState(AS_DidAppear, nullptr, nullptr);
  return true;
}

void UIViewController::dismissView() {
  setAppearanceState(AS_WillDisappear, nullptr, nullptr);
  setAppearanceState(AS_DidDisappear, nullptr, nullptr);
  // Comes last, since the steps before it would load the view again.
  unloadView();
}

void UIViewController::presentModal(std::shared_ptr<UIViewController>& controller, uint32_t mode, AnyData* data) {
  // Without a view manager the request is dropped silently.
  if (IUIViewManager* manager = UIViewManager::instance())
    manager->presentModal(controller, this, static_cast<UIModalMode>(mode), data);
}

void UIViewController::dismissModal(uint32_t mode) {
  if (IUIViewManager* manager = UIViewManager::instance()) manager->dismissModal(mode);
}

void UIViewController::setTitle(const std::u16string& title) {
  // Setting an equal title notifies nobody.
  if (title == title_) return;
  title_ = title;
  titleChanged(title_.c_str());
  if (navigation_ && navigation_->onChildTitleChanged) navigation_->onChildTitleChanged(navigation_, this);
}
