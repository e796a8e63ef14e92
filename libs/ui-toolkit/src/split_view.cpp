/*
 * Lines up views as panes in a row or a column and fits their sizes to the length of the view, as
 * far as the constraints allow. Adding, hiding or removing panes records the change and asks for a
 * layout; layoutSubviews then calls relayout, which has distribute compute the slots, turns them
 * into frames and applies them at once or by animation. currentSize links the passes: relayout
 * writes it, distribute starts from it and onDraw places the splitters by it. A pane's changed
 * flag lasts from setSubviewHidden to the completion, with onWillChange before the move and
 * onDidChange after it.
 */
#include "ui/split_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/rendering/ui_draw_context.h"

namespace {

constexpr float kLayoutSeconds = 0.3f;
constexpr float kLargestStartSize = 1.0e6f;
constexpr UIColor kSplitterColor{0.2f, 0.2f, 0.2f, 0.1f};

// Gives out (or takes away) amount in even shares over the panes that still have room, each
// limited by its room; returns what is left.
template <typename InSet, typename Room>
float share(std::vector<float>& size, size_t n, InSet inSet, Room room, float amount, float sign) {
  // Each round gives the same share to all panes with room, limited by the smallest room, so it
  // either fills a pane or uses up the amount. For 30 over rooms of 5, 20 and 20 the first round
  // gives 5 each, the second 7.5 to the two others. Amounts up to half a unit are left undivided.
  while (amount > 0.5f) {
    float smallest = FLT_MAX;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!inSet(i) || !(room(i) > 1.0e-4f)) continue;
      smallest = std::min(smallest, room(i));
      ++count;
    }
    if (count == 0) break;
    const float each = std::min(smallest, amount / static_cast<float>(count));
    if (!(each > 1.0e-6f)) break;
    for (size_t i = 0; i < n; ++i) {
      if (!inSet(i) || !(room(i) > 1.0e-4f)) continue;
      const float given = std::min(room(i), each);
      size[i] += sign * given;
      amount -= given;
    }
  }
  return amount;
}

}  // namespace

UISplitView::UISplitView(UIPoint origin, UISize size, UIViewController* owner)
    : UIViewControllerRootView(origin, size, owner), filter_(this) {
  setEventHandler(&filter_);
}

UISplitView::~UISplitView() {
  // The layout animation's completion reads the panes: it ends while the split view is whole.
  UIAnimation::manager()->stopAnimationsOf(this);
  setEventHandler(nullptr);
}

float UISplitView::startSize(const Pane& p) const {
  // A negative request means that none was made. The cap below keeps unlimited panes from starting
  // at FLT_MAX, two of which would add up to infinity in distribute.
  if (p.requestedSize >= 0.0f) return p.requestedSize;
  return p.constraint.flexible == 1 ? p.constraint.minSize : std::min(p.constraint.maxSize, kLargestStartSize);
}

void UISplitView::addSubview(std::shared_ptr<UIView> view) { addSubview(std::move(view), PaneConstraint{}); }

void UISplitView::addSubview(std::shared_ptr<UIView> view, const PaneConstraint& constraint) {
  if (!view) return;
  Pane p;
  p.view = view.get();
  p.constraint = constraint;
  p.currentSize = startSize(p);
  panes_.push_back(p);
  UIView::addSubview(view);
  if (overlay_) overlay_->bringToFront();
  setNeedsLayout(false);
}

void UISplitView::setOverlayView(std::shared_ptr<UIView> overlay) {
  if (overlay_) {
    std::shared_ptr<UIView> old = overlay_;
    overlay_.reset();
    UIView::removeSubview(old, false);
  }
  overlay_ = std::move(overlay);
  if (!overlay_) return;
  overlay_->setSize(*getSize());
  // The base class version, as this class's own would turn the overlay into a pane.
  UIView::addSubview(overlay_);
}

void UISplitView::setPaneButton(int32_t index, const std::shared_ptr<UIButton>& button, uint32_t flags, UIPoint offset,
                                uint32_t kind) {
  if (index < 0 || static_cast<size_t>(index) >= panes_.size()) return;
  Pane& p = panes_[static_cast<size_t>(index)];
  p.button = button;
  p.buttonFlags = flags;
  p.buttonOffset = offset;
  p.buttonKind = kind;
  // The pane holds the button weakly and the overlay becomes its parent, so the overlay has to be
  // set before the buttons.
  if (overlay_ && button) overlay_->addSubview(button);
  setNeedsLayout(false);
}

void UISplitView::setSubviewHidden(UIView* pane, bool hidden) {
  for (Pane& p : panes_) {
    // A null pane stands for every pane.
    if (pane && p.view != pane) continue;
    if (!isVisible(p) == hidden) continue;
    p.hidden = hidden;
    p.changed = true;
    if (!hidden) {
      // A pane shown again with a requested size of 0 would have no extent, so the request is
      // dropped and the constraint decides.
      if (p.requestedSize == 0.0f) p.requestedSize = -1.0f;
      p.currentSize = startSize(p);
    }
  }
  setNeedsLayout(false);
}

void UISplitView::setSubviewHidden(int32_t index, bool hidden) {
  if (index < 0 || static_cast<size_t>(index) >= panes_.size()) return;
  std::shared_ptr<UIView> pane = panes_[static_cast<size_t>(index)].view->weak_from_this().lock();
  // Null must not go on to the other overload, where it would mean every pane.
  FATAL_ASSERT_MSG(pane != nullptr, "a split view pane must be owned by a std::shared_ptr");
  setSubviewHidden(pane.get(), hidden);
}

bool UISplitView::isSubviewHidden(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= panes_.size()) return true;
  return !isVisible(panes_[static_cast<size_t>(index)]);
}

bool UISplitView::isSubviewHidden(const UIView* pane) const {
  for (const Pane& p : panes_) {
    if (p.view == pane) return !isVisible(p);
  }
  return true;
}

void UISplitView::setSpacing(float spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  setNeedsLayout(false);
}

bool UISplitView::removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) {
  for (size_t i = 0; i < panes_.size(); ++i) {
    if (panes_[i].view != view.get()) continue;
    setNeedsLayout(false);
    if (std::shared_ptr<UIButton> button = panes_[i].button.lock()) button->removeFromParent(false);
    // The entry goes before the view, so that no layout finds a pane whose view has been removed.
    panes_.erase(panes_.begin() + static_cast<std::ptrdiff_t>(i));
    return UIView::removeSubview(view, releaseResources);
  }
  if (releaseResources) return false;
  return UIView::removeSubview(view, releaseResources);
}

void UISplitView::onHierarchyChanged(int change, UIView*) {
  if (change == HC_Added) setNeedsLayout(false);
}

void UISplitView::onSubviewOrderChanged(UIView* subview, int) {
  if (overlay_ && subview != overlay_.get()) overlay_->bringToFront();
}

std::vector<float> UISplitView::distribute(float total) const {
  const size_t n = panes_.size();
  std::vector<float> size(n, 0.0f);
  float needed = 0.0f;
  size_t visible = 0;
  for (size_t i = 0; i < n; ++i) {
    // Hidden panes keep their size in the result but count neither toward the sum nor the spacing.
    size[i] = panes_[i].currentSize;
    if (!isVisible(panes_[i])) continue;
    needed += size[i];
    ++visible;
  }
  if (visible > 1) needed += spacing_ * static_cast<float>(visible - 1);
  const auto& c = [this](size_t i) -> const PaneConstraint& { return panes_[i].constraint; };
  const auto elastic = [this](size_t i) { return isElastic(panes_[i]); };
  const auto other = [this](size_t i) { return isVisible(panes_[i]) && !isElastic(panes_[i]); };
  const auto fixedElastic = [&](size_t i) { return elastic(i) && c(i).maxSize == c(i).minSize; };
  // Whatever the constraints cannot take goes in equal parts to the fixed elastic panes, else to
  // every elastic pane; without one it is left over (the panes overflow or leave a gap), never
  // a failure: the window may be smaller than the fixed panes.
  const auto rest = [&](float amount, float sign) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) count += fixedElastic(i) ? 1 : 0;
    const bool onlyFixed = count > 0;
    if (!onlyFixed) {
      for (size_t i = 0; i < n; ++i) count += elastic(i) ? 1 : 0;
    }
    if (count == 0) return;
    for (size_t i = 0; i < n; ++i) {
      if (onlyFixed ? fixedElastic(i) : elastic(i)) size[i] += sign * amount / static_cast<float>(count);
    }
  };
  if (needed > total) {
    // Too little room: elastic panes shrink first, then the others down to their request or
    // minimum. Take an elastic 600 with minimum 100 beside a fixed 200 in a total of 250: the
    // excess is 550, the elastic pane gives 500, the fixed one nothing, and rest takes the last 50
    // from the elastic pane, which ends at 50.
    float excess = needed - total;
    excess = share(size, n, elastic, [&](size_t i) { return size[i] - c(i).minSize; }, excess, -1.0f);
    excess = share(
        size, n, other,
        [&](size_t i) {
          // A positive request is the floor here and the ceiling below, which holds the pane at
          // that size.
          const float floor = panes_[i].requestedSize > 0.0f ? panes_[i].requestedSize : c(i).minSize;
          return size[i] - floor;
        },
        excess, -1.0f);
    if (excess > 0.5f) rest(excess, -1.0f);
  } else if (needed < total) {
    // Room to spare goes first to elastic panes below their minimum, then to the others up to
    // their request or maximum, and only then to elastic panes up to their maximum. With 1000 to
    // fill, a pane of 200 with maximum 300 beside an elastic 600 becomes 300 and the elastic one
    // 700.
    float surplus = total - needed;
    surplus = share(size, n, elastic, [&](size_t i) { return c(i).minSize - size[i]; }, surplus, 1.0f);
    surplus = share(
        size, n, other,
        [&](size_t i) {
          const float ceiling = panes_[i].requestedSize > 0.0f ? panes_[i].requestedSize : c(i).maxSize;
          return ceiling - size[i];
        },
        surplus, 1.0f);
    surplus = share(size, n, elastic, [&](size_t i) { return c(i).maxSize - size[i]; }, surplus, 1.0f);
    if (surplus > 0.5f) rest(surplus, 1.0f);
  }
  return size;
}

void UISplitView::layoutSubviews(const UILayoutChange& change) {
  if (overlay_) overlay_->setSize(*getSize());
  const bool dragging = filter_.getSplitterIndex() >= 0 && !filter_.isForwarding();
  // Only a layout that carries no change flags is animated; a size change or a splitter drag has
  // to be followed at once.
  relayout(!dragging && change.flags == 0);
  notifyResize(change);
}

void UISplitView::relayout(bool animated) {
  const UISize bounds = *getSize();
  const bool sideBySide = orientation_ == O_SideBySide;
  const float total = sideBySide ? bounds.width : bounds.height;
  const float cross = sideBySide ? bounds.height : bounds.width;
  const std::vector<float> slots = distribute(total);
  struct Frame {
    float start, length, slotStart, slot;
  };
  std::vector<Frame> frames(panes_.size());
  float offset = 0.0f;
  for (size_t i = 0; i < panes_.size(); ++i) {
    Pane& p = panes_[i];
    const PaneConstraint& c = p.constraint;
    const float slot = slots[i];
    const auto shift = [&c](float room) { return c.alignment == PA_End ? room : c.alignment == PA_Centre ? room / 2.0f : 0.0f; };
    if (isVisible(p)) {
      float length = slot;
      float advance = slot;
      float start = offset;
      if (slot >= c.minSize) {
        if (slot > c.maxSize) {
          length = c.maxSize;
          start += shift(slot - c.maxSize);
        }
      } else {
        // The view does not get shorter than its minimum; it overhangs its slot instead. An
        // elastic pane of minimum 200 in a slot of 120 with PA_End starts 80 before the slot, so
        // the far edges meet.
        length = c.minSize;
        advance = isElastic(p) ? slot
                               : (p.requestedSize > 0.0f && p.requestedSize < c.minSize ? p.requestedSize : c.minSize);
        start += shift(advance - c.minSize);
      }
      frames[i] = {start, length, offset, advance};
      p.currentSize = advance;
      offset += advance + spacing_;
    } else {
      // Slides out of sight behind its place.
      const float length = p.currentSize;
      // offset is not moved on, so the following panes close up over the hidden one; with PA_End
      // it slides back by its whole length.
      frames[i] = {offset - shift(length), length, offset, length};
    }
  }
  const auto frameOf = [&](size_t i, UIPoint* position, UISize* size) {
    *position = sideBySide ? UIPoint{frames[i].start, 0.0f} : UIPoint{0.0f, frames[i].start};
    *size = sideBySide ? UISize{frames[i].length, cross} : UISize{cross, frames[i].length};
  };
  for (Pane& p : panes_) {
    if (p.changed && onWillChange) onWillChange(this, p.view, !isVisible(p));
  }
  for (size_t i = 0; i < panes_.size(); ++i) {
    Pane& p = panes_[i];
    // A pane coming back gets its final frame before it is unhidden, so it does not show up at its
    // old place.
    if (!isVisible(p) || !p.view || !p.view->isHidden()) continue;
    UIPoint position;
    UISize size;
    frameOf(i, &position, &size);
    p.view->setSize(size);
    p.view->setPosition(position);
    p.view->setHidden(false);
  }
  const auto apply = [this, frames, frameOf, cross](UIAnimationController*) {
    for (size_t i = 0; i < panes_.size() && i < frames.size(); ++i) {
      Pane& p = panes_[i];
      if (!p.view) continue;
      UIPoint position;
      UISize size;
      frameOf(i, &position, &size);
      p.view->setSize(size);
      p.view->setPosition(position);
      placeButton(p, frames[i].slotStart, frames[i].slot, cross);
    }
  };
  const auto completion = [this](uint32_t result, UIAnimationController*) {
    for (Pane& p : panes_) {
      // EAS_Replaced means that another animation has taken over, so hiding is left to that one's
      // completion.
      if (!isVisible(p) && p.view && result != EAS_Replaced) p.view->setHidden(true);
    }
    for (Pane& p : panes_) {
      if (!p.changed) continue;
      // Cleared before the call, so that a handler hiding or showing the pane again can set it
      // anew.
      p.changed = false;
      if (onDidChange) onDidChange(this, p.view, !isVisible(p));
    }
  };
  if (animated) {
    UIAnimation::animate(UIAnimation::manager(), kLayoutSeconds, apply, completion, UIEasing::cubicOut, 10, this);
  } else {
    apply(nullptr);
    completion(EAS_Aborted, nullptr);
  }
}

void UISplitView::placeButton(const Pane& p, float slotStart, float slot, float cross) {
  std::shared_ptr<UIButton> button = p.button.lock();
  if (!button || !overlay_) return;
  const bool sideBySide = orientation_ == O_SideBySide;
  const UISize& b = *button->getSize();
  const float extentAlong = sideBySide ? b.width : b.height;
  const float extentAcross = sideBySide ? b.height : b.width;
  float along = slotStart + ((p.buttonFlags & PB_FarEnd) ? slot - extentAlong : 0.0f);
  float across = (p.buttonFlags & PB_CentreAcross) ? (cross - extentAcross) / 2.0f
                 : (p.buttonFlags & PB_FarSideAcross) ? cross - extentAcross
                                                       : 0.0f;
  along += sideBySide ? p.buttonOffset.x : p.buttonOffset.y;
  across += sideBySide ? p.buttonOffset.y : p.buttonOffset.x;
  bool shown = isVisible(p);
  if (!shown) {
    const float first = p.buttonOffset.x;
    const bool hides = (first >= 0.0f && (p.buttonFlags & PB_HideAtStart)) || (first <= 0.0f && (p.buttonFlags & PB_FarEnd));
    if (!hides) {
      shown = true;
      // Keeps a far-end button in view when its pane is gone: with a slot of 200 from 0, a button
      // 30 wide and an offset of 30 it stands at 200 beside the shown pane and at 0 once the pane
      // is hidden.
      if (p.buttonFlags & PB_FarEnd) along -= p.constraint.alignment == PA_Centre ? slot / 2.0f : slot;
    }
  }
  button->setPosition(sideBySide ? UIPoint{along, across} : UIPoint{across, along});
  button->setAlpha(shown ? 1.0f : 0.0f);
  // Alpha only makes the button invisible; input has to be switched off separately.
  button->setUserInteraction(shown ? 5 : UI_Ignore);
}

void UISplitView::onDraw(UIDrawContext* ctx) {
  if (!(spacing_ > 0.0f)) return;
  const UISize& size = *getSize();
  float offset = 0.0f;
  // Stops before the last pane, which has no gap after it. With a first pane of 200 and a spacing
  // of 4 the gap runs from 200 to 204.
  for (size_t i = 0; i + 1 < panes_.size(); ++i) {
    if (!isVisible(panes_[i])) continue;
    offset += panes_[i].currentSize + spacing_;
    const UIRect gap = orientation_ == O_SideBySide ? UIRect{offset - spacing_, -5.0f, offset, size.height + 5.0f}
                                                     : UIRect{-5.0f, offset - spacing_, size.width + 5.0f, offset};
    ctx->fillRect(gap, kSplitterColor, 0.0f);
  }
}
