/*
 * Decides which views get an input event. Key events and pointer up, drag and cancel go to the
 * first responder and its ancestors, while presses, hovers and the remaining types are offered to
 * the view tree, or to the layers above it when a modal is open. A drag session takes precedence
 * over both. What a press hits becomes the first responder, which is how the later drag and up
 * events find their way to the same view.
 */
#include <memory>

#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/view/ui_first_responder_popup_view.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

// One ancestor of the responder chain's target with what its handler answered in the filter pass.
struct ChainLink {
  UIView* view;
  UIEventHandler* handler;
  // Stays at its default for an ancestor without a handler, so the pass back up treats that
  // ancestor as undecided.
  UIEventHandler::Result filtered;
};

// The count is capped at the size of the touch array. An event without touches counts as ended.
bool allTouchesEnded(const UIInputEvent& raw) {
  const int count = raw.pointer.touchCount < UIInputEvent::MAX_TOUCHES ? raw.pointer.touchCount
                                                                         : UIInputEvent::MAX_TOUCHES;
  for (int i = 0; i < count; ++i) {
    if (raw.pointer.touches[i].phase != TP_Ended) return false;
  }
  return true;
}

}  // namespace

// Returns whether the event was consumed and writes the same answer into the raw record. Pointer
// enter and leave return early and leave the record as it was.
bool UIViewManager::dispatchEvent(UIEvent& event) {
  const UIInputEvent* form = event.pointerForm;
  const uint32_t type = form->type;
  bool routed = false;
  switch (type) {
    case UET_PointerUp:
    case UET_PointerDrag:
    case UET_PointerCancel:
    case UET_KeyDown:
    case UET_KeyUp:
    case UET_Character: routed = true; break;
    case UET_UnhandledKeyDown: routed = form->key.keyCode == UIK_Tab; break;
    case UET_PointerLeave:
      if (std::shared_ptr<UIView> hover = hoverView_.lock()) UIView::cancelEvent(hover.get(), form, UIView::CF_Subviews);
      hoverView_.reset();
      return true;
    case UET_PointerEnter: return true;
    default: break;
  }
  // A new press means the old drag is over, so a session still open is closed and the press is
  // dispatched normally.
  if (type == UET_PointerDown) endDragAndDrop(true);

  bool consumed = false;
  if (dragSession_) {
    consumed = dispatchDragAndDrop(event);
  } else if (routed) {
    consumed = dispatchToResponderChain(event);
    if (!consumed) consumed = handleTabKey(*form);
  } else {
    int r = UIView::DR_NotHandled;
    if (modalStack_.empty()) {
      r = rootView_->dispatchEvent(event, true);
      if (r == UIView::DR_Swallowed) {
        event.handlingView.reset();
        // A swallowed event gets a second pass with the flag off. The view found by the first pass
        // is forgotten, or it could be taken for the handler and get the focus.
        r = rootView_->dispatchEvent(event, false);
      }
    } else {
      // Front to back: the top view, the overlay, the popup if it has content, then the last
      // modal. The first answer other than DR_NotHandled ends the search, but anything short of
      // DR_Handled is still offered to the root.
      if (topView_) r = topView_->dispatchEvent(event, true);
      if (r == UIView::DR_NotHandled) r = overlayLayer_->dispatchEvent(event, true);
      if (r == UIView::DR_NotHandled && firstResponderPopup_->getContent()) {
        r = firstResponderPopup_->dispatchEvent(event, true);
      }
      if (r == UIView::DR_NotHandled) {
        std::shared_ptr<UIView> modalView;
        modalStack_.back().controller->getView(&modalView);
        if (modalView) r = modalView->dispatchEvent(event, true);
      }
      if (r != UIView::DR_Handled) {
        event.handlingView.reset();
        r = rootView_->dispatchEvent(event, false);
      }
    }
    consumed = r != UIView::DR_NotHandled;
    if (type == UET_PointerDown) {
      std::shared_ptr<UIView> current = firstResponder_.lock();
      if (event.handlingView != current) {
        // A press that was consumed moves the focus to the view that handled it; one that nobody
        // took clears the focus. If no handling view was recorded, makeFirstResponder changes
        // nothing.
        if (consumed) {
          std::shared_ptr<UIView> handling = event.handlingView;
          makeFirstResponder(handling, form);
        } else {
          resignFirstResponder(current);
        }
      }
    } else if (type == UET_PointerHover) {
      std::shared_ptr<UIView> hover = hoverView_.lock();
      // The view the pointer has just left gets a cancel, so it does not stay in its hover state.
      if (hover && hover != event.handlingView) UIView::cancelEvent(hover.get(), form, UIView::CF_Subviews);
      if (consumed) {
        hoverView_ = event.handlingView;
      } else {
        hoverView_.reset();
      }
    }
  }

  // Kept for makeFirstResponder, which uses it to cancel the gesture if the focus moves away
  // before the gesture ends.
  if (form->isPointer() && !firstResponder_.expired()) lastConsumedTouchEvent_ = *form;
  if (type == UET_PointerUp) {
    std::shared_ptr<UIView> current = firstResponder_.lock();
    if (resignOnPointerUp_ && current && allTouchesEnded(*event.rawEvent)) resignFirstResponder(current);
    if (keyboardShown_ && keyboardAdjustPending_) adjustForKeyboard(true, &keyboardRect_);
  }
  // The record belongs to the window, which reads the byte after the call.
  const_cast<UIInputEvent*>(event.rawEvent)->handled = consumed ? 1 : 0;
  return consumed;
}

// Three steps: the ancestors' handlers see the event from the root down and may stop it, then the
// target gets it, then the ancestors are tried from the nearest up until one consumes it. Without
// a first responder the target is the modal top view.
bool UIViewManager::dispatchToResponderChain(UIEvent& event) {
  std::shared_ptr<UIView> target = firstResponder_.lock();
  if (!target) target = findModalTopView();
  if (!target) return false;
  utils::InlineVector<ChainLink, 16> chain(utils::defaultHeap());
  for (UIView* ancestor = target->getParentView(); ancestor; ancestor = ancestor->getParentView()) {
    chain.push_back({ancestor, ancestor->getEventHandler(), {}});
  }
  bool consumed = false;
  for (size_t i = chain.size(); i-- > 0;) {
    ChainLink& link = chain[i];
    if (!link.handler) continue;
    link.handler->dispatch(&link.filtered, event);
    if (link.filtered.flags & UIEventHandler::RF_DecidesForView) consumed = link.filtered.handled;
    if (link.filtered.flags & UIEventHandler::RF_SkipSubviews) return consumed;
  }
  consumed = target->dispatchEvent(event, false) != UIView::DR_NotHandled;
  for (size_t i = 0; i < chain.size() && !consumed; ++i) {
    ChainLink& link = chain[i];
    if (link.filtered.flags & UIEventHandler::RF_DecidesForView) {
      // This ancestor's handler already answered for its view on the way down, so that answer
      // counts and the view is not asked.
      consumed = link.filtered.handled;
      continue;
    }
    UIEventHandler* handler = link.view->getEventHandler();
    // Detached for the call, because the handler has already seen this event in the filter pass
    // and would otherwise run twice.
    link.view->setEventHandler(nullptr);
    consumed = link.view->dispatchEvent(event, false) != UIView::DR_NotHandled;
    link.view->setEventHandler(handler);
  }
  return consumed;
}
