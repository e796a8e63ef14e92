/*
 * Acts as the root view of a popover panel and asks its controller for a new placement when its
 * size or the scale changes. A size change that placing_ did not announce is put back first.
 * Escape or a dialog cancel dismisses the panel unless its style is modal.
 */
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/popovercontroller.h"

using BaseView = UIPopoverControllerBase::UIPopoverBaseView;

BaseView::UIPopoverBaseView(UIPoint origin, UISize size, UIPopoverControllerBase* owner)
    : UIView(origin, size), owner_(owner) {}

BaseView::~UIPopoverBaseView() = default;

void BaseView::onDraw(UIDrawContext*) { redrawPending_ = false; }

void BaseView::layoutSubviews(const UILayoutChange& change) {
  if (!(change.flags & UILayoutChange::LC_Size)) return;
  // The window stretches the panel; the placement decides its size.
  if (!placing_) setSizeValue(change.oldSize);
  if (owner_) owner_->updatePlacement();
  redrawPending_ = true;
  // Cleared after updatePlacement(), whose own resize may set it again.
  placing_ = false;
  setNeedsDisplay(false);
}

bool BaseView::onEvent(const UIInputEvent* form) {
  const bool cancel = (form->type == UET_UnhandledKeyDown && form->key.keyCode == UIK_Escape) ||
                      form->type == UET_DialogCancel;
  if (cancel && owner_ && !owner_->getStyle().modal) {
    owner_->dismiss(UIPopoverControllerBase::DR_Cancelled);
    return true;
  }
  if (form->type == UET_ScaleChanged && owner_) owner_->updatePlacement();
  return false;
}
