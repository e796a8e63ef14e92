/*
 * Shows a popup panel with a list of views and reports which one the user picks by pointer or key.
 * Adding or removing items only marks the layout stale; a later layout pass, or open() itself,
 * stacks the rows and sizes the panel to them. Pointer and key handlers move one shared highlight,
 * and a pick goes through chooseItem(), where a callback decides whether the panel closes. open()
 * and close() share closing_, so reopening during the closing animation cancels the hiding.
 */
#include "ui/flyout.h"

#include <algorithm>
#include <cmath>

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_controller.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

constexpr UIColor kFrameGrey{165 / 255.0f, 166 / 255.0f, 167 / 255.0f, 1.0f};
constexpr uint32_t kAnimationOptions = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;

bool isPlain(const UIView* item) { return !item->isUserInteractionEnabled(); }

}  // namespace

UIFlyout::UIFlyout(const UIPoint& origin, const UISize& size) : UIView(origin, size), restingPosition_(origin) {
  setHidden(true);
  // In OM_Expand the panel starts as small as one row with the container shifted beneath it, and
  // clipping hides the other rows until it has grown.
  setClipsToBounds(true);
  setCacheMode(0);
  container_ = std::make_shared<UIView>(UIPoint{}, size);
  addSubview(container_);
  setBackgroundColor({1.0f, 1.0f, 1.0f, 1.0f});
}

UIFlyout::~UIFlyout() = default;

void UIFlyout::insertItem(std::shared_ptr<UIView> item, uint32_t index) {
  if (!item) return;
  const bool appending = index >= items_.size();
  index = std::min<uint32_t>(index, static_cast<uint32_t>(items_.size()));
  // items_ holds bare pointers, so an item has to leave through removeItemAt() or clear() before
  // its last owner lets go.
  items_.insert(items_.begin() + index, item.get());
  // The widest item so far plus a margin on both sides sets the row width: 120 wide with a margin
  // of 4 gives 128, and relayout() takes the 8 off again.
  itemWidth_ = std::max(itemWidth_, item->getSize()->width + 2.0f * margin_);
  item->setBackgroundColor({0.0f, 0.0f, 0.0f, 0.0f});
  container_->addSubview(item);
  setNeedsLayout(false);
  // An item put before a section's first item joins the section above; an appended item opens
  // the sections added since the last item.
  if (!appending) {
    // With sections starting at items 2 and 4, inserting at 2 moves them to 3 and 5. Without the
    // shift, later separators would slip up by one row.
    for (Section& section : sections_) {
      if (section.firstItem >= index) ++section.firstItem;
    }
  }
  needsRelayout_ = true;
}

uint32_t UIFlyout::addSection() {
  // Counting on from the last section keeps numbers unique among those present: after removing 1
  // from 0, 1, 2 the next is 3, but after removing 2 it is 2 again.
  const uint32_t number = sections_.empty() ? 0 : sections_.back().number + 1;
  // A y of -1 means not placed yet; onDraw() skips such a section, for example one added after the
  // last item.
  sections_.push_back({number, static_cast<uint32_t>(items_.size()), -1.0f});
  return number;
}

void UIFlyout::removeSection(uint32_t number) {
  sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                                 [number](const Section& section) { return section.number == number; }),
                  sections_.end());
  setNeedsRelayout();
}

std::shared_ptr<UIView> UIFlyout::removeItemAt(uint32_t index) {
  if (index >= items_.size()) return nullptr;
  std::shared_ptr<UIView> item = items_[index]->shared_from_this();
  items_.erase(items_.begin() + index);
  // A section that started at the removed item now starts at its successor.
  for (Section& section : sections_) {
    if (section.firstItem > index) --section.firstItem;
  }
  item->removeFromParent(false);
  if (currentView_ == item) currentView_.reset();
  if (highlightedView_ == item) highlightedView_.reset();
  needsRelayout_ = true;
  setNeedsLayout(false);
  return item;
}

void UIFlyout::clear() {
  currentView_.reset();
  pressedView_.reset();
  highlightedView_.reset();
  for (UIView* item : items_) item->removeFromParent(false);
  items_.clear();
  sections_.clear();
  needsRelayout_ = true;
  setNeedsLayout(false);
}

void UIFlyout::setCurrentView(std::shared_ptr<UIView> view) {
  currentView_ = std::move(view);
  highlightedView_ = currentView_;
  setNeedsDisplay(false);
}

void UIFlyout::setNeedsRelayout() {
  if (needsRelayout_) return;
  needsRelayout_ = true;
  setNeedsLayout(false);
}

std::shared_ptr<UIView> UIFlyout::getItem(uint32_t index) const {
  if (index >= items_.size()) return nullptr;
  return items_[index]->shared_from_this();
}

void UIFlyout::layoutSubviews(const UILayoutChange&) {
  if (!needsRelayout_ || items_.empty()) return;
  relayout();
}

// Vertical layout walks down with a running y. With margin 4, separator thickness 1, two items 20
// high and a section starting at item 1, item 0 lies at 4, the separator at 28, item 1 at 33, and
// the container ends at 57. Other layouts leave the items where they are and only measure them.
void UIFlyout::relayout() {
  float w = itemWidth_ > 0.0f ? itemWidth_ : container_->getSize()->width;
  container_->setSize({w, container_->getSize()->height});
  if (layout_ == LO_Vertical) {
    float y = margin_;
    for (size_t i = 0; i < items_.size(); ++i) {
      for (Section& section : sections_) {
        if (section.firstItem == i) {
          section.y = y;
          y += separatorThickness_ + margin_;
        }
      }
      UIView* item = items_[i];
      // The current item shown elsewhere (a drop-down's field) has no row here.
      if (currentView_.get() == item && item->getParentView() != container_.get()) continue;
      if (item->isHidden()) continue;
      item->setSize({w - 2.0f * margin_, item->getSize()->height});
      item->setPosition({margin_, y});
      item->setAutoresizingMask(static_cast<uint8_t>((item->getAutoresizingMask() & AR_TopFixed) | 3));
      y += margin_ + item->getSize()->height;
    }
    if (minWidth_ > 0.0f) w = std::max(w, minWidth_);
    if (maxWidth_ > 0.0f) w = std::min(w, maxWidth_);
    container_->setSize({w, y});
  } else {
    // Starting from a zero rectangle keeps the origin inside the bounds: items spanning 10 to 50
    // give a width of 50, so the gap before them stays.
    UIRect bounds{};
    for (UIView* item : items_) {
      UIRect frame;
      item->getFrame(&frame);
      bounds = {std::min(bounds.left, frame.left), std::min(bounds.top, frame.top), std::max(bounds.right, frame.right),
                std::max(bounds.bottom, frame.bottom)};
    }
    container_->setSize(bounds.size());
  }
  setSize(*container_->getSize());
  needsRelayout_ = false;
}

// The result is in container coordinates. A vertical row covers the full container width, not just
// the item: an item at x 4 in a container 128 wide gives 0 to 128.
UIRect UIFlyout::itemFrame(const UIView* item) const {
  UIRect frame;
  item->getFrame(&frame);
  if (layout_ == LO_Vertical) {
    frame.left -= margin_;
    frame.right = frame.left + container_->getSize()->width;
  } else {
    frame = {frame.left - margin_, frame.top - margin_, frame.right + margin_, frame.bottom + margin_};
  }
  return frame;
}

UIView* UIFlyout::itemAt(const UIPoint& point) const {
  const UIPoint& offset = *container_->getPosition();
  const UIPoint p{point.x - offset.x, point.y - offset.y};
  for (UIView* item : items_) {
    if (!item->isVisibleInHierarchy(false)) continue;
    const UIRect frame = itemFrame(item);
    if (p.x < frame.left || p.x > frame.right || p.y < frame.top || p.y > frame.bottom) continue;
    // The first item under the point settles the search; a control or a disabled item there gives
    // null.
    return isPlain(item) && item->isEnabled() ? item : nullptr;
  }
  return nullptr;
}

// Lays the panel out at once, because the placement below needs its size, then starts the
// animation. The anchor is in window coordinates, and the flyout has to be owned by a shared_ptr
// for shared_from_this().
void UIFlyout::open(const UIRect& anchor, UIView* container) {
  if (!isHidden() && !closing_) return;
  closing_ = false;
  needsRelayout_ = true;
  UIPoint p{anchor.left, anchor.top};
  if (layout_ == LO_Vertical) {
    // Moves the panel back by the margin so that the item, not the panel edge, lines up with the
    // anchor. OM_Expand leaves the top alone because its collapsed panel begins at the item's own
    // top.
    p.x -= margin_;
    if (openMode_ != OM_Expand) p.y -= margin_;
  }
  setHidden(false);
  setAlpha(0.0f);
  layoutSubviews({});
  UIPoint c = *container_->getPosition();
  const UISize s = *container_->getSize();

  std::shared_ptr<UIView> focus = currentView_ ? currentView_ : shared_from_this();
  focus->becomeFirstResponder();

  UIView* first = currentView_ ? currentView_.get() : (items_.empty() ? nullptr : items_[0]);
  const bool collapsed = openMode_ == OM_Expand && first;
  if (collapsed) {
    // The collapsed panel shows just this row. For a row spanning 33 to 53 the container moves to
    // y -33 and the panel becomes 20 high.
    const UIRect r = itemFrame(first);
    c = {-r.left, -r.top};
    container_->setPosition(c);
    setSize(r.size());
  } else {
    container_->setPosition({});
    setSize(s);
  }
  if ((collapsed || (openMode_ != OM_FullSize && openMode_ != OM_Expand)) && anchor.width() > 0.0f &&
      anchor.width() < s.width) {
    // Centres the panel on a narrower anchor. In a vertical layout with an anchor 100 wide, a
    // panel 128 wide and margin 4, the earlier 4 and the 10 here put the left edge 14 before the
    // anchor.
    p.x -= (s.width - anchor.width()) / 2.0f - margin_;
  }
  p = {std::trunc(p.x), std::trunc(p.y)};
  // The top-left of the panel once it has grown: adding the container's negative offset keeps the
  // first row in place while the rest unfolds around it.
  const UIPoint t{c.x + p.x, c.y + p.y};

  UIView* parent = getParentView();
  float vertical = kEdgeMargin;
  if (!container && parent) {
    IUIViewManager* manager = UIViewManager::instance();
    std::shared_ptr<UIView> layer = manager ? manager->getContentLayer() : nullptr;
    if (layer && parent != layer.get() && parent->getParentView() == layer->getParentView()) {
      vertical = kHeaderEdgeMargin;
    }
  }
  UIView* bounds = container ? container : parent;
  UIRect frame = UIRect::fromSize(s);
  if (bounds) bounds->getWindowFrame(&frame);
  // How far the grown panel must move to stay inside the bounds. With an edge margin of 10, a left
  // of 700, a width of 128 and a right bound of 800, it overhangs by 38 and dx becomes -38.
  float dx = 0.0f, dy = 0.0f;
  if (t.x - kEdgeMargin < frame.left) dx = frame.left - (t.x - kEdgeMargin);
  if (t.x + s.width + kEdgeMargin > frame.right) dx -= (t.x + s.width + kEdgeMargin) - frame.right;
  if (t.y - vertical < frame.top) dy = frame.top - (t.y - vertical);
  if (t.y + s.height + vertical > frame.bottom) dy -= (t.y + s.height + vertical) - frame.bottom;

  UIPoint local = p;
  UIPoint target = t;
  if (parent) {
    parent->convertFromWindow(&local, p);
    parent->convertFromWindow(&target, t);
  }
  // Kept as a member because close() shrinks an expanded panel back to this position.
  restingPosition_ = local;
  setPosition(restingPosition_);
  maxWidth_ = frame.width() - 10.0f;
  const UIPoint d{target.x + dx, target.y + dy};

  const bool expand = openMode_ == OM_Expand;
  std::weak_ptr<UIView> weak = weak_from_this();
  UIAnimation::animate(
      UIAnimation::manager(), kAnimationSeconds,
      [this, expand, d, s](UIAnimationController* controller) {
        controller->setEndFraction(0.2f);
        setAlpha(1.0f);
        if (!expand) return;
        controller->setBeginFraction(0.2f);
        controller->setEndFraction(0.6f);
        container_->setPosition({});
        setPosition(d);
        setSize(s);
      },
      [weak](uint32_t, UIAnimationController*) {
        std::shared_ptr<UIView> self = weak.lock();
        if (!self) return;
        static_cast<UIFlyout*>(self.get())->open_ = true;
        self->setNeedsDisplay(false);
      },
      UIEasing::cubicInOut, kAnimationOptions, nullptr);
}

void UIFlyout::close() {
  if (isHidden() || closing_) return;
  open_ = false;
  closing_ = true;
  const bool collapse = currentView_ && openMode_ == OM_Expand;
  const UIRect r = collapse ? itemFrame(currentView_.get()) : UIRect{};
  std::weak_ptr<UIView> weak = weak_from_this();
  UIAnimation::animate(
      UIAnimation::manager(), kAnimationSeconds,
      [this, collapse, r](UIAnimationController* controller) {
        if (!collapse) {
          setAlpha(0.0f);
          return;
        }
        container_->setPosition({-r.left, -r.top});
        setPosition(restingPosition_);
        setSize(r.size());
        controller->setBeginFraction(0.8f);
        controller->setEndFraction(0.2f);
        setAlpha(0.0f);
      },
      [weak](uint32_t result, UIAnimationController*) {
        // A newer animation has taken over, and hiding the panel here would cut it short.
        if (result == EAS_Replaced) return;
        std::shared_ptr<UIView> self = weak.lock();
        if (!self) return;
        auto* flyout = static_cast<UIFlyout*>(self.get());
        // Opened again meanwhile: the panel stays.
        if (!flyout->closing_) return;
        flyout->closing_ = false;
        flyout->setHidden(true);
        // Hidden and closing_ are settled first, so the callback may call open() again and pass
        // its guard.
        if (flyout->closedCallback_) flyout->closedCallback_(flyout, flyout->currentView_);
      },
      UIEasing::cubicInOut, kAnimationOptions, nullptr);
  pressedView_.reset();
}

// The item callback decides whether to close; the dismiss callback is asked only when there is no
// item callback, and with neither the panel stays open. The choice is stored first, so the
// callbacks already see it in currentView_.
bool UIFlyout::chooseItem(const std::shared_ptr<UIView>& item) {
  if (!item) return false;
  // The callbacks may release the flyout's owner.
  std::shared_ptr<UIView> keep = shared_from_this();
  currentView_ = item;
  highlightedView_ = item;
  setNeedsDisplay(false);
  bool result = false;
  if (itemChosenCallback_) {
    result = itemChosenCallback_(this, item);
  } else if (dismissRequestCallback_) {
    result = dismissRequestCallback_(this);
  }
  if (result) close();
  return result;
}

// Closing needs the callback's consent: with none set, an outside press, Escape and dialog cancel
// leave the panel open.
bool UIFlyout::requestDismiss() {
  std::shared_ptr<UIView> keep = shared_from_this();
  if (!dismissRequestCallback_ || !dismissRequestCallback_(this)) return false;
  close();
  return true;
}

void UIFlyout::onDraw(UIDrawContext* ctx) {
  const UISize& size = *ctx->getSize();
  UIColor background;
  getEffectiveBackgroundColor(&background, true);
  const UIRect bounds = UIRect::fromSize(size);
  ctx->fillRect(bounds, background, 0.0f);
  ctx->strokeRect(bounds, kFrameGrey, 1.0f);
  if (layout_ == LO_Vertical) {
    for (const Section& section : sections_) {
      if (section.y < 0.0f) continue;
      ctx->drawLine({10.0f, section.y}, {size.width - 10.0f, section.y}, kFrameGrey, separatorThickness_);
    }
  }
  if (highlightedView_ && open_) {
    const UIRect r = itemFrame(highlightedView_.get());
    const UIPoint& offset = *container_->getPosition();
    ctx->fillRect({r.left + offset.x + 3.0f, r.top + offset.y - 2.0f, r.right + offset.x - 3.0f,
                   r.bottom + offset.y + 2.0f},
                  highlightColor_, 0.0f);
  }
}

bool UIFlyout::containsPoint(const UIInputEvent* form, UIPoint* local) const {
  return isTouchInside(*form, local, 0);
}

bool UIFlyout::onPointerDown(const UIInputEvent* form) {
  UIPoint local;
  if (containsPoint(form, &local)) {
    UIView* item = itemAt(local);
    highlightedView_ = item ? item->shared_from_this() : nullptr;
    pressedView_ = highlightedView_;
    setNeedsDisplay(false);
    return true;
  }
  return !requestDismiss();
}

// pressedView_ stays untouched, so dragging to another row moves the highlight but releasing there
// chooses nothing.
void UIFlyout::onPointerDrag(const UIInputEvent* form) {
  UIPoint local;
  if (!containsPoint(form, &local)) return;
  if (UIView* item = itemAt(local)) {
    highlightedView_ = item->shared_from_this();
    setNeedsDisplay(false);
  }
}

bool UIFlyout::onPointerHover(const UIInputEvent* form) {
  UIPoint local;
  UIView* item = containsPoint(form, &local) ? itemAt(local) : nullptr;
  if (item) {
    if (highlightedView_.get() != item) {
      highlightedView_ = item->shared_from_this();
      setNeedsDisplay(false);
    }
    return true;
  }
  highlightedView_.reset();
  setNeedsDisplay(false);
  return false;
}

void UIFlyout::onPointerUp(const UIInputEvent* form) {
  std::shared_ptr<UIView> pressed = std::move(pressedView_);
  pressedView_.reset();
  UIPoint local;
  if (pressed && containsPoint(form, &local) && itemAt(local) == pressed.get()) chooseItem(pressed);
}

void UIFlyout::moveHighlight(int step) {
  const int count = static_cast<int>(items_.size());
  if (count == 0) return;
  int index = -1;
  for (int i = 0; i < count; ++i) {
    if (items_[i] == highlightedView_.get()) index = i;
  }
  // From no highlight, Up takes the last item and Down the first.
  int next = index < 0 ? (step < 0 ? count - 1 : 0) : index + step;
  for (int tries = 0; tries < count; ++tries) {
    // Adding count first keeps the remainder from going negative: with 4 items, -1 becomes 3 and 4
    // becomes 0. The loop makes at most count tries, so a list of hidden items ends with the
    // highlight unchanged.
    next = (next + count) % count;
    if (!items_[next]->isHidden()) {
      highlightedView_ = items_[next]->shared_from_this();
      return;
    }
    next += step;
  }
}

bool UIFlyout::onKeyDown(const UIInputEvent* form) {
  const uint32_t key = form->key.keyCode;
  if (key < UIK_Up) return false;
  switch (key) {
    case UIK_Up:
    case UIK_Down:
      moveHighlight(key == UIK_Up ? -1 : 1);
      setNeedsDisplay(false);
      return true;
    case UIK_Enter:
      if (highlightedView_ && !pressedView_) {
        if (isPlain(highlightedView_.get())) {
          chooseItem(highlightedView_);
        } else {
          // A control in the list takes the keys itself.
          std::shared_ptr<UIView> control = highlightedView_;
          highlightedView_.reset();
          control->becomeFirstResponder();
          setNeedsDisplay(false);
        }
      }
      return true;
    case UIK_Escape:
      requestDismiss();
      return true;
    default:
      return false;
  }
}

bool UIFlyout::onEvent(const UIInputEvent* form) {
  switch (form->type) {
    case UET_UnhandledKeyDown:
      return onKeyDown(form);
    case UET_UnhandledKeyUp:
      return UIView::onKeyUp(form);
    case UET_DialogCancel:
      requestDismiss();
      return true;
    default:
      return false;
  }
}

// Joins the content of plain items, in container coordinates; controls are left out, and no
// content gives a zero rectangle.
void UIFlyout::getContentBounds(UIRect* out) const {
  bool any = false;
  UIRect all{};
  for (const UIView* item : items_) {
    if (!isPlain(item)) continue;
    UIRect b;
    item->getContentBounds(&b);
    if (b.isEmpty()) continue;
    const UIPoint& at = *item->getPosition();
    b = {b.left + at.x, b.top + at.y, b.right + at.x, b.bottom + at.y};
    all = any ? UIRect{std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
                       std::max(all.bottom, b.bottom)}
              : b;
    any = true;
  }
  *out = all;
}
