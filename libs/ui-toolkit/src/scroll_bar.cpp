/*
 * Shows and controls the position of a scroll view. The owner's content offset runs from 0 down to
 * view minus content, and the thumb's start is that offset negated and multiplied by ratio_.
 * Dragging the thumb applies the inverse, while a press on the track moves by a page on release.
 * thumbDragging_ carries the choice from press to release.
 */
#include "ui/scroll_bar.h"

#include <algorithm>

#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/scrollview.h"

namespace {

constexpr float kThumbSlop = 3.0f;
constexpr float kPageFraction = 0.95f;

UIPoint touchPoint(const UIInputEvent* form) {
  return {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
}

}  // namespace

std::shared_ptr<UIScrollBar> UIScrollBar::create(UIPoint origin, UISize size, uint32_t kind) {
  auto bar = std::make_shared<UIScrollBar>(origin, size, kind);
  bar->setAutoresizingMask(kind == K_Horizontal ? 3 : 12);
  bar->setCacheMode(0);
  return bar;
}

UIScrollBar::UIScrollBar(UIPoint origin, UISize size, uint32_t kind)
    : UIView(origin, size), kind_(kind), thumb_{0.0f, 0.0f, size.width, size.height}, thickness_(size.width) {}

void UIScrollBar::placeThumb(float start, float len) {
  if (kind_ == K_Vertical) {
    thumb_.top = start;
    thumb_.bottom = start + len;
  } else {
    thumb_.left = start;
    thumb_.right = start + len;
  }
  setNeedsDisplay(false);
}

void UIScrollBar::setVisibleRatio(float ratio) {
  ratio_ = ratio;
  if (ratio < 1.0f) placeThumb(thumbStart(), length() * ratio);
  // Needed for a ratio of 1 or more, where the thumb is not placed but the bar must vanish.
  setNeedsDisplay(false);
}

void UIScrollBar::setScrollPosition(float offsetComponent) {
  // With a length of 200 and a ratio of 0.25 the thumb is 50 long, and offset -400 puts its start
  // at 100.
  placeThumb(-offsetComponent * ratio_, thumbEnd() - thumbStart());
}

void UIScrollBar::onDraw(UIDrawContext* ctx) {
  // Written as a negation so that a NaN ratio also draws nothing.
  if (!(ratio_ < 1.0f)) return;
  const float w = ctx->getSize()->width;
  const float h = ctx->getSize()->height;
  // A thickness above the bar's own (the horizontal bar starts at its length) fills the bar.
  const float t = std::min(thickness_.current(), kind_ == K_Vertical ? w : h);
  UIRect track{0.0f, 0.0f, w, h};
  UIRect thumb = thumb_;
  if (kind_ == K_Vertical) {
    track.left = thumb.left = w - t;
    thumb.right = w;
  } else {
    track.top = thumb.top = h - t;
    thumb.bottom = h;
  }
  ctx->fillRect(track, trackColor_.current(), 0.0f);
  UIColor thumbColor;
  UIStyle::color(&thumbColor, 21);
  ctx->fillRect(thumb, thumbColor, 0.0f);
}

bool UIScrollBar::onPointerDown(const UIInputEvent* form) {
  UIPoint local;
  convertFromWindow(&local, touchPoint(form));
  const UISize& size = *getSize();
  if (local.x < 0.0f || local.y < 0.0f || local.x > size.width || local.y > size.height) return false;
  // The target thickness is tested, not the current one, so a bar on its way to zero already lets
  // presses through.
  if (!(thickness_.target() > 0.0f) || !(ratio_ < 1.0f)) return false;
  const float p = along(local);
  if (p >= thumbStart() - kThumbSlop && p <= thumbEnd() + kThumbSlop) {
    thumbDragging_ = true;
    // Remembers where the thumb was gripped, so that it does not jump to the finger on the first
    // drag.
    grabOffset_ = {local.x - thumb_.left, local.y - thumb_.top};
    if (owner_) owner_->getKineticScroller().clearVelocity();
  }
  return true;
}

void UIScrollBar::onPointerDrag(const UIInputEvent* form) {
  if (!thumbDragging_ || !owner_) return;
  UIPoint local;
  convertFromWindow(&local, touchPoint(form));
  const float thumbLength = thumbEnd() - thumbStart();
  // The start is held between 0 and length minus thumb, here 200 - 50 = 150, which is offset -150
  // / 0.25 = -600, the end of content 800 long in a view of 200.
  const float start = std::clamp(along(local) - along(grabOffset_), 0.0f, std::max(0.0f, length() - thumbLength));
  UIPoint offset = owner_->getContentOffset();
  (kind_ == K_Vertical ? offset.y : offset.x) = -(start / ratio_);
  owner_->setContentOffset(offset, false, true);
}

void UIScrollBar::onPointerUp(const UIInputEvent* form) {
  // The end of a drag must not also count as a press on the track.
  if (thumbDragging_) {
    thumbDragging_ = false;
    return;
  }
  if (!owner_) return;
  UIPoint local;
  convertFromWindow(&local, touchPoint(form));
  const UISize& size = *getSize();
  if (local.x < 0.0f || local.y < 0.0f || local.x > size.width || local.y > size.height) return;
  const bool vertical = kind_ == K_Vertical;
  const float view = vertical ? owner_->getSize()->height : owner_->getSize()->width;
  const float content = vertical ? owner_->getContentViewSize().height : owner_->getContentViewSize().width;
  UIPoint offset = owner_->getContentOffset();
  float& o = vertical ? offset.y : offset.x;
  const float p = along(local);
  if (p < thumbStart()) {
    // Limited to the distance left to the start: with a view of 200 and offset -100, the page of
    // 190 is cut to 100 and the offset becomes 0.
    o += std::min(kPageFraction * view, -o);
  } else if (p > thumbEnd()) {
    // Limited to the distance left to the end: with content of 800 and offset -500, 100 remain and
    // the offset stops at -600.
    o -= std::min(kPageFraction * view, o + content - view);
  } else {
    return;
  }
  owner_->setContentOffset(offset, false, true);
}

// Ends a drag without paging; the offset reached so far stays.
void UIScrollBar::onPointerCancel(const UIInputEvent*, uint32_t) { thumbDragging_ = false; }
