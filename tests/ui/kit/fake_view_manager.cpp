#include "kit/fake_view_manager.h"

#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace uitest {

FakeViewManager::FakeViewManager() { UIViewManager::setInstance(this); }

FakeViewManager::~FakeViewManager() { UIViewManager::setInstance(nullptr); }

bool FakeViewManager::becomeFirstResponder(std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> previous = firstResponder_.lock();
  firstResponder_ = view;
  return view->didBecomeFirstResponder(previous);
}

void FakeViewManager::resignFirstResponder(std::shared_ptr<UIView>& view) {
  resigned.push_back(view.get());
  if (view && firstResponder_.lock() == view) firstResponder_.reset();
}

bool FakeViewManager::isFirstResponder(UIView* view) { return view && firstResponder_.lock().get() == view; }

}  // namespace uitest
