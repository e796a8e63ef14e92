/*
 * Lets a press near the gap between two panes resize them, while a press that hardly moves can
 * still reach the child view or click pane buttons. onPointerDown picks the splitter and the pane
 * at the pointer, onPointerDrag resizes once the pointer has travelled far enough, and onPointerUp
 * settles taps. afterDispatch notes which view took the press, so that a later drag can cancel it
 * there. A gesture is live while splitterIndex_ or paneIndex_ is not negative.
 */
#include "ui/split_view_event_filter.h"

#include <algorithm>
#include <cmath>

#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/split_view.h"

float UISplitViewEventFilter::along(const UIInputEvent* form) const {
  UIPoint p;
  owner_->convertFromWindow(&p, {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)});
  return owner_->getOrientation() == UISplitView::O_SideBySide ? p.x : p.y;
}

UIEventHandler::Result UISplitViewEventFilter::onPointerDown(const UIInputEvent* form) {
  splitterIndex_ = -1;
  paneIndex_ = -1;
  otherButtons_ = false;
  direction_ = 1.0f;
  pressedChild_.reset();
  if (!owner_->isUserInteractionEnabled() || !owner_->isTouchInside(*form, nullptr, 0)) return {};
  const std::vector<UISplitView::Pane>& panes = owner_->getPanes();
  const float s = owner_->getSpacing();
  const float pointer = along(form);
  int32_t found = -1;
  float offset = 0.0f;
  for (size_t i = 0; i + 1 < panes.size() && found < 0; ++i) {
    const UISplitView::Pane& p = panes[i];
    if (offset < pointer) paneIndex_ = static_cast<int32_t>(i);
    // A hidden pane takes up no room, so offset stays where it is and no splitter is looked for
    // behind it.
    if (!UISplitView::isVisible(p)) continue;
    const float end = offset + p.currentSize;
    // The hit zone is centred on the middle of the gap: with a first pane of 200 and a spacing of
    // 10 the centre is 205. kMinimumHitDistance keeps a narrow gap easy to grab.
    if (std::fabs(end + s / 2.0f - pointer) < std::max(s, kMinimumHitDistance)) found = static_cast<int32_t>(i);
    offset = end + s;
  }
  if (found >= 0 && paneIndex_ >= 0) {
    const uint32_t kind = panes[static_cast<size_t>(paneIndex_)].buttonKind;
    if (kind == 0 || kind == 1) {
      int32_t withButtons = 0;
      for (int32_t i = 0; i <= found; ++i) withButtons += panes[static_cast<size_t>(i)].buttonKind == 1 ? 1 : 0;
      // A pane of kind 1 has already counted itself, so it takes a count of two to prove that
      // another such pane exists; for kind 0 one is enough.
      if (withButtons < (kind == 0 ? 1 : 2)) {
        paneIndex_ = -1;
      } else {
        otherButtons_ = true;
      }
    }
  }
  if (found >= 0) {
    bool elasticAfter = false;
    for (size_t i = static_cast<size_t>(found) + 1; i < panes.size(); ++i) elasticAfter |= UISplitView::isElastic(panes[i]);
    // Without an elastic pane after the splitter the drag sizes the pane after it.
    if (elasticAfter) {
      splitterIndex_ = found;
    } else {
      // The pane after the splitter grows when the pointer moves back, hence the negative
      // direction: a delta of -15 adds 15 to its size.
      splitterIndex_ = found + 1;
      direction_ = -1.0f;
    }
  }
  if (splitterIndex_ < 0 && paneIndex_ < 0) return {};
  forwarding_ = true;
  const float p = along(form);
  lastPosition_ = {p, p};
  return {true, 0};
}

UIEventHandler::Result UISplitViewEventFilter::onPointerDrag(const UIInputEvent* form) {
  if (splitterIndex_ < 0 && paneIndex_ < 0) return {};
  const float position = along(form);
  const float delta = position - lastPosition_.x;
  if (forwarding_) {
    // lastPosition_ stays at the press point while the move is short, so the first resize covers
    // the whole distance travelled.
    if (std::fabs(delta) <= kForwardDistance) return {};
    forwarding_ = false;
    if (std::shared_ptr<UIView> child = pressedChild_.lock()) UIView::cancelEvent(child.get(), form, UIView::CF_SkipAncestors);
  }
  std::vector<UISplitView::Pane>& panes = owner_->panes();
  if (splitterIndex_ >= 0 && static_cast<size_t>(splitterIndex_) < panes.size()) {
    UISplitView::Pane& p = panes[static_cast<size_t>(splitterIndex_)];
    const float minSize = p.constraint.minSize;
    const float maxSize = p.constraint.maxSize;
    const float current = UISplitView::isVisible(p) ? p.currentSize : 0.0f;
    float size = delta * direction_ + current;
    // A move past a limit stops at the limit; the pointer beyond it moves the splitter again once
    // it is back there.
    bool clamped = false;
    if (size > maxSize && current <= maxSize) {
      size = maxSize;
      clamped = true;
    } else if (size > 0.0f && size < minSize && current >= minSize) {
      // The stop applies to sizes still above 0. With a minimum of 100, a pane of 120 moved by -30
      // stops at 100, while -120 gives 0 and takes the collapse branch below.
      size = minSize;
      clamped = true;
    }
    const bool within = size >= minSize && size <= maxSize;
    // A pane outside its limits may still move towards them: a hidden one counts as 0, so with a
    // minimum of 100 a size of 30 is accepted.
    const bool towards = (current < minSize && size > current) || (current > maxSize && size < current);
    if ((within || towards || size <= 0.0f) && size != p.requestedSize) {
      if (size > 0.0f) {
        p.hidden = false;
        p.currentSize = size;
        p.requestedSize = minSize == maxSize && maxSize == size ? -1.0f : size;
      } else {
        p.requestedSize = 0.0f;
      }
      owner_->setNeedsLayout(false);
      // After a clamp only the used part of the move is taken up. A pane of 280 dragged by 50
      // against a maximum of 300 advances the reference by 20, and the pointer must come back over
      // the other 30 before the pane shrinks.
      lastPosition_.x = clamped ? lastPosition_.x + (size - current) * direction_ : position;
    }
  }
  paneIndex_ = -1;
  return {true, RF_DecidesForView | RF_SkipSubviews};
}

UIEventHandler::Result UISplitViewEventFilter::onPointerUp(const UIInputEvent* form) {
  if (splitterIndex_ < 0 && paneIndex_ < 0) return {};
  Result result{true, RF_DecidesForView | RF_SkipSubviews};
  if (forwarding_) {
    // A tap that clicked no pane button stays the child's.
    bool clicked = false;
    const std::vector<UISplitView::Pane>& panes = owner_->getPanes();
    const UIEvent event(*form);
    for (size_t i = 0; i < panes.size(); ++i) {
      std::shared_ptr<UIButton> button = panes[i].button.lock();
      if (!button || !button->onClick) continue;
      const bool underPointer = static_cast<int32_t>(i) == paneIndex_;
      if ((underPointer && panes[i].buttonKind == 2 && UISplitView::isVisible(panes[i])) || (!underPointer && otherButtons_)) {
        button->onClick(button.get(), event);
        clicked = true;
      }
    }
    forwarding_ = false;
    if (!clicked) result = {};
  }
  splitterIndex_ = -1;
  paneIndex_ = -1;
  pressedChild_.reset();
  return result;
}

UIEventHandler::Result UISplitViewEventFilter::onPointerCancel(const UIInputEvent*) {
  // forwarding_ and pressedChild_ may keep old values, because drag and release return early while
  // both indices are negative and the next accepted press sets them afresh.
  splitterIndex_ = -1;
  paneIndex_ = -1;
  return {};
}

void UISplitViewEventFilter::afterDispatch(const UIEvent& e) {
  if (!e.rawForm || e.rawForm->type != UET_PointerDown || !e.handlingView) return;
  if (splitterIndex_ >= 0 || paneIndex_ >= 0) pressedChild_ = e.handlingView;
  for (const UISplitView::Pane& p : owner_->getPanes()) {
    std::shared_ptr<UIButton> button = p.button.lock();
    // The button took this press itself, so its pane no longer counts as the one under the pointer
    // and the kind 2 case in onPointerUp does not click it again.
    if (button && button.get() == e.handlingView.get() && button->isVisible()) paneIndex_ = -1;
  }
}
