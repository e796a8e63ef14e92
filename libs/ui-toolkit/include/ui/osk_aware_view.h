#pragma once

#include "ui/core/view/ui_view.h"

// A view whose top edge stays in place and whose bottom rises above the touch keyboard while the
// view manager lifts the content (event type 22). Main thread only.
class UIOskAwareView : public UIView {
 public:
  UIOskAwareView(UIPoint origin, UISize size);
  ~UIOskAwareView() override;

  void layoutSubviews(const UILayoutChange& change) override;
  void onHierarchyChanged(int change, UIView* view) override;
  bool onEvent(const UIInputEvent* form) override;

  void setOskAware(bool enabled) { enabled_ = enabled; }
  bool isShifted() const { return shifted_; }
  float getAccumulatedShift() const { return accumulatedShift_; }

 private:
  void restore();

  bool shifted_ = false;
  bool adjusting_ = false;
  float accumulatedShift_ = 0.0f;
  UISize savedSize_;
  bool enabled_ = true;
};
