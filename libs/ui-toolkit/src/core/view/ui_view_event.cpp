#include <memory>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/view/ui_view.h"

namespace {

// The types whose position decides whether they reach a view.
bool isPositioned(uint32_t type) { return type == UET_PointerDown || type == UET_PointerHover || type == UET_Wheel; }

}  // namespace

bool UIView::positionPasses(const UIInputEvent* form) const {
  if (!isPositioned(form->type)) return true;
  int16_t positions[1][2];
  if (getTouchPositions(*form, positions, 1) == 0) return false;
  UIPoint local;
  convertFromWindow(&local, {static_cast<float>(positions[0][0]), static_cast<float>(positions[0][1])});
  const UISize& size = size_.target();
  return local.x >= 0.0f && local.x <= size.width && local.y >= 0.0f && local.y <= size.height;
}

int UIView::dispatchEvent(UIEvent& e, bool descend) {
  if (hidden_ || !(alpha_.target() > 0.0f) || userInteraction_ == UI_Ignore) return DR_NotHandled;
  if (!enabled_ && !(userInteraction_ & UI_WhileDisabled)) return DR_NotHandled;
  // The caller holds this view for the call (a parent holds each subview it passes the event
  // to), so a handler that drops the last other reference does not end it here. Taking a
  // reference per view would cost an atomic exchange for every view a hover passes.
  if (eventHandler_ || clipsToBounds_) return dispatchFiltered(e, descend);
  // Most views neither filter nor clip: the short way, which a pass over a big tree takes.
  if (descend) {
    for (size_t i = subviews_.size(); i-- > 0;) {
      if (i >= subviews_.size() || subviews_[i].sort_index < 0) continue;
      std::shared_ptr<UIView> subview = subviews_[i].view;
      const int answer = subview->dispatchEvent(e, true);
      if (answer != DR_NotHandled) return answer;
    }
  }
  if (!(userInteraction_ & UI_Self)) return DR_NotHandled;
  return answerEvent(e, e.getPointerEvent(rawTouchEvents_));
}

int UIView::dispatchFiltered(UIEvent& e, bool descend) {
  const UIInputEvent* form = e.getPointerEvent(rawTouchEvents_);
  bool selfHandles = (userInteraction_ & UI_Self) != 0;
  int result = DR_NotHandled;
  bool intoSubviews = descend;
  UIEventHandler* handler = eventHandler_;
  if (handler) {
    UIEventHandler::Result r;
    handler->dispatch(&r, e);
    if (r.flags & UIEventHandler::RF_SkipSubviews) intoSubviews = false;
    if (r.flags & UIEventHandler::RF_DecidesForView) {
      selfHandles = false;
      result = r.handled ? DR_Handled : DR_NotHandled;
    }
  }
  if (intoSubviews && (!clipsToBounds_ || positionPasses(form))) {
    for (size_t i = subviews_.size(); i-- > 0;) {
      if (i >= subviews_.size() || subviews_[i].sort_index < 0) continue;
      std::shared_ptr<UIView> subview = subviews_[i].view;
      const int answer = subview->dispatchEvent(e, true);
      if (answer != DR_NotHandled) {
        if (handler) handler->afterDispatch(e);
        return answer;
      }
    }
  }
  if (selfHandles) {
    result = answerEvent(e, form);
  } else if (result != DR_NotHandled && !e.handlingView) {
    e.handlingView = shared_from_this();
  }
  if (handler) handler->afterDispatch(e);
  return result;
}

int UIView::answerEvent(UIEvent& e, const UIInputEvent* form) {
  bool handled = false;
  if (recognizers_) {
    std::shared_ptr<UIEventRecognizer> chain = recognizers_;
    handled = chain->dispatch(e);
  }
  if (!handled) {
    switch (form->type) {
      case UET_PointerDown: handled = onPointerDown(form); break;
      case UET_PointerUp: onPointerUp(form); handled = true; break;
      case UET_PointerDrag: onPointerDrag(form); handled = true; break;
      case UET_PointerHover: handled = onPointerHover(form); break;
      case UET_KeyDown: handled = onKeyDown(form); break;
      case UET_KeyUp: handled = onKeyUp(form); break;
      case UET_Character: handled = onCharacter(form); break;
      case UET_DragAndDrop: handled = onDragAndDrop(form); break;
      default: handled = onEvent(form); break;
    }
  }
  int result = DR_NotHandled;
  if (handled) {
    result = DR_Handled;
  } else if (userInteraction_ == UI_Swallow && isPositioned(form->type) && positionPasses(form)) {
    result = DR_Swallowed;
  }
  if (result != DR_NotHandled && !e.handlingView) e.handlingView = shared_from_this();
  return result;
}

bool UIView::handleSystemEvent(const UIInputEvent* evt) {
  FATAL_ASSERT(evt->type >= UET_InputDeviceChanged);
  if (evt->type == UET_ScaleChanged || evt->type == UET_WindowGoingAway) {
    releaseCachedResources(false);
    setNeedsDisplay(false);
  }
  return onEvent(evt);
}

void UIView::cancelEvent(UIView* view, const UIInputEvent* form, uint32_t flags) {
  if (!(flags & CF_SkipAncestors)) {
    for (UIView* ancestor = view->parent_; ancestor; ancestor = ancestor->parent_) {
      if (ancestor->eventHandler_) ancestor->eventHandler_->onPointerCancel(form);
    }
  }
  if (flags & CF_Subviews) {
    for (size_t i = 0; i < view->subviews_.size(); ++i) {
      if (view->subviews_[i].sort_index < 0) continue;
      std::shared_ptr<UIView> subview = view->subviews_[i].view;
      cancelEvent(subview.get(), form, flags | CF_SkipAncestors);
    }
  }
  view->onPointerCancel(form, flags);
}

bool UIView::isTouchInside(const UIInputEvent& form, UIPoint* local, int touchIndex) const {
  if (hidden_ || !(alpha_.target() > 0.0f)) return false;
  if (touchIndex < 0 || touchIndex >= UIInputEvent::MAX_TOUCHES) return false;
  const UITouchPoint& touch = form.pointer.touches[touchIndex];
  UIPoint point;
  convertFromWindow(&point, {static_cast<float>(touch.x), static_cast<float>(touch.y)});
  if (local) *local = point;
  const UISize& size = size_.target();
  return point.x >= 0.0f && point.x <= size.width && point.y >= 0.0f && point.y <= size.height;
}

bool UIView::convertEventToLocal(const UIInputEvent& event, UIInputEvent* out) const {
  return convertEventToView(event, this, out);
}

bool UIView::onDragAndDrop(const UIInputEvent* form) {
  if (!dropHandler_) return false;
  UIRect frame;
  getWindowFrame(&frame);
  const UIPoint& p = form->dragAndDrop.position;
  return p.x >= frame.left && p.x <= frame.right && p.y >= frame.top && p.y <= frame.bottom;
}

void UIView::setEventHandler(UIEventHandler* handler) {
  if (handler == eventHandler_) return;
  UIEventHandler* old = eventHandler_;
  eventHandler_ = handler;
  if (old) old->onAttach(false, this);
  if (handler) handler->onAttach(true, this);
}

void UIView::addGestureRecognizer(std::shared_ptr<UIEventRecognizer> recognizer) {
  if (!recognizer) return;
  if (!recognizers_) {
    recognizers_ = std::move(recognizer);
    recognizers_->setTargetViewChain(this, true);
  } else {
    recognizers_->append(std::move(recognizer));
  }
}

void UIView::removeGestureRecognizer(std::shared_ptr<UIEventRecognizer>& recognizer) {
  if (!recognizers_ || !recognizer) return;
  if (recognizers_ == recognizer) {
    std::shared_ptr<UIEventRecognizer> head = recognizers_;
    recognizers_ = head->getNextRecognizer();
    head->setTargetViewChain(nullptr, false);
    head->nextRecognizer_.reset();
    return;
  }
  recognizers_->remove(recognizer);
}

void UIView::removeAllGestureRecognizers() {
  if (!recognizers_) return;
  recognizers_->detach();
  recognizers_.reset();
}
