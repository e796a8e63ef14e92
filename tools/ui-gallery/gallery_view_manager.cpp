/*
 * Keeps track of which view has the focus and of one drag at a time, telling views when they gain
 * or lose the focus. The instance is registered for exactly the lifetime of this object.
 */
#include "gallery_view_manager.h"

#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

GalleryViewManager::GalleryViewManager(UIGraphicsContext* graphics) : graphics_(graphics) {
  UIViewManager::setInstance(this);
}

GalleryViewManager::~GalleryViewManager() { UIViewManager::setInstance(nullptr); }

// The new view is stored before either callback runs, so both already see it as the first
// responder.
bool GalleryViewManager::becomeFirstResponder(std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> previous = firstResponder_.lock();
  if (previous == view) return true;
  firstResponder_ = view;
  if (previous) previous->didResignFirstResponder(view);
  return view->didBecomeFirstResponder(previous);
}

// A null view releases whichever view holds the focus; a view that does not hold it changes
// nothing.
void GalleryViewManager::resignFirstResponder(std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> current = firstResponder_.lock();
  if (!current || (view && current != view)) return;
  firstResponder_.reset();
  std::shared_ptr<UIView> none;
  current->didResignFirstResponder(none);
}

bool GalleryViewManager::beginDragAndDrop(std::shared_ptr<UIDragAndDropData>& data, const UIInputEvent*) {
  if (!data || !data->sourceView || !data->dragImage) return false;
  UIView* top = data->sourceView.get();
  while (top->getParentView()) top = top->getParentView();
  UIPoint origin;
  // The image goes to the grab point in window coordinates plus the offset: (100, 50) with an
  // offset of (-8, -8) gives (92, 42).
  data->sourceView->convertToWindow(&origin, data->grabPoint);
  data->dragImage->setPosition({origin.x + data->offset.x, origin.y + data->offset.y});
  data->dragImage->setUserInteraction(UIView::UI_Ignore);
  top->addSubview(data->dragImage);
  dragSession_ = data;
  return true;
}

void GalleryViewManager::endDragAndDrop(bool) {
  if (!dragSession_) return;
  if (dragSession_->dragImage) dragSession_->dragImage->removeFromParent(false);
  dragSession_.reset();
}
