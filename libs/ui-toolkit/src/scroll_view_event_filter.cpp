/*
 * Stands between event dispatch and a scroll view: each press is offered to the owner, may still
 * reach the view under the pointer, and is taken over once the drag turns into a scroll.
 * onPointerDown resets the state, afterDispatch then notes which view handled the press and
 * whether that view keeps the drag, and onPointerDrag relies on both. passThrough_ stays true
 * until the takeover; after it the results carry RF_SkipSubviews.
 */
#include "ui/scroll_view_event_filter.h"

#include "ui/core/event/ui_event.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/scrollview.h"

UIScrollViewEventFilter::UIScrollViewEventFilter(UIScrollView* owner) : owner_(owner) { useRawForm = false; }

UIScrollViewEventFilter::~UIScrollViewEventFilter() = default;

UIEventHandler::Result UIScrollViewEventFilter::onPointerDown(const UIInputEvent* form) {
  tracking_ = owner_->onPointerDown(form);
  passThrough_ = true;
  targetKeepsDrag_ = false;
  return {tracking_, RF_DecidesForView};
}

void UIScrollViewEventFilter::afterDispatch(const UIEvent& e) {
  if (e.pointerForm->type != UET_PointerDown) return;
  UIView* pressed = e.handlingView.get();
  // Held weakly, so onPointerDrag has to lock it: the view may be gone by then.
  pressedView_ = e.handlingView;
  IUIViewManager* manager = UIViewManager::instance();
  targetKeepsDrag_ = pressed && manager && manager->isFirstResponder(pressed);
  if (pressed && pressed != owner_) {
    if (const auto* nested = dynamic_cast<const UIScrollView*>(pressed)) {
      targetKeepsDrag_ = nested->isUserInteractionEnabled() && nested->isEnabled();
    }
  }
}

UIEventHandler::Result UIScrollViewEventFilter::onPointerDrag(const UIInputEvent* form) {
  if (!tracking_ || targetKeepsDrag_) return {};
  owner_->onPointerDrag(form);
  Result result{true, RF_DecidesForView | (passThrough_ ? 0u : RF_SkipSubviews)};
  if (passThrough_ && owner_->shouldBeginScroll()) {
    std::shared_ptr<UIView> pressed = pressedView_.lock();
    if (pressed && pressed.get() != owner_) UIView::cancelEvent(pressed.get(), form, UIView::CF_SkipAncestors);
    pressedView_.reset();
    // cancelling_ makes the owner's onPointerCancel and didResignFirstResponder return early;
    // without it, this takeover could end the very drag it starts.
    owner_->cancelling_ = true;
    UIView::cancelEvent(owner_, form, 0);
    owner_->becomeFirstResponder();
    owner_->cancelling_ = false;
    passThrough_ = false;
    result.flags |= RF_SkipSubviews;
  }
  return result;
}

UIEventHandler::Result UIScrollViewEventFilter::onPointerUp(const UIInputEvent* form) {
  if (!tracking_) return {};
  pressedView_.reset();
  owner_->onPointerUp(form);
  tracking_ = false;
  return {true, RF_DecidesForView | (passThrough_ ? 0u : RF_SkipSubviews)};
}

UIEventHandler::Result UIScrollViewEventFilter::onPointerCancel(const UIInputEvent* form) {
  tracking_ = false;
  owner_->onPointerCancel(form, 0);
  return {};
}
