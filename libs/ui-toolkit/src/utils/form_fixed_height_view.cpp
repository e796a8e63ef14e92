/*
 * Reports a fixed content height, whatever the subviews or frame height say.
 */
#include "ui/utils/layouting_forms.h"

void UIFormLayouterFixedHeightView::getContentBounds(UIRect* out) const {
  getFrame(out);
  out->bottom = out->top + height_;
}

bool isViewShownInHierarchy(const UIView* view) { return view->isVisibleInHierarchy(false); }
