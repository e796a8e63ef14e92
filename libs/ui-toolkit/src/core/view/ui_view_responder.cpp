#include "foundation/platform/fatal_assert.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

bool UIView::becomeFirstResponder() {
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return false;
  std::shared_ptr<UIView> self = shared_from_this();
  return manager->becomeFirstResponder(self);
}

void UIView::resignFirstResponder() {
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return;
  std::shared_ptr<UIView> self = shared_from_this();
  manager->resignFirstResponder(self);
}

bool UIView::isFirstResponder() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager && manager->isFirstResponder(this);
}

bool UIView::setNextFirstResponder(std::shared_ptr<UIView>& view) {
  FATAL_ASSERT(view);
  FATAL_ASSERT_MSG(view->hasPreviousResponder_ == false ||
                       (nextFirstResponder_.lock() == view || view == shared_from_this()),
                   "Invalid responder chain. Remove view from current chain before adding to new!");
  nextFirstResponder_ = view;
  view->hasPreviousResponder_ = true;
  return true;
}

void UIView::resetNextFirstResponder() { nextFirstResponder_ = weak_from_this(); }

void UIView::getNextFirstResponder(std::shared_ptr<UIView>* out) const {
  std::shared_ptr<UIView> next = nextFirstResponder_.lock();
  if (next.get() == this) next.reset();
  *out = next;
}

bool UIView::hasNextFirstResponder() const {
  return !hasPreviousResponder_ && !nextFirstResponder_.expired();
}

// Every member of a chain keeps the focus, however it came: by Tab from the previous link, by a
// click, or asked for with nothing focused (a ring has no head to start from). A view outside any
// chain keeps it only when it heads one of its own.
bool UIView::didBecomeFirstResponder(std::shared_ptr<UIView>&) {
  if (hidden_ || !(alpha_.target() > 0.0f)) return false;
  if (!hasPreviousResponder_ && nextFirstResponder_.expired()) return false;
  for (UIView* ancestor = parent_; ancestor; ancestor = ancestor->parent_) ancestor->scrollToVisible(this);
  return true;
}
