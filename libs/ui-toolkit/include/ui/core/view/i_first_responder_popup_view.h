#pragma once

#include "ui/core/ui_point.h"
#include "ui/core/view/ui_view.h"

// Content that the view manager shows in a callout next to its owner while the owner is the
// first responder. Main thread only.
class IFirstResponderPopupView : public UIView {
 public:
  using UIView::UIView;
  // The anchor in the owner's coordinates.
  virtual UIPoint getPopupAnchor() = 0;
};
