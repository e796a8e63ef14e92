/*
 * Keeps a view's bottom edge in place while a keyboard overlap changes its height. Each overlap
 * event adds its delta to the height and takes it off y. adjusting_ marks the view's own resizes,
 * so that layoutSubviews() reacts to outside ones; such a resize during a shift, or removal from
 * the tree, ends the shift through restore().
 */
#include "ui/osk_aware_view.h"

#include "ui/core/event/ui_input_event.h"

UIOskAwareView::UIOskAwareView(UIPoint origin, UISize size) : UIView(origin, size) {}

UIOskAwareView::~UIOskAwareView() = default;

bool UIOskAwareView::onEvent(const UIInputEvent* form) {
  if (form->type != UET_KeyboardOverlap || !enabled_) return UIView::onEvent(form);
  const uint32_t kind = form->keyboardOverlap.mode;
  adjusting_ = true;
  if (!shifted_ && kind != KOM_Begin) {
    adjusting_ = false;
    return true;
  }
  if (kind == KOM_Begin) {
    accumulatedShift_ = 0.0f;
    savedSize_ = *getSize();
  }
  const float d = form->keyboardOverlap.delta;
  accumulatedShift_ += d;
  const UISize size = *getSize();
  const UIPoint position = *getPosition();
  // Height 300 at y 100 with delta 50 becomes 350 at y 50, so the bottom stays at 400.
  setSize({size.width, size.height + d});
  setPosition({position.x, position.y - d});
  shifted_ = kind != KOM_End;
  adjusting_ = false;
  return true;
}

void UIOskAwareView::layoutSubviews(const UILayoutChange& change) {
  if (shifted_ && !adjusting_ && (change.flags & UILayoutChange::LC_Size)) {
    const UISize& now = *getSize();
    // The outside change is carried into the saved size, so restore() undoes the shift alone.
    savedSize_.width += now.width - change.oldSize.width;
    savedSize_.height += now.height - change.oldSize.height;
    restore();
  }
  UIView::layoutSubviews(change);
}

void UIOskAwareView::onHierarchyChanged(int change, UIView*) {
  if (change == HC_Removed && shifted_) restore();
}

void UIOskAwareView::restore() {
  adjusting_ = true;
  setSize(savedSize_);
  const UIPoint position = *getPosition();
  setPosition({position.x, position.y + accumulatedShift_});
  accumulatedShift_ = 0.0f;
  shifted_ = false;
  adjusting_ = false;
}
