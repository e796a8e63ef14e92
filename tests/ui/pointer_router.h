#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/platform/counter.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace uitest {

// Routes mouse records the way the view manager does: a press goes down the tree from the root
// and its taker becomes the first responder; drags, releases and cancels go to the first
// responder, its ancestors' event handlers seeing them first (outermost first, a stop flag ends
// the walk). Times advance 10 ms a record unless given. Main thread; owned by the test.
class PointerRouter {
 public:
  explicit PointerRouter(UIView* root) : root_(root) {}

  static UIInputEvent record(uint32_t type, float x, float y, uint64_t timeMs) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_Mouse;
    UITouchPoint& t = e.pointer.touches[0];
    t.id = 1;
    t.counter = 1;
    t.x = static_cast<int16_t>(x);
    t.y = static_cast<int16_t>(y);
    t.time = sys::msToCounter(timeMs);
    switch (type) {
      case UET_PointerDown: t.phase = TP_Began; break;
      case UET_PointerDrag: t.phase = TP_Moved; break;
      case UET_PointerUp: t.phase = TP_Ended; break;
      case UET_PointerCancel: t.phase = TP_Cancelled; break;
      default: t.phase = TP_Hover; break;
    }
    return e;
  }

  // The handling view of the press, or null.
  UIView* down(float x, float y) {
    root_->updateLayout(false);
    const UIInputEvent raw = record(UET_PointerDown, x, y, next());
    UIEvent e(raw);
    const int r = root_->dispatchEvent(e, true);
    pressed = e.handlingView;
    if (r != UIView::DR_NotHandled && pressed) pressed->becomeFirstResponder();
    return pressed.get();
  }
  bool drag(float x, float y) { return toResponder(UET_PointerDrag, x, y); }
  bool up(float x, float y) { return toResponder(UET_PointerUp, x, y); }
  bool hover(float x, float y) {
    root_->updateLayout(false);
    const UIInputEvent raw = record(UET_PointerHover, x, y, next());
    UIEvent e(raw);
    return root_->dispatchEvent(e, true) != UIView::DR_NotHandled;
  }
  // A drag in steps of at most step pixels along y.
  void dragTo(float x, float fromY, float toY, float step) {
    const float dir = toY > fromY ? 1.0f : -1.0f;
    for (float y = fromY + dir * step; dir > 0 ? y <= toY : y >= toY; y += dir * step) drag(x, y);
  }

  uint64_t timeMs = 0;
  uint64_t stepMs = 10;
  std::shared_ptr<UIView> pressed;

 private:
  uint64_t next() {
    timeMs += stepMs;
    return timeMs;
  }
  bool toResponder(uint32_t type, float x, float y) {
    root_->updateLayout(false);
    IUIViewManager* manager = UIViewManager::instance();
    UIView* target = manager ? manager->getFirstResponder() : nullptr;
    if (!target) return false;
    std::shared_ptr<UIView> keep = target->shared_from_this();
    const UIInputEvent raw = record(type, x, y, next());
    UIEvent e(raw);
    struct Entry {
      UIView* view;
      UIEventHandler::Result result;
    };
    std::vector<Entry> chain;
    for (UIView* a = target->getParentView(); a; a = a->getParentView()) chain.push_back({a, {}});
    bool consumed = false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (UIEventHandler* handler = it->view->getEventHandler()) {
        handler->dispatch(&it->result, e);
        if (it->result.flags & UIEventHandler::RF_DecidesForView) consumed = it->result.handled;
        if (it->result.flags & UIEventHandler::RF_SkipSubviews) return consumed;
      }
    }
    consumed = target->dispatchEvent(e, false) != UIView::DR_NotHandled;
    for (Entry& entry : chain) {
      if (consumed) break;
      if (entry.result.flags & UIEventHandler::RF_DecidesForView) {
        consumed = entry.result.handled;
        continue;
      }
      UIEventHandler* handler = entry.view->getEventHandler();
      entry.view->setEventHandler(nullptr);
      consumed = entry.view->dispatchEvent(e, false) != UIView::DR_NotHandled;
      entry.view->setEventHandler(handler);
    }
    return consumed;
  }

  UIView* root_;
};

}  // namespace uitest
