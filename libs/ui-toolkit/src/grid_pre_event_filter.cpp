#include "ui/grid_pre_event_filter.h"

#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/ui_view.h"
#include "ui/grid.h"

namespace {

UIPoint windowPoint(const UIInputEvent* form) {
  return {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
}

}  // namespace

UIEventHandler::Result UIGridPreEventFilter::onPointerDown(const UIInputEvent* form) {
  // While editing the item views get nothing; the grid takes the press through ordinary dispatch.
  if (grid_->isEditing()) return {false, RF_SkipSubviews};
  tracking_ = grid_->onPointerDown(form);
  if (!tracking_) {
    grid_->selectItem(-1, false);
    return {};
  }
  pressPoint_ = windowPoint(form);
  pressOnItemView_ = false;
  return {true, RF_DecidesForView};
}

void UIGridPreEventFilter::afterDispatch(const UIEvent& e) {
  if (!tracking_ || !e.rawForm || e.rawForm->type != UET_PointerDown) return;
  const UIView* receiver = e.handlingView.get();
  if (receiver && (receiver == grid_ || receiver->getParentView() == grid_->getContentView().get())) {
    pressOnItemView_ = true;
  }
}

UIEventHandler::Result UIGridPreEventFilter::onPointerDrag(const UIInputEvent* form) {
  if (!tracking_) return {};
  const UIPoint p = windowPoint(form);
  const float dx = p.x - pressPoint_.x;
  const float dy = p.y - pressPoint_.y;
  // The mouse has no contact size: any movement of a press on a control inside a pane leaves the
  // sequence to that control.
  constexpr float contact = 0.0f;
  if (dx * dx + dy * dy > 1.8f * contact * contact && !pressOnItemView_) {
    tracking_ = false;
    UIView::cancelEvent(grid_, form, UIView::CF_SkipAncestors);
  } else {
    grid_->onPointerDrag(form);
  }
  return {false, RF_DecidesForView};
}

UIEventHandler::Result UIGridPreEventFilter::onPointerUp(const UIInputEvent* form) {
  if (!tracking_ || form->pointer.touchCount != 1) return {};
  tracking_ = false;
  grid_->onPointerUp(form);
  return {false, RF_DecidesForView};
}

UIEventHandler::Result UIGridPreEventFilter::onPointerCancel(const UIInputEvent* form) {
  if (tracking_) {
    tracking_ = false;
    grid_->onPointerCancel(form, 0);
  }
  return {};
}
