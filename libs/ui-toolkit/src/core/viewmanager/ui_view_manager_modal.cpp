/*
 * Presents and dismisses modal view controllers as a stack, and passes help overlay and tooltip
 * calls on to their objects. Presenting pushes an entry with the controller, its dimming view, its
 * mode and the view that had the focus, then fades the dimming in. Dismissing pops the entry
 * first, hands the focus back, and cleans up at once or after a fade. Fade completions run later
 * than the stack changes, so they check the controller's state or the stack before they act.
 */
#include <memory>
#include <vector>

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/core/view/ui_window.h"
#include "ui/help_overlay.h"
#include "ui/tooltip.h"

namespace {

constexpr float kModalDuration = 0.3f;
constexpr uint32_t kModalOptions = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;

std::shared_ptr<UIView> makeDimmingView(const UISize& size) {
  auto view = std::make_shared<UIView>(UIPoint{}, size);
  view->setDebugName("viewma0-6#UIView");
  view->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed |
                            UIView::AR_BottomFixed);
  view->setBackgroundColor({0.0f, 0.0f, 0.0f, 0.2f});
  // It starts transparent because presentModal fades the view's alpha to 1; the black itself stays
  // at 0.2.
  view->setAlpha(0.0f);
  return view;
}

bool isPresented(const std::vector<UIModalEntry>& stack, const UIViewController* controller) {
  for (const UIModalEntry& entry : stack) {
    if (entry.controller.get() == controller) return true;
  }
  return false;
}

}  // namespace

void UIViewManager::presentModal(std::shared_ptr<UIViewController>& controller, UIViewController* presenting,
                                 UIModalMode mode, AnyData* data) {
  // The focus is given up before the checks below, so a call that presents nothing still clears
  // it.
  std::shared_ptr<UIView> previous = firstResponder_.lock();
  if (previous) resignFirstResponder(previous);
  // A controller on the stack already is not stacked twice: its second entry would outlive it.
  if (!controller || isPresented(modalStack_, controller.get())) return;
  std::shared_ptr<UIView> view;
  controller->getView(&view);
  if (!view) return;
  modalLayer_->setHidden(false);
  // The old responder goes into the entry so that restoreFocus can return the focus on dismissal.
  UIModalEntry entry{controller, nullptr, mode, previous};
  if (mode == MM_Dimmed) {
    // The dimming view is added before the controller's view, which puts it above the modals
    // already shown and below the new one.
    entry.dimmingView = makeDimmingView(*modalLayer_->getSize());
    modalLayer_->addSubview(entry.dimmingView);
  } else if (mode == MM_FullScreen && window_) {
    window_->setCaptionVisible(false);
  }
  // Presented again while it fades out, the view is still in the layer: it goes above the new
  // dimming view.
  if (view->getParentView() == modalLayer_.get()) {
    view->bringToFront();
  } else {
    modalLayer_->addSubview(view);
  }
  controller->setAppearanceState(UIViewController::AS_WillAppear, presenting, data);
  modalStack_.push_back(entry);
  std::shared_ptr<UIView> dimming = entry.dimmingView;
  // The completion holds the layer weakly and does not use the manager, so it keeps neither alive.
  std::weak_ptr<UIView> content = contentLayer_;
  UIAnimation::animate(
      UIAnimation::manager(), kModalDuration,
      [dimming](UIAnimationController*) {
        if (dimming) dimming->setAlpha(1.0f);
      },
      [controller, content, mode](uint32_t, UIAnimationController*) {
        // Dismissed while it faded in: it does not appear any more.
        if (controller->getCurrentState() != UIViewController::AS_WillAppear) return;
        controller->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
        // Only now does the full-screen view cover everything, so the content layer stays visible
        // during the fade. An early dismissal has returned above and leaves it visible.
        if (mode != MM_FullScreen) return;
        if (std::shared_ptr<UIView> layer = content.lock()) layer->setHidden(true);
      },
      UIEasing::cubicInOut, kModalOptions, nullptr);
}

bool UIViewManager::dismissModal(uint32_t mode) {
  if (std::shared_ptr<UIView> current = firstResponder_.lock()) resignFirstResponder(current);
  // False tells dismissAllModals that its loop is done.
  if (modalStack_.empty()) return false;
  UIModalEntry entry = modalStack_.back();
  modalStack_.pop_back();
  // The content has to be back before the modal leaves, and before restoreFocus tests whether the
  // old responder is visible.
  if (entry.mode == MM_FullScreen) contentLayer_->setHidden(false);
  entry.controller->setAppearanceState(UIViewController::AS_WillDisappear, nullptr, nullptr);
  // The entry is already popped, so the search for the top view yields what lies beneath this
  // modal.
  restoreFocus(entry);
  std::shared_ptr<UIView> view;
  entry.controller->getView(&view);
  // Only mode 1 fades; any other value finishes before the method returns.
  if (mode != 1) {
    finishDismissal(view, entry);
    return true;
  }
  std::shared_ptr<UIView> dimming = entry.dimmingView;
  std::weak_ptr<UIView> weakView = view;
  UIAnimation::animate(
      UIAnimation::manager(), kModalDuration,
      [dimming](UIAnimationController*) {
        if (dimming) dimming->setAlpha(0.0f);
      },
      [this, weakView, controller = entry.controller, dimming, mode = entry.mode](uint32_t, UIAnimationController*) {
        // No previous responder is passed on, since the focus was dealt with when the dismissal
        // began.
        UIModalEntry finished{controller, dimming, mode};
        // Presented again while it faded out: the view belongs to the new presentation.
        if (isPresented(modalStack_, finished.controller.get())) {
          // Only the old dimming view goes. The controller gets no disappearance state, and the
          // caption and modal layer are left to the new presentation.
          if (finished.dimmingView) finished.dimmingView->removeFromParent(true);
          return;
        }
        finishDismissal(weakView.lock(), finished);
      },
      UIEasing::cubicInOut, kModalOptions, this);
  return true;
}

// The view that held the focus before the modal came up takes it back, unless something took the
// focus meanwhile, the view has left the screen, or it lies under a modal still shown.
void UIViewManager::restoreFocus(const UIModalEntry& entry) {
  std::shared_ptr<UIView> previous = entry.previousResponder.lock();
  if (!previous || !firstResponder_.expired() || !previous->isVisibleInHierarchy(true)) return;
  std::shared_ptr<UIView> top = findModalTopView();
  // The climb starts at the view itself, so a responder that is the top view also qualifies. If
  // the top modal has no view, nothing matches and the focus stays empty.
  for (UIView* view = previous.get(); view; view = view->getParentView()) {
    if (view == top.get()) {
      makeFirstResponder(previous, nullptr);
      return;
    }
  }
}

// Ends a dismissal for both the immediate and the faded path. The view may be null when it died
// during the fade; the controller is still told that it disappeared.
void UIViewManager::finishDismissal(const std::shared_ptr<UIView>& view, UIModalEntry& entry) {
  if (view) view->removeFromParent(true);
  entry.controller->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
  if (entry.dimmingView) entry.dimmingView->removeFromParent(true);
  if (entry.mode == MM_FullScreen && window_) window_->setCaptionVisible(true);
  // The layer stays visible as long as another modal is on the stack.
  if (modalStack_.empty() && modalLayer_) modalLayer_->setHidden(true);
}

void UIViewManager::dismissAllModals() {
  // Mode 0 finishes each modal at once, so no fade is started by this loop.
  while (dismissModal(0)) {
  }
  if (rootNavigationController_) rootNavigationController_->popAllViewControllers(0);
  rootView_->sortSubviews(true, false, true);
}

bool UIViewManager::isTopModal(UIViewController* controller) {
  return !modalStack_.empty() && modalStack_.back().controller.get() == controller;
}

// Gives the content layer when no modal is up, and null when the top controller supplies no view,
// so callers have to test the result.
std::shared_ptr<UIView> UIViewManager::findModalTopView() {
  if (modalStack_.empty()) return contentLayer_;
  std::shared_ptr<UIView> view;
  modalStack_.back().controller->getView(&view);
  return view;
}

void UIViewManager::showHelpOverlay(std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> target = view ? view : findModalTopView();
  if (!target) return;
  UIRect frame;
  modalLayer_->getWindowFrame(&frame);
  // The last argument tells the overlay whether the caller named a view or the top view was filled
  // in.
  helpOverlay_->show(target, frame, view != nullptr);
}

void UIViewManager::hideHelpOverlay() { helpOverlay_->hide(); }

void UIViewManager::setHelpText(const char16_t* text) { helpOverlay_->setHelpText(text); }

bool UIViewManager::showToolTip(const UIPoint& windowPoint) {
  // The tooltip is not updated while the help overlay is shown.
  if (helpOverlay_->isShown()) return false;
  return toolTip_->updateForPointer(windowPoint);
}

void UIViewManager::hideToolTip() { toolTip_->hide(); }
