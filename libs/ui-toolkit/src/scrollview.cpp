/*
 * Shows a clipped window onto contentView_, whose position is the scroll offset: 0 at the start
 * and negative once scrolled, down to viewport size minus content size. Drags arrive from the
 * event filter and move the content through setContentOffset; wheel pushes and releases go to
 * kinetic_, and onRunLoopUpdate carries its motion to the content. Code that moves the content has
 * to keep kinetic_'s position in step with it. dragTarget_ is where the next drag step starts
 * from. The bars are children of the scroll view itself and so stay put while the content moves.
 */
#include "ui/scrollview.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/graphics/normalize2.h"
#include "foundation/platform/counter.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/i_ui_scroll_view_link.h"
#include "ui/scroll_bar.h"
#include "ui/scroll_view_event_filter.h"
#include "ui/utils/ui_delayed_toggle.h"

namespace {

constexpr float kBarThickness = 8.0f;
constexpr float kThinBar = 1.0f;
constexpr float kBarToggleSeconds = 0.35f;
constexpr float kShownHideDelay = 0.6f;
constexpr float kRubberBand = 0.15f;
constexpr float kAnimatedOffsetSeconds = 0.5f;
constexpr float kWheelFactor = 100.0f;
constexpr float kWheelStep = 0.033f;
constexpr float kRevealMargin = 20.0f;
constexpr uint32_t kAnimationOptions = 10;

UIPoint touchPoint(const UIInputEvent* form) {
  return {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
}

UIPoint toPoint(const UISize& s) { return {s.width, s.height}; }

// The shown and hidden looks of a bar; they run inside the toggle's animation.
void showBar(UIScrollBar* bar) {
  if (!(bar->getVisibleRatio() < 1.0f)) return;
  bar->setAlpha(1.0f);
  if (bar->getThickness() != kBarThickness) bar->setThickness(kBarThickness);
  UIColor track;
  bar->setTrackColor(*UIStyle::colorWithAlpha(&track, 18, 0.8f));
}

void hideBar(UIScrollBar* bar) {
  if (bar->getThickness() != kThinBar) bar->setThickness(kThinBar);
  UIColor track;
  bar->setTrackColor(*UIStyle::colorWithAlpha(&track, 18, 0.0f));
}

}  // namespace

UIScrollView::UIScrollView(UIPoint origin, UISize size)
    : UIView(origin, size), contentViewSize_(size), contentSize_(size), lastPointer_{FLT_MAX, FLT_MAX} {
  setClipsToBounds(true);
  contentView_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, size);
  contentView_->setUserInteraction(48);
  // Qualified on purpose: this class's addSubview puts views into the content view, where they
  // would scroll.
  UIView::addSubview(contentView_);
  kinetic_.init();
  filter_ = std::make_unique<UIScrollViewEventFilter>(this);
  if (IUIViewManager* manager = UIViewManager::instance()) {
    runLoop_ = manager->getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
  }
  setEventHandler(filter_.get());
  setRawTouchEventsEnabled(false);
  verticalBar_ = UIScrollBar::create({size.width - kBarThickness, 0.0f}, {kBarThickness, size.height},
                                     UIScrollBar::K_Vertical);
  verticalBar_->setOwner(this);
  verticalBar_->setAutoresizingMask(14);
  UIView::addSubview(verticalBar_);
  horizontalBar_ = UIScrollBar::create({0.0f, size.height - kBarThickness}, {size.width, kBarThickness},
                                       UIScrollBar::K_Horizontal);
  horizontalBar_->setOwner(this);
  horizontalBar_->setAutoresizingMask(11);
  UIView::addSubview(horizontalBar_);
  verticalToggle_ = std::make_unique<UIDelayedToggle>(kBarToggleSeconds, UIEasing::cubicInOut);
  horizontalToggle_ = std::make_unique<UIDelayedToggle>(kBarToggleSeconds, UIEasing::cubicInOut);
  UIScrollBar* vertical = verticalBar_.get();
  UIScrollBar* horizontal = horizontalBar_.get();
  // The callbacks hold plain pointers to the bars, so the toggles must go before the bars do, as
  // the destructor arranges.
  verticalToggle_->onShown = [vertical] { showBar(vertical); };
  verticalToggle_->onHidden = [vertical] { hideBar(vertical); };
  horizontalToggle_->onShown = [horizontal] { showBar(horizontal); };
  horizontalToggle_->onHidden = [horizontal] { hideBar(horizontal); };
  updateScrollBars();
}

UIScrollView::~UIScrollView() {
  // The run loop must not step a view that is being destroyed, and the handler is cleared before
  // the filter it points to is freed. Animations started by setContentOffset capture this, so they
  // are stopped here too.
  if (runLoop_) runLoop_->removeItem(this);
  setEventHandler(nullptr);
  filter_.reset();
  verticalToggle_.reset();
  horizontalToggle_.reset();
  UIAnimation::manager()->stopAnimationsOf(this);
}

const UIPoint& UIScrollView::getContentOffset() const { return *contentView_->getPosition(); }

float UIScrollView::hideDelay(const UIDelayedToggle& toggle) { return toggle.isShown() ? kShownHideDelay : 0.0f; }

void UIScrollView::showBars() {
  verticalToggle_->show(0.0f, 0.0f);
  horizontalToggle_->show(0.0f, 0.0f);
}

void UIScrollView::hideBars() {
  verticalToggle_->hide(hideDelay(*verticalToggle_));
  horizontalToggle_->hide(hideDelay(*horizontalToggle_));
}

void UIScrollView::repositionBars() {
  const UIPoint& offset = getContentOffset();
  verticalBar_->setScrollPosition(offset.y);
  horizontalBar_->setScrollPosition(offset.x);
}

void UIScrollView::applyOffset(const UIPoint& offset) {
  contentView_->setPosition(offset);
  if (link_) link_->contentOffsetChanged(offset);
}

// Returns true when the offset was taken exactly as asked, which onPointerDrag uses to tell free
// movement from a pull past an edge. clamp keeps the offset within the range: viewport 100 and
// content 300 allow -200 to 0, so -250 becomes -200. Without clamp, steps leading past an edge are
// damped instead.
bool UIScrollView::setContentOffset(const UIPoint& offset, bool animated, bool clamp) {
  const UIPoint c = getContentOffset();
  const UISize& v = *getSize();
  const UISize& s = contentViewSize_;
  UIPoint result = offset;
  bool unchanged = true;
  if (clamp) {
    result.x = std::max(std::min(offset.x, 0.0f), v.width - s.width);
    result.y = std::max(std::min(offset.y, 0.0f), v.height - s.height);
    dragTarget_ = result;
    unchanged = result == offset;
  } else {
    const auto band = [&](float p, float current, float view, float content) {
      const float d = current - p;
      // Only motion away from the range is damped, and then the whole step is: from 0 to 10 gives
      // 0 + 10 * 0.15 = 1.5, while going from 10 back to 5 gives 5.
      if ((p > 0.0f && d < 0.0f) || (p < view - content && d > 0.0f)) {
        unchanged = false;
        return current - d * kRubberBand;
      }
      return p;
    };
    result.x = band(offset.x, c.x, v.width, s.width);
    result.y = band(offset.y, c.y, v.height, s.height);
    dragTarget_ = offset;
  }
  kinetic_.setPosition(result);
  if (result == c) return unchanged;
  if (animated) {
    UIAnimation::animate(
        UIAnimation::manager(), kAnimatedOffsetSeconds, [this, result](UIAnimationController*) { applyOffset(result); },
        {}, UIEasing::cubicOut, kAnimationOptions, this);
  } else {
    applyOffset(result);
  }
  verticalBar_->setScrollPosition(result.y);
  horizontalBar_->setScrollPosition(result.x);
  onContentOffsetChanged({result.x - c.x, result.y - c.y}, {0.0f, 0.0f});
  return unchanged;
}

void UIScrollView::setContentSize(const UISize& size) {
  if (size == contentSize_) return;
  contentSize_ = size;
  const UISize& v = *getSize();
  // Grown to at least the viewport, so that the lower limit is not above 0: content 200 in a
  // viewport of 300 gives 300 and a limit of 0.
  contentViewSize_ = {std::max(v.width, size.width), std::max(v.height, size.height)};
  contentView_->setSize(contentViewSize_);
  UIPoint offset = getContentOffset();
  const float lowX = std::min(v.width - contentViewSize_.width, 0.0f);
  const float lowY = std::min(v.height - contentViewSize_.height, 0.0f);
  // Shrunken content pulls the offset back: viewport 300 and content 500 have a limit of -200, so
  // -350 becomes -200. onContentOffsetChanged is not called here, so a subclass must place its own
  // content afterwards, as ScrollGridView::layoutTiles does.
  if (offset.x < lowX || offset.y < lowY) {
    offset = {std::max(offset.x, lowX), std::max(offset.y, lowY)};
    contentView_->setPosition(offset);
    repositionBars();
  }
  updateScrollBars();
  kinetic_.clearVelocity();
  kinetic_.setPosition(offset);
  kinetic_.setBounds(toPoint(v), toPoint(contentViewSize_), true);
  if (link_) {
    link_->contentSizeChanged(contentViewSize_);
    link_->contentOffsetChanged(offset);
  }
}

void UIScrollView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  // Starts again from the requested size, since the old value may have been grown to a larger
  // viewport: content 200 in a viewport going from 500 to 300 must end at 300, not 500.
  // onViewportResized comes before the bounds because it may call setContentSize.
  contentViewSize_ = contentSize_;
  if (change.flags & UILayoutChange::LC_Size) onViewportResized(contentSize_);
  const UISize& v = *getSize();
  contentViewSize_ = {std::max(v.width, contentViewSize_.width), std::max(v.height, contentViewSize_.height)};
  contentView_->setSize(contentViewSize_);
  kinetic_.setBounds(toPoint(v), toPoint(contentViewSize_), true);
  setContentOffset(kinetic_.getPosition(), false, true);
  updateScrollBars();
  repositionBars();
}

bool UIScrollView::removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) {
  if (!releaseResources) return UIView::removeSubview(view, releaseResources);
  if (view == contentView_) contentView_->removeAllSubviews(false);
  return false;
}

void UIScrollView::addSubview(std::shared_ptr<UIView> view) { contentView_->addSubview(std::move(view)); }

void UIScrollView::setVerticalScrollEnabled(bool enabled) {
  verticalEnabled_ = enabled;
  verticalBar_->setHidden(!enabled);
}

void UIScrollView::setHorizontalScrollEnabled(bool enabled) {
  horizontalEnabled_ = enabled;
  horizontalBar_->setHidden(!enabled);
}

void UIScrollView::updateScrollBars() {
  const UISize& v = *getSize();
  const auto update = [this](bool enabled, float view, float content, UIScrollBar& bar, UIDelayedToggle& toggle) {
    // Content 0 is skipped because the ratio divides by it. Content 600 in a viewport of 300 gives
    // 0.5; a ratio of 1 means there is nothing to scroll.
    if (!enabled || content == 0.0f) return;
    const float ratio = view / content;
    bar.setVisibleRatio(ratio);
    if (!hovering_) return;
    if (ratio < 1.0f) {
      toggle.show(0.0f, 0.0f);
    } else {
      toggle.hide(0.0f);
    }
  };
  update(verticalEnabled_, v.height, contentViewSize_.height, *verticalBar_, *verticalToggle_);
  update(horizontalEnabled_, v.width, contentViewSize_.width, *horizontalBar_, *horizontalToggle_);
}

bool UIScrollView::onBar(const UIScrollBar& bar, const UIPoint& windowPoint) const {
  return !bar.isHidden() && bar.containsWindowPoint(windowPoint) && bar.getThickness() > 0.0f &&
         bar.getVisibleRatio() < 1.0f;
}

bool UIScrollView::onPointerDown(const UIInputEvent* form) {
  const UIPoint p = touchPoint(form);
  if (!containsWindowPoint(p)) return false;
  // A press on a bar is claimed without setting dragging_, so onPointerDrag does not move the
  // content along with it.
  if (onBar(*verticalBar_, p) || onBar(*horizontalBar_, p)) return true;
  if (directionFilter_) {
    const UISize& size = *getSize();
    UIPoint local;
    convertFromWindow(&local, p);
    // Kept 1 inside the edges so that the vectors to the corners have a length to normalize; the
    // inner max keeps the bounds of clamp in order for a tiny viewport.
    pressPoint_ = {std::clamp(local.x, 1.0f, std::max(1.0f, size.width - 1.0f)),
                   std::clamp(local.y, 1.0f, std::max(1.0f, size.height - 1.0f))};
    const UIPoint corners[4] = {{0.0f, size.height}, {0.0f, 0.0f}, {size.width, 0.0f}, {size.width, size.height}};
    // Splits the viewport into four sectors seen from the press point, one per side: 0 at x = 0, 1
    // at y = 0, 2 at x = width, 3 at y = height. The sum of two unit vectors gives the middle
    // direction, and half the angle between them the reach. From the centre of a square, sector 0
    // points to (-1, 0) and reaches 45 degrees either way.
    for (int i = 0; i < 4; ++i) {
      UIPoint a;
      UIPoint b;
      gfx::normalize2(&a, UIPoint{corners[i].x - pressPoint_.x, corners[i].y - pressPoint_.y});
      const UIPoint& next = corners[(i + 1) % 4];
      gfx::normalize2(&b, UIPoint{next.x - pressPoint_.x, next.y - pressPoint_.y});
      gfx::normalize2(&sectors_[i].direction, UIPoint{a.x + b.x, a.y + b.y});
      sectors_[i].halfAngle = std::acos(std::clamp(a.x * b.x + a.y * b.y, -1.0f, 1.0f)) / 2.0f;
    }
    sector_ = 4;
  }
  const uint64_t time = form->pointer.touches[0].time;
  lastSampleTime_ = time;
  dragging_ = true;
  lastPointer_ = p;
  // Taken from the current offset, so a drag that begins while the content is moving continues
  // without a jump.
  dragTarget_ = getContentOffset();
  accumulated_ = {};
  kinetic_.beginTracking(time);
  return true;
}

bool UIScrollView::shouldBeginScroll() const {
  // A dragThreshold of 8 gives 4, or 2 with the direction filter. accumulated_ sums absolute
  // steps, so moving back and forth counts too.
  const float threshold = UIStyle::dragThreshold() * 0.5f * (directionFilter_ ? 0.5f : 1.0f);
  if (!((verticalEnabled_ && accumulated_.y > threshold) || (horizontalEnabled_ && accumulated_.x > threshold))) {
    return false;
  }
  if (directionFilter_) {
    if (horizontalEnabled_ && !verticalEnabled_ && sector_ != 0 && sector_ != 2) return false;
    if (verticalEnabled_ && !horizontalEnabled_ && sector_ != 1 && sector_ != 3) return false;
  }
  const UISize& v = *getSize();
  return (horizontalEnabled_ && contentViewSize_.width > v.width) ||
         (verticalEnabled_ && contentViewSize_.height > v.height);
}

void UIScrollView::onPointerDrag(const UIInputEvent* form) {
  if (!dragging_) return;
  const UIPoint p = touchPoint(form);
  const float dx = p.x - lastPointer_.x;
  const float dy = p.y - lastPointer_.y;
  // Returns without storing the point, so slow moves add up until they pass 1 on an axis.
  if (std::fabs(dx) <= 1.0f && std::fabs(dy) <= 1.0f) return;
  accumulated_.x += std::fabs(dx);
  accumulated_.y += std::fabs(dy);
  const uint64_t time = form->pointer.touches[0].time;
  const auto remember = [&] {
    lastSampleTime_ = time;
    lastPointer_ = p;
  };
  if (directionFilter_) {
    UIPoint local;
    convertFromWindow(&local, p);
    UIPoint dir;
    gfx::normalize2(&dir, UIPoint{local.x - pressPoint_.x, local.y - pressPoint_.y});
    sector_ = 4;
    for (uint32_t i = 0; i < 4; ++i) {
      const float dot = std::clamp(dir.x * sectors_[i].direction.x + dir.y * sectors_[i].direction.y, -1.0f, 1.0f);
      if (std::acos(dot) <= sectors_[i].halfAngle) {
        sector_ = i;
        break;
      }
    }
  } else if (!shouldBeginScroll()) {
    // Storing the point here drops the distance used up by the threshold, so the content does not
    // jump when scrolling starts.
    remember();
    return;
  }
  const UISize& v = *getSize();
  // Movement is last minus current, so subtracting it follows the pointer: from 100 to 90 is 10,
  // and a target of 0 becomes -10.
  UIPoint movement{lastPointer_.x - p.x, lastPointer_.y - p.y};
  if (!horizontalEnabled_ || !(contentViewSize_.width > v.width)) movement.x = 0.0f;
  if (!verticalEnabled_ || !(contentViewSize_.height > v.height)) movement.y = 0.0f;
  if (movement.x == 0.0f && movement.y == 0.0f) {
    remember();
    return;
  }
  // A damped step adds no sample, so pulling past an edge does not count towards the motion after
  // release.
  if (setContentOffset({dragTarget_.x - movement.x, dragTarget_.y - movement.y}, false, false)) {
    if (!hovering_) showBars();
    kinetic_.addSample(movement, static_cast<uint32_t>(sys::counterToMs(time - lastSampleTime_)), time);
  }
  remember();
}

void UIScrollView::onPointerUp(const UIInputEvent* form) {
  kinetic_.release(form->pointer.touches[0].time);
  dragging_ = false;
  accumulated_ = {};
  if (!hovering_) {
    hideBars();
  } else {
    updateScrollBars();
  }
}

void UIScrollView::onPointerCancel(const UIInputEvent* form, uint32_t) {
  // Raised by the event filter while it cancels this view to start the scroll; ending the drag
  // here would undo that.
  if (cancelling_) return;
  if (dragging_) kinetic_.release(form->isPointer() ? form->pointer.touches[0].time : lastSampleTime_);
  dragging_ = false;
  hovering_ = false;
  hideBars();
}

// A drag whose press the view manager lets go of without a release or cancel (another button
// pressed over nothing takes the first responder away) ends as a cancel ends it; otherwise the
// scroller stayed tracking, the content stayed pulled past an edge and the wheel moved nothing.
void UIScrollView::didResignFirstResponder(std::shared_ptr<UIView>&) {
  if (!dragging_ || cancelling_) return;
  kinetic_.release(lastSampleTime_);
  dragging_ = false;
  accumulated_ = {};
  if (!hovering_) hideBars();
}

bool UIScrollView::onPointerHover(const UIInputEvent* form) {
  const bool inside = containsWindowPoint(touchPoint(form));
  // Acts on entering and leaving only, so repeated hover events do not call the toggles again.
  if (inside != hovering_) {
    hovering_ = inside;
    if (inside) {
      showBars();
    } else {
      hideBars();
    }
  }
  return inside;
}

bool UIScrollView::onEvent(const UIInputEvent* form) {
  if (form->type == UET_Wheel &&
      containsWindowPoint({static_cast<float>(form->wheel.x), static_cast<float>(form->wheel.y)})) {
    const float a = form->wheel.verticalDelta;
    const float b = form->wheel.horizontalDelta;
    UIPoint push;
    if (verticalEnabled_ && horizontalEnabled_) {
      push = {-b * kWheelFactor, -a * kWheelFactor};
    } else if (verticalEnabled_) {
      push = {0.0f, -a * kWheelFactor};
    } else if (horizontalEnabled_) {
      // The stronger wheel axis wins, so an ordinary vertical wheel scrolls sideways: a = 1, b = 0
      // pushes by 100.
      push = {(std::fabs(a) > std::fabs(b) ? a : b) * kWheelFactor, 0.0f};
    }
    kinetic_.drag(push, kWheelStep);
    return true;
  }
  if (form->type == UET_KeyboardOverlap && dragging_ && form->keyboardOverlap.mode != KOM_End) {
    kinetic_.release(lastSampleTime_);
  }
  return UIView::onEvent(form);
}

uint32_t UIScrollView::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  if (kinetic_.step(elapsedMs)) {
    applyOffset(kinetic_.getPosition());
    repositionBars();
    onContentOffsetChanged(kinetic_.getStepDisplacement(), kinetic_.getCurrentVelocity());
  } else {
    // With no step to apply, kinetic_ takes over the content view's position, which an animation
    // or a drag may have changed.
    kinetic_.setPosition(getContentOffset());
  }
  // Runs during a drag too, so the undamped target from setContentOffset lasts only until the next
  // update.
  dragTarget_ = kinetic_.getPosition();
  return 0;
}

void UIScrollView::scrollToVisible(UIView* descendant) {
  if (!descendant) return;
  UIRect d;
  UIRect f;
  descendant->getWindowFrame(&d);
  getWindowFrame(&f);
  UIPoint offset = getContentOffset();
  const UIPoint before = offset;
  if (verticalEnabled_) {
    // Checks the far edge first, so a view that overhangs both ends is aligned by its bottom or
    // right. A bottom of 350 against 300 moves the offset by -70, margin included.
    if (d.bottom > f.bottom) {
      offset.y -= d.bottom - f.bottom + kRevealMargin;
    } else if (d.top < f.top) {
      offset.y += f.top - d.top + kRevealMargin;
    }
  }
  if (horizontalEnabled_) {
    if (d.right > f.right) {
      offset.x -= d.right - f.right + kRevealMargin;
    } else if (d.left < f.left) {
      offset.x += f.left - d.left + kRevealMargin;
    }
  }
  if (offset == before) return;
  setContentOffset(offset, true, true);
  if (dragging_) kinetic_.release(lastSampleTime_);
}
