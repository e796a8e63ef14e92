/*
 * Links recognizers into a chain that shares one target view, and passes pointer events along it.
 * append, remove and detach keep targetView_ equal along the chain, and setTargetView tells each
 * link of a change. A recognizer reports its success through recognize.
 */
#include "ui/core/event/ui_event_recognizer.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/view/ui_view.h"

// Walks to the last link and hangs next there, so next must not be null. Links that next brings
// along get the target view too.
void UIEventRecognizer::append(std::shared_ptr<UIEventRecognizer> next) {
  FATAL_ASSERT(next.get() != this);
  if (nextRecognizer_) {
    nextRecognizer_->append(std::move(next));
    return;
  }
  nextRecognizer_ = std::move(next);
  if (nextRecognizer_->targetView_ != targetView_) nextRecognizer_->setTargetViewChain(targetView_, true);
}

// Searches behind this link only, so the head cannot remove itself; a recognizer not found changes
// nothing.
void UIEventRecognizer::remove(std::shared_ptr<UIEventRecognizer>& next) {
  FATAL_ASSERT(next.get() != this);
  for (UIEventRecognizer* link = this; link->nextRecognizer_; link = link->nextRecognizer_.get()) {
    if (link->nextRecognizer_ != next) continue;
    // Holds its own reference, because relinking below may drop the chain's last one.
    std::shared_ptr<UIEventRecognizer> removed = link->nextRecognizer_;
    removed->targetView_ = nullptr;
    removed->setTargetView(nullptr);
    link->nextRecognizer_ = removed->nextRecognizer_;
    if (link->nextRecognizer_) FATAL_ASSERT(link->nextRecognizer_->targetView_ == targetView_);
    removed->nextRecognizer_.reset();
    return;
  }
}

void UIEventRecognizer::detach() {
  // Each successor is held before its link is cut; otherwise the rest of the chain could be
  // destroyed before it is told about the lost view.
  std::shared_ptr<UIEventRecognizer> next = nextRecognizer_;
  if (targetView_) {
    targetView_ = nullptr;
    setTargetView(nullptr);
  }
  nextRecognizer_.reset();
  while (next) {
    std::shared_ptr<UIEventRecognizer> after = next->nextRecognizer_;
    if (next->targetView_) {
      next->targetView_ = nullptr;
      next->setTargetView(nullptr);
    }
    next->nextRecognizer_.reset();
    next = std::move(after);
  }
}

void UIEventRecognizer::setTargetViewChain(UIView* view, bool wholeChain) {
  targetView_ = view;
  setTargetView(view);
  if (!wholeChain) return;
  // Stops at the first link that already has the view, relying on those behind it to have it as
  // well.
  for (UIEventRecognizer* link = nextRecognizer_.get(); link && link->targetView_ != view;
       link = link->nextRecognizer_.get()) {
    link->targetView_ = view;
    link->setTargetView(view);
  }
}

bool UIEventRecognizer::dispatch(const UIEvent& e) {
  const UIInputEvent* form = e.rawForm;
  bool handled = false;
  // A recognizer may unlink links of the chain while it runs, itself included: the link called
  // is held, and its successor is read after the call, so that a link taken out is not called.
  std::shared_ptr<UIEventRecognizer> hold;
  for (UIEventRecognizer* link = this; link;) {
    bool answer = false;
    switch (form->type) {
      case UET_PointerDown: answer = link->onPointerDown(form); break;
      case UET_PointerUp: answer = link->onPointerUp(form); break;
      case UET_PointerDrag: answer = link->onPointerDrag(form); break;
      default: break;
    }
    // Disabled links are called too, but their answer does not count; a handled event still goes
    // on to the remaining links.
    if (answer && link->enabled) handled = true;
    std::shared_ptr<UIEventRecognizer> next = link->nextRecognizer_;
    hold = std::move(next);
    link = hold.get();
  }
  return handled;
}

void UIEventRecognizer::recognize(const UIInputEvent* form, UIPoint at) {
  // Set first, so that the callbacks below can read it.
  location = at;
  if (cancelsTargetEvents && targetView_) UIView::cancelEvent(targetView_, form, 0);
  if (stateCallback) stateCallback(this, true);
  if (action) action(this, form);
}
