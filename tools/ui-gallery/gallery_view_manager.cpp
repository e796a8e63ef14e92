#include "gallery_view_manager.h"

#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

GalleryViewManager::GalleryViewManager(UIGraphicsContext* graphics) : graphics_(graphics) {
  UIViewManager::setInstance(this);
}

GalleryViewManager::~GalleryViewManager() { UIViewManager::setInstance(nullptr); }

bool GalleryViewManager::becomeFirstResponder(std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> previous = firstResponder_.lock();
  if (previous == view) return true;
  firstResponder_ = view;
  if (previous) previous->didResignFirstResponder(view);
  return view->didBecomeFirstResponder(previous);
}

void GalleryViewManager::resignFirstResponder(std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> current = firstResponder_.lock();
  if (!current || (view && current != view)) return;
  firstResponder_.reset();
  std::shared_ptr<UIView> none;
  current->didResignFirstResponder(none);
}
