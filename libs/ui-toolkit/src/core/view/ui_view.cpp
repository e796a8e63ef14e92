/*
 * Keeps the tree of views and the look that the display pass reads from each. A parent holds its
 * subviews by shared pointer in subviews_, while a child has a bare parent_ pointer, so attaching
 * and detaching must keep the two in step. A live entry's sort_index is its place from back to
 * front; removal sets it to -1 but leaves the entry in the list, so code walking the list has to
 * allow for dead ones. Structural changes notify the moved subtree and mark layout dirty. The
 * border and shadow setters share borderWidths_ and shadowColor_, where the last call wins.
 */
#include "ui/core/view/ui_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/view/i_ui_view_hierarchy_listener.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

IUIViewManager* g_viewManager = nullptr;  // main thread only

bool anyAbove(const float values[4]) {
  return values[0] > 0.0f || values[1] > 0.0f || values[2] > 0.0f || values[3] > 0.0f;
}

}  // namespace

void UIViewManager::setInstance(IUIViewManager* manager) { g_viewManager = manager; }

IUIViewManager* UIViewManager::instance() { return g_viewManager; }

UIView::UIView(UIPoint origin, UISize size) : position_(origin), size_(size) {}

// Subviews may outlive this view through other shared pointers, so their bare parent_ pointers are
// cleared. Dead entries are passed over, as such a view may have another parent by now.
UIView::~UIView() {
  if (recognizers_) {
    recognizers_->detach();
    recognizers_.reset();
  }
  for (UISubviewEntry& entry : subviews_) {
    if (entry.sort_index >= 0) entry.view->parent_ = nullptr;
  }
}

// Finds live entries only. The result points into subviews_, so it must not be used after an entry
// has been added.
UISubviewEntry* UIView::findEntry(const UIView* view) {
  for (UISubviewEntry& entry : subviews_) {
    if (entry.sort_index >= 0 && entry.view.get() == view) return &entry;
  }
  return nullptr;
}

void UIView::notifyHierarchy(UIView* view, int change, UIView* argument, bool resign) {
  view->onHierarchyChanged(change, argument);
  if (resign) {
    if (IUIViewManager* manager = UIViewManager::instance()) {
      std::shared_ptr<UIView> self = view->shared_from_this();
      manager->resignFirstResponder(self);
    }
  }
  // The callbacks may change the list, so it is walked by index with its size read again each
  // time, and the copied pointer keeps the subview alive during its own call.
  for (size_t i = 0; i < view->subviews_.size(); ++i) {
    if (view->subviews_[i].sort_index < 0) continue;
    std::shared_ptr<UIView> subview = view->subviews_[i].view;
    notifyHierarchy(subview.get(), change, argument, resign);
  }
}

void UIView::addSubview(std::shared_ptr<UIView> view) {
  if (!view || view.get() == this || view->parent_ == this) return;
  // An ancestor of this view taken in would close a cycle in the tree.
  for (const UIView* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
    if (ancestor == view.get()) return;
  }
  // A view that moves is taken out of its old parent first, so it never has live entries in two
  // lists. The by-value pointer keeps it alive in between.
  const bool hadParent = view->parent_ != nullptr;
  if (hadParent) view->parent_->removeSubview(view, false);
  view->parent_ = this;
  // Starting at -1 gives the first subview index 0; dead entries, also -1, don't count.
  int32_t top = -1;
  for (const UISubviewEntry& entry : subviews_) top = std::max(top, entry.sort_index);
  subviews_.push_back({top + 1, view});
  forgetDispatchKind();
  forgetEntries();
  if (hierarchyListener_) hierarchyListener_->subviewAdded(view.get());
  notifyHierarchy(view.get(), HC_Added, this, false);
  markLayoutDirty(view.get(), UILayoutChange::LC_Position, false);
  // markNeedsDisplay doesn't climb past a view that is already marked. A mark left from before
  // would therefore keep the new ancestors from hearing of the redraw, so it is reset to IRM_None
  // before the view is marked again.
  if (!hadParent) {
    view->needsImmediateRedraw_ = IRM_None;
    view->setNeedsDisplay(true);
  } else if (view->needsImmediateRedraw_ != IRM_None) {
    view->needsImmediateRedraw_ = IRM_None;
    view->setNeedsDisplay(false);
  }
}

bool UIView::removeSubview(std::shared_ptr<UIView>& view, bool) {
  UISubviewEntry* current = findEntry(view.get());
  if (!current) return false;
  const int32_t index = current->sort_index;
  // Closes the gap: removing index 1 from 0, 1, 2, 3 leaves 0, -1, 1, 2. The removed entry is
  // lowered here as well, then overwritten with -1.
  for (UISubviewEntry& entry : subviews_) {
    if (entry.sort_index >= index) --entry.sort_index;
  }
  current->sort_index = -1;
  forgetEntries();
  FATAL_ASSERT(current->view->parent_ == this);
  needsLayout_ = true;
  needsLayoutSubviews_ = true;
  markLayoutDirty(this, 0, false);
  // Held by its own pointer from here on, since the listener and the callbacks may change
  // subviews_ and leave current dangling.
  std::shared_ptr<UIView> removed = current->view;
  if (hierarchyListener_) hierarchyListener_->subviewRemoved(removed.get());
  notifyHierarchy(removed.get(), HC_Removed, removed.get(), true);
  // Cleared after the notifications, so the callbacks can still reach the old parent.
  removed->parent_ = nullptr;
  // The removed view's pixels were part of this view's surface.
  if (isDisplayCache() && removed->isDisplayCache() && !(removed->drawFlags_ & DRF_OwnLayer) &&
      needsImmediateRedraw_ != IRM_Self)
    setNeedsDisplay(false);
  return true;
}

bool UIView::removeFromParent(bool releaseResources) {
  if (!parent_) return false;
  std::shared_ptr<UIView> self = shared_from_this();
  const bool removed = parent_->removeSubview(self, releaseResources);
  // Comes after the removal, so the callbacks run while the view still has its resources.
  if (removed && releaseResources) releaseCachedResources(true);
  return removed;
}

void UIView::removeAllSubviews(bool recursive) {
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].sort_index < 0) continue;
    std::shared_ptr<UIView> subview = subviews_[i].view;
    if (recursive) subview->removeAllSubviews(true);
    if (removeSubview(subview, true)) {
      subview->releaseCachedResources(true);
      // Looked up again by index, as callbacks during the removal may have moved the list in
      // memory.
      const UISubviewEntry* it = &subviews_[i];
      FATAL_ASSERT(it->sort_index == -1);
    }
  }
}

void UIView::reorderedBy(UIView* view, int delta) {
  forgetEntries();
  onSubviewOrderChanged(view, delta);
  needsLayout_ = true;
  needsLayoutSubviews_ = true;
  markLayoutDirty(this, 0, false);
}

void UIView::bringToFront() {
  if (!parent_) return;
  UISubviewEntry* current = parent_->findEntry(this);
  FATAL_ASSERT(current && current->sort_index >= 0);
  int32_t top = current->sort_index;
  for (const UISubviewEntry& entry : parent_->subviews_) top = std::max(top, entry.sort_index);
  const int32_t old = current->sort_index;
  if (top == old) return;
  // With indices 0 to 3, bringing 1 to the front lowers 2 and 3 to 1 and 2, and the view takes 3:
  // a delta of 2.
  for (UISubviewEntry& entry : parent_->subviews_) {
    if (entry.sort_index > old) --entry.sort_index;
  }
  current->sort_index = top;
  parent_->reorderedBy(this, top - old);
}

void UIView::sendToBack() {
  if (!parent_) return;
  UISubviewEntry* current = parent_->findEntry(this);
  FATAL_ASSERT(current && current->sort_index >= 0);
  const int32_t old = current->sort_index;
  if (old == 0) return;
  // The test for >= 0 matters here: a dead entry's -1 is below old too, and raising it to 0 would
  // bring the removed view back to life.
  for (UISubviewEntry& entry : parent_->subviews_) {
    if (entry.sort_index >= 0 && entry.sort_index < old) ++entry.sort_index;
  }
  current->sort_index = 0;
  parent_->reorderedBy(this, -old);
}

void UIView::moveAbove(std::shared_ptr<UIView>& sibling) {
  if (parent_) parent_->moveSubviewAbove(this, sibling.get());
}

bool UIView::moveSubviewAbove(UIView* view, UIView* sibling) {
  UISubviewEntry* moved = findEntry(view);
  UISubviewEntry* below = findEntry(sibling);
  if (!moved || !below || moved == below) return false;
  const int32_t o = moved->sort_index;
  const int32_t s = below->sort_index;
  int32_t target;
  // Only the views between the two places shift. Moving 3 above 0 raises 1 and 2 and lands on 1;
  // moving 0 above 2 lowers 1 and 2 and lands on 2, since the sibling itself went down to 1.
  if (s < o) {
    for (UISubviewEntry& entry : subviews_) {
      if (entry.sort_index > s && entry.sort_index < o) ++entry.sort_index;
    }
    target = s + 1;
  } else {
    for (UISubviewEntry& entry : subviews_) {
      if (entry.sort_index > o && entry.sort_index <= s) --entry.sort_index;
    }
    target = s;
  }
  moved->sort_index = target;
  reorderedBy(view, target - o);
  return true;
}

void UIView::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  forgetDrawn();
  setNeedsDisplay(false);
}

void UIView::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  forgetDrawn();
  onEnabledChanged(enabled);
}

void UIView::setAlpha(float alpha) {
  const float old = alpha_.target();
  if (alpha == old) return;
  // A hidden view has nothing to show of a transition, so the value is set at once.
  if (hidden_) {
    alpha_.setImmediate(alpha);
  } else {
    alpha_ = alpha;
  }
  forgetDrawn();
  // Only a cached surface holds the old alpha; a view on its own layer is composited at the new one.
  if (cacheMode_ != 0 && !(old != 0.0f && (drawFlags_ & DRF_OwnLayer))) setNeedsDisplay(false);
}

void UIView::setBackgroundColor(const UIColor& color) {
  if (color == backgroundColor_.target()) return;
  UIColor value = color;
  // An opaque view takes any partly transparent colour as solid; alpha 0 still means no
  // background.
  if ((drawFlags_ & DRF_Opaque) && value.a > 0.0f) value.a = 1.0f;
  if (hidden_) {
    backgroundColor_.setImmediate(value);
  } else {
    backgroundColor_ = value;
  }
  forgetDrawn();
  setNeedsDisplay(false);
}

void UIView::getEffectiveBackgroundColor(UIColor* out, bool inherit) const {
  *out = backgroundColor_.target();
  if (!inherit || out->a == 1.0f) return;
  if (anyAbove(shadowOutsets_)) {
    *out = UIColor{};
    return;
  }
  // Climbs only past backgrounds with alpha exactly 0. A half-transparent one ends the search and
  // is returned as solid, not blended with what lies below it.
  for (const UIView* ancestor = parent_; ancestor && out->a == 0.0f; ancestor = ancestor->parent_) {
    *out = ancestor->backgroundColor_.target();
  }
  out->a = 1.0f;
}

void UIView::setBorder(uint8_t edges, const UIColor& color, float width) {
  // Widths are stored as left, top, right, bottom, but the edge bits run 1 left, 2 right, 4 top, 8
  // bottom: edges 5 means left and top.
  borderWidths_[0] = (edges & 1) ? width : 0.0f;
  borderWidths_[1] = (edges & 4) ? width : 0.0f;
  borderWidths_[2] = (edges & 2) ? width : 0.0f;
  borderWidths_[3] = (edges & 8) ? width : 0.0f;
  if (anyAbove(borderWidths_)) {
    // The mask 12 clears the two lowest flag bits before the new one is set; setGradientBorder and
    // the inner shadow use 3 and keep just those two.
    decorationFlags_ = (decorationFlags_ & 12) | DF_PixelBorder;
  } else {
    decorationFlags_ &= ~DF_PixelBorder;
  }
  forgetDrawn();
  borderColor_ = color;
  setNeedsDisplay(false);
}

void UIView::setInsetBorder(const float widths[4], const UIColor& color) {
  std::copy(widths, widths + 4, borderWidths_);
  if (anyAbove(borderWidths_)) {
    decorationFlags_ = (decorationFlags_ & 12) | DF_InsetBorder;
  } else {
    decorationFlags_ &= ~DF_InsetBorder;
  }
  forgetDrawn();
  borderColor_ = color;
  setNeedsDisplay(false);
}

void UIView::setGradientBorder(const float widths[4], const UIColor& color) {
  std::copy(widths, widths + 4, borderWidths_);
  if (anyAbove(borderWidths_)) {
    decorationFlags_ = (decorationFlags_ & 3) | DF_GradientBorder;
  } else {
    decorationFlags_ &= ~DF_GradientBorder;
  }
  forgetDrawn();
  // The outer colour of the gradient is kept in the shadow's field, so a later setShadow replaces
  // it.
  shadowColor_ = color;
  gradientInnerColor_ = UIColor{};
}

void UIView::setBorderColor(const UIColor& color) {
  borderColor_ = color;
  setNeedsDisplay(false);
}

bool UIView::hasBorder() const { return anyAbove(borderWidths_); }

void UIView::setShadow(const UIPoint& offset, float radius, float spread, const UIColor& color) {
  shadowOffset_ = offset;
  shadowSpread_ = spread;
  shadowRadius_ = std::fabs(radius);
  shadowColor_ = color;
  shadowKind_ = 0;
  forgetDrawn();
  float previousOutsets[4];
  std::copy(shadowOutsets_, shadowOutsets_ + 4, previousOutsets);
  std::fill(shadowOutsets_, shadowOutsets_ + 4, 0.0f);
  // The sign of radius picks the kind: above 0 an outer shadow, below 0 an inner one whose reach
  // overwrites the border widths. Radius 8, spread 2 and offset (0, 4) give r = 10 and a reach of
  // 10 left, 6 top, 10 right and 14 bottom.
  const float r = std::fabs(radius) + spread;
  const float reach[4] = {std::max(0.0f, r - offset.x), std::max(0.0f, r - offset.y), std::max(0.0f, r + offset.x),
                          std::max(0.0f, r + offset.y)};
  if (radius > 0.0f) {
    std::copy(reach, reach + 4, shadowOutsets_);
    if (anyAbove(shadowOutsets_)) shadowKind_ = 1;
  } else if (radius < 0.0f) {
    std::copy(reach, reach + 4, borderWidths_);
    if (anyAbove(borderWidths_)) {
      decorationFlags_ = (decorationFlags_ & 3) | DF_InnerShadow;
    } else {
      decorationFlags_ &= ~DF_InnerShadow;
    }
  }
  // A surface holds the shadow's reach: another reach needs another surface.
  if (!std::equal(shadowOutsets_, shadowOutsets_ + 4, previousOutsets)) dropSurface();
  setNeedsDisplay(false);
}

// Uses the current, possibly still animating values, where isVisibleInHierarchy goes by the
// targets: a view fading out to 0 is still visible here but no longer there.
bool UIView::isVisible() const {
  return !hidden_ && alpha_.current() > 0.0f && size_.current().width > 0.0f && size_.current().height > 0.0f;
}

bool UIView::isVisibleInHierarchy(bool checkAncestors) const {
  if (hidden_ || !(alpha_.target() > 0.0f)) return false;
  if (!checkAncestors) return true;
  float alpha = alpha_.target();
  const UIView* top = this;
  for (const UIView* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
    if (ancestor->hidden_) return false;
    alpha *= ancestor->alpha_.target();
    if (!(alpha > 0.0f)) return false;
    top = ancestor;
  }
  IUIViewManager* manager = UIViewManager::instance();
  // A tree that doesn't end at the manager's root is not on show, however visible its views are;
  // without a manager the answer is false.
  return manager && manager->getRootView().get() == top;
}

void UIView::releaseCachedResources(bool recursive) {
  dropSurface();
  releaseResources();
  if (!recursive) return;
  // Walked by index with a copied pointer, so a list changed by releaseResources does no harm to
  // the loop.
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].sort_index < 0) continue;
    std::shared_ptr<UIView> subview = subviews_[i].view;
    subview->releaseCachedResources(true);
  }
}
