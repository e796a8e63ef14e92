#include <memory>
#include <typeinfo>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/view/ui_view.h"

namespace {

// How many subviews, from the first, a view keeps pass marks for.
constexpr size_t MARKED_ENTRIES = 64;

// Moves on whenever a view's dispatch kind may have changed; main thread only.
uint64_t g_dispatchGeneration = 1;

// The types whose position decides whether they reach a view.
bool isPositioned(uint32_t type) { return type == UET_PointerDown || type == UET_PointerHover || type == UET_Wheel; }

// The form's operation on view; true when it handled the form. Hovers, which pass every view
// under the pointer, are tested first. Plain: the view is a UIView itself, whose operations are
// called without the table.
template <bool Plain = false>
__attribute__((always_inline)) inline bool answerForm(UIView* view, const UIInputEvent* form) {
  if (form->type == UET_PointerHover) return Plain ? view->UIView::onPointerHover(form) : view->onPointerHover(form);
  switch (form->type) {
    case UET_PointerDown: return Plain ? view->UIView::onPointerDown(form) : view->onPointerDown(form);
    case UET_PointerUp: Plain ? view->UIView::onPointerUp(form) : view->onPointerUp(form); return true;
    case UET_PointerDrag: Plain ? view->UIView::onPointerDrag(form) : view->onPointerDrag(form); return true;
    case UET_KeyDown: return Plain ? view->UIView::onKeyDown(form) : view->onKeyDown(form);
    case UET_KeyUp: return Plain ? view->UIView::onKeyUp(form) : view->onKeyUp(form);
    case UET_Character: return Plain ? view->UIView::onCharacter(form) : view->onCharacter(form);
    case UET_DragAndDrop: return Plain ? view->UIView::onDragAndDrop(form) : view->onDragAndDrop(form);
    default: return Plain ? view->UIView::onEvent(form) : view->onEvent(form);
  }
}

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

// Inline in dispatchEvent, the way every leaf of a pass ends.
__attribute__((always_inline)) inline int UIView::answerEvent(UIEvent& e, const UIInputEvent* form) {
  if (recognizers_) return answerWithRecognizers(e, form);
  if (answerForm(this, form)) return answered(e, DR_Handled);
  if (userInteraction_ != UI_Swallow) return DR_NotHandled;
  return answerUnhandled(e, form);
}

int UIView::dispatchEvent(UIEvent& e, bool descend) {
  if (hidden_ || !(alpha_.target() > 0.0f) || userInteraction_ == UI_Ignore) return DR_NotHandled;
  if (!enabled_ && !(userInteraction_ & UI_WhileDisabled)) return DR_NotHandled;
  if (eventHandler_ || clipsToBounds_) return dispatchFiltered(e, descend);
  // Most views neither filter nor clip and most have no subviews: the short way, which a pass
  // over a big tree takes.
  if (descend && !subviews_.empty()) {
    const int answer = dispatchToSubviews(e);
    if (answer != DR_NotHandled) return answer;
  }
  if (!(userInteraction_ & UI_Self)) return DR_NotHandled;
  return answerEvent(e, e.getPointerEvent(rawTouchEvents_));
}

uint8_t UIView::findDispatchKind() const {
  if (!subviews_.empty() || eventHandler_ || recognizers_ || &typeid(*this) != &typeid(UIView)) return DK_Other;
  return userInteraction_ == UI_Swallow ? DK_PlainLeaf : DK_InertLeaf;
}

void UIView::forgetDispatchKind() {
  dispatchKind_ = DK_Unknown;
  ++g_dispatchGeneration;
}

void UIView::setUserInteraction(uint8_t mode) {
  if (mode == userInteraction_) return;
  userInteraction_ = mode;
  forgetDispatchKind();
}

int UIView::dispatchToSubviews(UIEvent& e) {
  // Each subview is held for its call, so that a handler that drops its last other reference
  // does not end it while it dispatches. One holder serves the
  // whole walk: taking the next subview lets the previous go (before the next one's call, as a
  // holder per call would), and the count it gives back was raised a call earlier, so its release
  // does not wait on the store that raised it. A leaf that is a UIView itself runs no other code
  // while it answers: it takes no holder, and the list cannot change meanwhile; the one before it
  // is let go with the next holder taken.
  //
  // An inert leaf is passed under a positioned form on its kind alone, and, while the marks that
  // walks left hold (no kind changed anywhere since), on its mark without reading the view or its
  // entry. Any other subview's call may change kinds, after which the marks are not trusted.
  std::shared_ptr<UIView> held;
  // The forms stay while the event travels.
  const UIInputEvent* const forms[2] = {e.getPointerEvent(false), e.getPointerEvent(true)};
  const bool positioned = isPositioned(forms[0]->type) && isPositioned(forms[1]->type);
  const uint64_t generation = g_dispatchGeneration;
  const bool wasMarked = passMarksGeneration_ == generation;
  bool skipping = wasMarked && positioned;
  const uint64_t marks = passMarks_;
  uint64_t found = 0;  // the marks of the entries this walk comes to
  const UISubviewEntry* entries = subviews_.data();
  size_t count = subviews_.size();
  // The marks the walk leaves, stored when they grew: an entry it did not come to stays unmarked,
  // and marks of a walk during which a kind changed carry a generation that has passed.
  const auto keepMarks = [&] {
    if (wasMarked && (found & ~marks) == 0) return;
    passMarks_ = (wasMarked ? marks : 0) | found;
    passMarksGeneration_ = generation;
  };
  for (size_t next = count; next > 0;) {
    size_t i = next - 1;
    if (skipping && i < MARKED_ENTRIES) {
      // The highest entry below next that is not passed.
      const uint64_t pending = ~marks & (next >= 64 ? ~uint64_t{0} : (uint64_t{1} << next) - 1);
      if (pending == 0) break;
      i = 63 - static_cast<size_t>(__builtin_clzll(pending));
    }
    next = i;
    if (i >= count) continue;
    if (entries[i].sort_index < 0) {
      found |= i < MARKED_ENTRIES ? uint64_t{1} << i : 0;
      continue;
    }
    UIView* subview = entries[i].view.get();
    uint8_t kind = subview->dispatchKind_;
    if (kind == DK_Unknown) kind = subview->dispatchKind_ = subview->findDispatchKind();
    if (kind == DK_InertLeaf) {
      found |= i < MARKED_ENTRIES ? uint64_t{1} << i : 0;
      if (positioned) continue;
    }
    int answer;
    if (kind != DK_Other) {
      // Its dispatchEvent, inline.
      if (subview->hidden_ || !(subview->alpha_.target() > 0.0f) || subview->userInteraction_ == UI_Ignore) continue;
      if (!subview->enabled_ && !(subview->userInteraction_ & UI_WhileDisabled)) continue;
      if (!(subview->userInteraction_ & UI_Self)) continue;
      const UIInputEvent* form = forms[subview->rawTouchEvents_];
      if (answerForm<true>(subview, form)) {
        answer = subview->answered(e, DR_Handled);
      } else if (subview->userInteraction_ != UI_Swallow) {
        continue;
      } else {
        answer = subview->answerUnhandled(e, form);
      }
    } else {
      held = entries[i].view;
      answer = held->dispatchEvent(e, true);
      entries = subviews_.data();
      count = subviews_.size();
      skipping = skipping && g_dispatchGeneration == generation;
    }
    if (answer != DR_NotHandled) {
      keepMarks();
      return answer;
    }
  }
  keepMarks();
  return DR_NotHandled;
}

// The handler's owner may have gone during the dispatch (a dialog closed at once by its own key):
// only the handler the view still has is told.
void UIView::afterDispatch(UIEventHandler* handler, const UIEvent& e) const {
  if (handler && handler == eventHandler_) handler->afterDispatch(e);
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
        afterDispatch(handler, e);
        return answer;
      }
    }
  }
  if (selfHandles) {
    result = answerEvent(e, form);
  } else if (result != DR_NotHandled && !e.handlingView) {
    e.handlingView = shared_from_this();
  }
  afterDispatch(handler, e);
  return result;
}

int UIView::answerWithRecognizers(UIEvent& e, const UIInputEvent* form) {
  std::shared_ptr<UIEventRecognizer> chain = recognizers_;
  if (chain->dispatch(e) || answerForm(this, form)) return answered(e, DR_Handled);
  return answerUnhandled(e, form);
}

int UIView::answerUnhandled(UIEvent& e, const UIInputEvent* form) {
  if (userInteraction_ == UI_Swallow && isPositioned(form->type) && positionPasses(form)) {
    return answered(e, DR_Swallowed);
  }
  return DR_NotHandled;
}

int UIView::answered(UIEvent& e, int result) {
  if (!e.handlingView) e.handlingView = shared_from_this();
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
  forgetDispatchKind();
  if (old) old->onAttach(false, this);
  if (handler) handler->onAttach(true, this);
}

void UIView::addGestureRecognizer(std::shared_ptr<UIEventRecognizer> recognizer) {
  if (!recognizer) return;
  forgetDispatchKind();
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
    forgetDispatchKind();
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
  forgetDispatchKind();
}
