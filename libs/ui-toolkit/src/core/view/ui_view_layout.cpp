/*
 * Keeps each view's place and size in its parent and in the window, and settles them in a top-down
 * pass. The setters store new geometry and mark the ancestors with needsLayout_, which is the
 * trail updateLayout follows down the tree. That pass derives windowPosition_ from the parent's,
 * lets layoutSubviews adapt the children, visits them, then tidies the subview list and clears the
 * marks. Conversions to and from the window read windowPosition_, which the setters leave alone,
 * so after a move they answer for the old place until the pass has run.
 */
#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

// Only an inverted rectangle is empty. One with right == left still counts, so a zero-sized
// subview extends a union.
bool isEmpty(const UIRect& r) { return r.right < r.left || r.bottom < r.top; }

UIRect unite(const UIRect& a, const UIRect& b) {
  if (isEmpty(a)) return b;
  if (isEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Removed entries, with their negative index, must be gone before a sort. Two entries may share an
// index only if they hold the same view, which allows an element to be compared with itself.
bool sortIndexLess(const UISubviewEntry& lhs, const UISubviewEntry& rhs) {
  FATAL_ASSERT(lhs.sort_index >= 0 && (lhs.sort_index != rhs.sort_index || lhs.view == rhs.view));
  return lhs.sort_index < rhs.sort_index;
}

}  // namespace

void UIView::getFrame(UIRect* out) const {
  const UIPoint& p = position_.target();
  const UISize& s = size_.target();
  *out = {p.x, p.y, p.x + s.width, p.y + s.height};
}

void UIView::getWindowFrame(UIRect* out) const {
  const UISize& s = size_.target();
  *out = {windowPosition_.x, windowPosition_.y, windowPosition_.x + s.width, windowPosition_.y + s.height};
}

void UIView::getCenter(UIPoint* out) const {
  const UIPoint& p = position_.target();
  const UISize& s = size_.target();
  *out = {p.x + s.width / 2.0f, p.y + s.height / 2.0f};
}

// Both edges are inside: at width 100, x = 0 and x = 100 both pass. A negative size contains
// nothing.
bool UIView::containsWindowPoint(const UIPoint& p) const {
  const UISize& s = size_.target();
  const float x = p.x - windowPosition_.x;
  const float y = p.y - windowPosition_.y;
  return x >= 0.0f && x <= s.width && y >= 0.0f && y <= s.height;
}

void UIView::convertFromWindow(UIPoint* out, const UIPoint& p) const {
  *out = {p.x - windowPosition_.x, p.y - windowPosition_.y};
}

void UIView::convertToWindow(UIPoint* out, const UIPoint& p) const {
  *out = {p.x + windowPosition_.x, p.y + windowPosition_.y};
}

// Goes through window coordinates: with from at (100, 50) and this view at (120, 60), the point
// (30, 20) becomes (10, 10). A null from stands for the manager's content layer.
void UIView::convertPoint(UIPoint* out, const UIPoint& p, const UIView* from) const {
  // Declared out here so that the layer is still held when its windowPosition_ is read through the
  // raw pointer.
  std::shared_ptr<UIView> contentLayer;
  if (!from) {
    IUIViewManager* manager = UIViewManager::instance();
    if (manager) contentLayer = manager->getContentLayer();
    from = contentLayer.get();
  }
  const UIPoint origin = from ? from->windowPosition_ : UIPoint{};
  *out = {p.x + origin.x - windowPosition_.x, p.y + origin.y - windowPosition_.y};
}

// Hidden subviews count too. With no live subview the result stays UIRect::none(), so callers test
// for emptiness before using the edges.
void UIView::getContentBounds(UIRect* out) const {
  UIRect bounds = UIRect::none();
  for (const UISubviewEntry& entry : subviews_) {
    if (entry.sort_index < 0) continue;
    UIRect frame;
    entry.view->getFrame(&frame);
    bounds = unite(bounds, frame);
  }
  *out = bounds;
}

// Records bits on the view itself and marks only its ancestors; a caller that needs needsLayout_
// on the view sets it separately. With bits 0, just the ancestors are touched.
void UIView::markLayoutDirty(UIView* view, uint32_t bits, bool force) {
  if (bits) {
    view->layoutChanges_ = view->layoutChanges_.target() | bits;
    view->forgetDrawn();
  }
  for (UIView* ancestor = view->parent_; ancestor; ancestor = ancestor->parent_) {
    if (force) {
      ancestor->needsLayout_ = true;
      ancestor->needsLayoutSubviews_ = true;
    } else {
      // A marked ancestor is taken to have a marked path above it, so the walk can stop here. Code
      // that sets needsLayout_ by hand must mark the path above as well, or updateLayout may never
      // get down to the view.
      if (ancestor->needsLayout_) break;
      ancestor->needsLayout_ = true;
    }
  }
}

void UIView::setPosition(const UIPoint& position) {
  if (position == position_.target()) return;
  if (hidden_) {
    position_.setImmediate(position);
  } else {
    position_ = position;
  }
  forgetDrawn();
  markLayoutDirty(this, UILayoutChange::LC_Position, false);
}

void UIView::setCenter(const UIPoint& center) {
  const UISize& s = size_.target();
  setPosition({center.x - s.width / 2.0f, center.y - s.height / 2.0f});
}

// Stores the size without marking layout or adapting subviews; setSize adds both.
void UIView::setSizeValue(const UISize& size) {
  if (hidden_) {
    size_.setImmediate(size);
  } else {
    size_ = size;
  }
  forgetDrawn();
}

void UIView::setSize(const UISize& size) {
  const UISize old = size_.target();
  // An unchanged size still goes on when a subview layout is pending.
  if (size == old && !needsLayoutSubviews_) return;
  setSizeValue(size);
  if (size.width > 0.0f && size.height > 0.0f) {
    if ((old.width < 0.0f || old.height < 0.0f) && needsImmediateRedraw_ != IRM_Self) setNeedsDisplay(false);
    markLayoutDirty(this, UILayoutChange::LC_Size, false);
  }
  // inLayout_ stops a setSize made from within this view's own layoutSubviews from recursing. The
  // request flag is cleared before the call, so one raised during it survives.
  if (!inLayout_) {
    needsLayoutSubviews_ = false;
    inLayout_ = true;
    layoutSubviews({UILayoutChange::LC_Size, old});
    inLayout_ = false;
  }
}

// Fits the frame around the subviews. Content spanning x 10 to 60 with left and right insets of 5
// gives left 5, right 65 and width 60; the view moves by +5 and its subviews by -5, so they stay
// where they were in the parent. A negative inset keeps that edge, moving it outwards only if
// content sticks out.
void UIView::setFrameInsets(bool resize, const float insets[4]) {
  UIRect b;
  getContentBounds(&b);
  if (isEmpty(b)) return;
  const UISize& s = size_.target();
  const float left = insets[0] < 0.0f ? std::min(b.left, 0.0f) : b.left - insets[0];
  const float top = insets[1] < 0.0f ? std::min(b.top, 0.0f) : b.top - insets[1];
  const float right = insets[2] < 0.0f ? std::max(b.right, s.width) : b.right + insets[2];
  const float bottom = insets[3] < 0.0f ? std::max(b.bottom, s.height) : b.bottom + insets[3];
  needsLayout_ = true;
  // Also carries setSize past its early return when the fitted size equals the present one.
  needsLayoutSubviews_ = true;
  markLayoutDirty(this, 0, false);
  const UISize fitted{right - left, bottom - top};
  if (resize) {
    setSize(fitted);
  } else {
    setSizeValue(fitted);
  }
  const UIPoint p = position_.target();
  setPosition({p.x + left, p.y + top});
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].sort_index < 0) continue;
    std::shared_ptr<UIView> subview = subviews_[i].view;
    const UIPoint& q = subview->position_.target();
    subview->setPosition({q.x - left, q.y - top});
  }
}

void UIView::setNeedsLayout(bool toRoot) {
  needsLayout_ = true;
  needsLayoutSubviews_ = true;
  if (!toRoot) {
    // markLayoutDirty starts above the view it is given, so the parent is marked here first. If it
    // was marked already, so is the path above it.
    if (parent_ && !parent_->needsLayout_) {
      parent_->needsLayout_ = true;
      markLayoutDirty(parent_, 0, false);
    }
    return;
  }
  for (UIView* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
    ancestor->needsLayout_ = true;
    ancestor->needsLayoutSubviews_ = true;
  }
}

// The sort argument counts only when the other two are false; otherwise the scan decides, and
// indexes that do not run 0, 1, 2 lead to a sort. The recursive form also drops removed entries in
// every live subview's list, whatever removeRemoved says here.
void UIView::sortSubviews(bool removeRemoved, bool sort, bool recursive) {
  bool outOfOrder = sort;
  if (removeRemoved || recursive) {
    outOfOrder = false;
    int32_t expected = 0;
    for (size_t i = 0; i < subviews_.size();) {
      UISubviewEntry& entry = subviews_[i];
      if (recursive && entry.sort_index >= 0) entry.view->sortSubviews(true, false, true);
      if (removeRemoved && entry.sort_index == -1) {
        subviews_.erase(subviews_.begin() + static_cast<std::ptrdiff_t>(i));
        forgetDispatchKind();
        forgetEntries();
        // The erase moved the next entry into place i, so neither i nor expected advances: 0, -1,
        // 1 becomes 0, 1 and needs no sort.
        continue;
      }
      if (entry.sort_index != expected) outOfOrder = true;
      ++expected;
      ++i;
    }
  }
  if (outOfOrder) {
    std::sort(subviews_.begin(), subviews_.end(), sortIndexLess);
    // The pass marks and the display records go by place in the list.
    forgetDispatchKind();
    forgetEntries();
  }
}

// Shares out the size difference by each subview's mask. When the width goes from 100 to 140, a
// centred subview moves by 20, one with just AR_RightFixed of the two low bits moves by 40, and
// one with both grows by 40. Bits 4 and 8 do the same for the height.
void UIView::layoutSubviews(const UILayoutChange& change) {
  const UISize& s = size_.target();
  const float dw = s.width - change.oldSize.width;
  const float dh = s.height - change.oldSize.height;
  if (dw == 0.0f && dh == 0.0f) return;
  // Setting a subview's frame can run further layout, so the list is indexed afresh on each turn
  // and the subview is held meanwhile.
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].sort_index < 0) continue;
    std::shared_ptr<UIView> subview = subviews_[i].view;
    const uint8_t m = subview->autoresizingMask_;
    UIPoint p = subview->position_.target();
    UISize size = subview->size_.target();
    const bool moveX = (m & 3) == AR_RightFixed || (m & AR_CenterHorizontally);
    const bool moveY = (m & 12) == AR_BottomFixed || (m & AR_CenterVertically);
    if (moveX) p.x += (m & AR_CenterHorizontally) ? dw / 2.0f : dw;
    if (moveY) p.y += (m & AR_CenterVertically) ? dh / 2.0f : dh;
    if (moveX || moveY) subview->setPosition(p);
    const bool stretchX = (m & 3) == 3 && !(m & AR_CenterHorizontally);
    const bool stretchY = (m & 12) == 12 && !(m & AR_CenterVertically);
    if (stretchX) size.width += dw;
    if (stretchY) size.height += dh;
    if (stretchX || stretchY) subview->setSize(size);
  }
}

// Returns true when this view or one below it was placed again. Without force, a view with no
// change and no mark ends the descent, and its whole subtree is skipped.
bool UIView::updateLayout(bool force) {
  uint32_t change = force ? 1u : layoutChanges_.current();
  if (!force && change == 0 && !needsLayout_) return false;
  bool result = false;
  // Relies on the parent's windowPosition_ being settled already, which is why a view is placed
  // before its subviews are visited.
  const auto placeInWindow = [this] {
    const UIPoint& p = position_.target();
    windowPosition_ = parent_ ? UIPoint{p.x + parent_->windowPosition_.x, p.y + parent_->windowPosition_.y} : p;
  };
  if (change & (UILayoutChange::LC_Size | UILayoutChange::LC_Position)) {
    placeInWindow();
    result = true;
    // A moved or resized view must be painted again; its own surface is not re-rendered for it.
    markNeedsDisplay(this, false, false);
  }
  if (needsLayoutSubviews_ || force) {
    // layoutSubviews may move or resize this view itself, so its geometry is compared afterwards
    // and the view placed again before the subviews build on it.
    const UIPoint position = position_.target();
    const UISize size = size_.target();
    if (!inLayout_) {
      if (!force) needsLayoutSubviews_ = false;
      inLayout_ = true;
      // The present size is passed as the old one, so UIView's own layoutSubviews finds no
      // difference and returns; its resizing by mask happens from setSize.
      layoutSubviews({change, size});
      inLayout_ = false;
    }
    if (!(position == position_.target()) || !(size == size_.target())) {
      placeInWindow();
      result = true;
      if (!(position == position_.target())) change |= UILayoutChange::LC_Position;
    }
  }
  bool keepDirty = false;
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].sort_index < 0) continue;
    std::shared_ptr<UIView> subview = subviews_[i].view;
    // A subview's window position shifts with its parent even if its own position is unchanged.
    // The mark must come before its updateLayout, which would otherwise return early.
    if (change & UILayoutChange::LC_Position) {
      markLayoutDirty(subview.get(), UILayoutChange::LC_Position, false);
    }
    if (subview->updateLayout(force)) result = true;
    // A subview that still has work after its turn keeps this view marked, so that the next pass
    // comes down here again.
    if (subview->hasLayoutChanges(UILayoutChange::LC_Size | UILayoutChange::LC_Position) || subview->needsLayout_) {
      keepDirty = true;
    }
  }
  // Read the list after the walk: a subview's layout may have removed or reordered entries already passed.
  sortSubviews(true, false, false);
  layoutChanges_ = 0u;
  forgetDrawn();
  if (!keepDirty) needsLayout_ = false;
  // A resize-kind surface is rendered again at its settled size.
  if ((cacheMode_ & CRM_ModeMask) == CRM_ResizeKind && layoutChanges_.target() == 0 &&
      (change & UILayoutChange::LC_Size) && needsImmediateRedraw_ != IRM_Self)
    setNeedsDisplay(false);
  return result;
}
