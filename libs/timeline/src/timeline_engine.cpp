/*
 * Keeps the visible time range, cursor, pointer and item rows of a timeline, and drives it one
 * frame at a time. Each range end is a spring with a target and a current value: range setters,
 * scrolls and zooms go through applyRange, which sets the target, and update moves the current
 * value towards it, lays out and draws the items, then reports how the range changed. items_ is
 * sorted by group for rows and input, entries_ by order for drawing, and entry_ links the two. The
 * item list must not change during update.
 */
#include "timeline/timeline_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/platform/fatal_assert.h"
#include "timeline/timeline_base_renderer.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_item.h"

namespace Timeline {

namespace {

using Wide = __int128;

constexpr uint32_t kInitialEntries = 16;
// Longer frames are split, since one big step could make the spring overshoot: a dt of 16 runs as
// 7, 7 and 2.
constexpr float kMaxSubStep = 7.0f;
constexpr float kRestVelocity = 0.00001f;
// In pixels per frame; slower drifts are not reported as changes.
constexpr float kReportVelocity = 0.25f;
// Tested as either flag, not both: a scroll waives one bound and keeps its span, so the span
// limits are not checked.
constexpr uint32_t kSpanChecksOff = TimelineEngine::WaiveUpperBound | TimelineEngine::WaiveLowerBound;

// Brings a 128-bit result back into 64-bit time, where it would otherwise wrap below 0 or above
// all ones.
uint64_t saturate(Wide v) {
  if (v < 0) {
    return 0;
  }
  return v > static_cast<Wide>(kAllOnes) ? kAllOnes : static_cast<uint64_t>(v);
}

bool inside(const UIRect& r, UIPoint p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

TimelineEngine::TimelineEngine(uint64_t centre, uint32_t halfSpan) {
  const Wide half = static_cast<Wide>(halfSpan) * kHalfMinute;
  storeTarget(saturate(static_cast<Wide>(centre) - half), saturate(static_cast<Wide>(centre) + half));
  start_.current = start_.target;
  end_.current = end_.target;
  setCursorTime(centre);
  reportedStart_ = start_.current;
  reportedEnd_ = end_.current;
  entries_.reserve(kInitialEntries);
  applyGeometry(false);
}

TimelineEngine::~TimelineEngine() {
  // Every item leaves before any is told, so that what an item does in onDetach finds none held.
  std::vector<TimelineItem*> items;
  items.swap(items_);
  entries_.clear();
  for (TimelineItem* item : items) {
    item->owner_ = nullptr;
    item->entry_ = -1;
  }
  for (TimelineItem* item : items) {
    item->releaseResources(canvas_);
    item->onDetach(this);
  }
  if (canvas_ != nullptr) {
    canvas_->clearTextCache();
    canvas_->engine_ = nullptr;
  }
}

// Range and cursor.

uint64_t TimelineEngine::rangeStart(bool current) const { return current ? start_.current : start_.target; }

uint64_t TimelineEngine::rangeEnd(bool current) const { return current ? end_.current : end_.target; }

uint32_t TimelineEngine::setRange(uint64_t start, uint64_t end, bool immediate) {
  return static_cast<uint32_t>(setRangeWithMode(start, end, 1, immediate));
}

int32_t TimelineEngine::setRangeWithMode(uint64_t start, uint64_t end, uint32_t mode, bool immediate) {
  return applyRange(start, end, mode, immediate);
}

// Returns 1 when the range is stored as asked, 2 when clampInto had to place it, 0 for an empty or
// reversed range and -1 for a span at or beyond a limit; the last two leave the state untouched.
// The arguments are wide so that callers can pass ends below 0 or past all ones.
int32_t TimelineEngine::applyRange(Wide start, Wide end, uint32_t mode, bool immediate) {
  if (end <= start) {
    return 0;
  }
  const Wide span = end - start;
  if ((mode & kSpanChecksOff) == 0) {
    if ((mode & WaiveMaxSpan) == 0 && span >= static_cast<Wide>(maxSpan_)) {
      return -1;
    }
    if ((mode & WaiveMinSpan) == 0 && span <= static_cast<Wide>(minSpan_)) {
      return -1;
    }
  }
  const bool beyond = ((mode & WaiveUpperBound) == 0 && end > static_cast<Wide>(upperBound_)) ||
                      ((mode & WaiveLowerBound) == 0 && start < static_cast<Wide>(lowerBound_));
  if (beyond) {
    // Sets only the target; with mode 1 the current range then glides there even if immediate is
    // set.
    clampInto(start, end);
    // No time lies beyond the outermost bounds, so a drag past them stops at once rather than
    // springing back from a range that cannot be stored.
    if (immediate && mode != 1) {
      storeCurrent(start_.target, end_.target);
    }
    return 2;
  }
  storeTarget(static_cast<uint64_t>(start), static_cast<uint64_t>(end));
  if (immediate) {
    storeCurrent(static_cast<uint64_t>(start), static_cast<uint64_t>(end));
  }
  return 1;
}

void TimelineEngine::storeTarget(uint64_t start, uint64_t end) {
  start_.target = start;
  end_.target = end;
}

void TimelineEngine::storeCurrent(uint64_t start, uint64_t end) {
  start_.current = start;
  end_.current = end;
  // Old motion would carry the new range off its place.
  start_.velocity = 0.0f;
  end_.velocity = 0.0f;
  start_.remainder = 0.0;
  end_.remainder = 0.0;
  // Zero makes the next update report the jump although the springs stand still.
  lastFrameTime_ = 0.0f;
}

// Fits the span to its limits about the centre, then moves the range so that a quarter of it
// reaches back over a bound it has left too far behind. With bounds of 1000 to 2000, a range of
// 2100 to 2500 becomes 1900 to 2300.
void TimelineEngine::clampInto(Wide start, Wide end) {
  Wide span = end - start;
  if (span > static_cast<Wide>(maxSpan_)) {
    const Wide excess = span - static_cast<Wide>(maxSpan_);
    start += excess / 2;
    end -= excess - excess / 2;
  } else if (span < static_cast<Wide>(minSpan_)) {
    const Wide missing = static_cast<Wide>(minSpan_) - span;
    start -= missing / 2;
    end += missing - missing / 2;
  }
  span = end - start;
  const Wide quarter = span / 4;
  if (start > static_cast<Wide>(upperBound_) - quarter) {
    start = static_cast<Wide>(upperBound_) - quarter;
    end = start + span;
  }
  if (end < static_cast<Wide>(lowerBound_) + quarter) {
    end = static_cast<Wide>(lowerBound_) + quarter;
    start = end - span;
  }
  // No tick lies before 0 or after all ones: a placement past them would lose span (a pan against
  // them would zoom in); it keeps its span against the end instead.
  if (start < 0) {
    start = 0;
    end = span;
  } else if (end > static_cast<Wide>(kAllOnes)) {
    end = static_cast<Wide>(kAllOnes);
    start = end - span;
  }
  storeTarget(saturate(start), saturate(end));
}

// The same quarter rule as in clampInto, so the two must change together; end may not lie before
// start, as the difference is unsigned.
bool TimelineEngine::crossesBound(uint64_t start, uint64_t end) const {
  const Wide quarter = static_cast<Wide>(end - start) / 4;
  return static_cast<Wide>(start) > static_cast<Wide>(upperBound_) - quarter ||
         static_cast<Wide>(end) < static_cast<Wide>(lowerBound_) + quarter;
}

void TimelineEngine::centerOn(uint64_t time, uint32_t halfSpan, bool immediate) {
  if (time == 0) {
    return;
  }
  const Wide half = halfSpan != 0 ? static_cast<Wide>(halfSpan) * kHalfMinute
                                  : static_cast<Wide>(end_.target - start_.target) / 2;
  setRange(saturate(static_cast<Wide>(time) - half), saturate(static_cast<Wide>(time) + half), immediate);
}

void TimelineEngine::centerOnCursor(uint32_t halfSpan, bool immediate) { centerOn(cursor_, halfSpan, immediate); }

void TimelineEngine::setCursorTime(uint64_t time) {
  cursor_ = time;
  if (follow_ == 0) {
    return;
  }
  const uint64_t span = end_.target - start_.target;
  Wide start;
  // Without magnification the range stays put while the cursor is strictly inside it; otherwise
  // the cursor is kept in the middle, the point that magnify leaves in place.
  if (magnification_ == 0.0f) {
    if (time > start_.target && time < end_.target) {
      return;
    }
    // Leaves most of the range free in the direction of travel: with a span of 1000, a cursor of
    // 5000 at or past the end gives 4900 to 5900, one at or before the start 4100 to 5100.
    const double share = time <= start_.target ? 0.9 : 0.1;
    start = static_cast<Wide>(time) - static_cast<Wide>(static_cast<double>(span) * share);
  } else {
    start = static_cast<Wide>(time) - static_cast<Wide>(span / 2);
  }
  const Wide end = start + static_cast<Wide>(span);
  if (end > static_cast<Wide>(kAllOnes)) {
    return;
  }
  applyRange(start, end, 1, false);
}

void TimelineEngine::setCursorFromPixel(float x) { setCursorTime(pixelToTime(x)); }

// Returns the ticks asked for as a magnitude, even if the bounds cut the move short. With 500
// pixels for 10000 ticks, a dx of -25 moves 500 ticks earlier.
uint64_t TimelineEngine::scrollByPixels(float dx, bool immediate) {
  if (dx == 0.0f && !immediate) {
    return 0;
  }
  if (contentWidth_ <= 0.0f) {
    return 0;
  }
  const double span = static_cast<double>(end_.current - start_.current);
  const auto ticks = static_cast<uint64_t>(std::fabs(dx) / contentWidth_ * span);
  scrollByTicks(ticks, dx > 0.0f ? 1 : -1, immediate);
  return ticks;
}

uint64_t TimelineEngine::scrollByTicks(uint64_t ticks, int32_t direction, bool immediate) {
  // With immediate set a move of 0 still goes through: it pins the target to the current range and
  // so halts a running animation.
  if (ticks == 0 && !immediate) {
    return 0;
  }
  const Wide start = immediate ? start_.current : start_.target;
  const Wide end = immediate ? end_.current : end_.target;
  const Wide move = direction > 0 ? static_cast<Wide>(ticks) : -static_cast<Wide>(ticks);
  // Only the bound ahead is checked, so a range lying past the other one can still move back.
  applyRange(start + move, end + move, direction > 0 ? WaiveLowerBound : WaiveUpperBound, immediate);
  return ticks;
}

void TimelineEngine::zoomAround(float x, float factor, bool immediate) {
  if (!(factor > -1.0f && factor < 1.0f) || factor == 0.0f || contentWidth_ <= 0.0f) {
    return;
  }
  const double span = static_cast<double>(end_.current - start_.current);
  const double share = (x - content_.left) / contentWidth_;
  const Wide start = static_cast<Wide>(start_.current) - static_cast<Wide>(share * span * factor);
  const Wide end = static_cast<Wide>(end_.current) + static_cast<Wide>((1.0 - share) * span * factor);
  // A range already too narrow may still widen, and one too wide may still shrink.
  applyRange(saturate(start), saturate(end), factor > 0.0f ? WaiveMinSpan : WaiveMaxSpan, immediate);
}

void TimelineEngine::pinchZoom(float x1, float dx1, float x2, float dx2) {
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(dx1, dx2);
  }
  if (x1 == x2) {
    return;
  }
  if (dx2 == 0.0f) {
    zoomAround(x2, dx1 / (x1 - x2), true);
    return;
  }
  if (dx2 == dx1) {
    return;  // both points moved alike: no point stands still
  }
  // The pivot is the point whose dx, interpolated between the two, is 0. An x1 of 100 with dx 10
  // and an x2 of 300 with dx -30 give a pivot of 150 and a factor of -0.2, which narrows the range
  // by a fifth.
  const float pivot = x1 + (1.0f - dx2 / (dx2 - dx1)) * (x2 - x1);
  if (x2 != pivot) {
    zoomAround(pivot, dx2 / (x2 - pivot), true);
  }
}

// The target is drawn back to the current range, not the reverse, so the view stays where it is.
void TimelineEngine::stopAnimation() {
  start_.target = start_.current;
  end_.target = end_.current;
  start_.velocity = 0.0f;
  end_.velocity = 0.0f;
}

// The lead a target needs for the spring's pull to balance its damping at this velocity, so that
// the motion neither speeds up nor slows at first.
float TimelineEngine::flingDistance(float velocity) const {
  return velocity * start_.damping / start_.stiffness;
}

// Time and pixels.

float TimelineEngine::magnify(float x) const {
  if (magnification_ == 0.0f) {
    return x;
  }
  const float k = 0.001f * magnification_;
  const float h = contentWidth_ * 0.5f;
  const float d = x - h;
  if (std::fabs(d) > h || h <= 0.0f) {
    return x;
  }
  // c is chosen so that the middle and both ends keep their place while pixels near the middle
  // spread out. At width 1000 and magnification 10, k is 0.01 and c about 279, so 600 moves to
  // about 693.
  const float c = h / std::log(k * h + 1.0f);
  return h + std::copysign(c * std::log(k * std::fabs(d) + 1.0f), d);
}

float TimelineEngine::unmagnify(float x) const {
  if (magnification_ == 0.0f) {
    return x;
  }
  const float k = 0.001f * magnification_;
  const float h = contentWidth_ * 0.5f;
  const float d = x - h;
  if (std::fabs(d) > h || h <= 0.0f) {
    return x;
  }
  // Must mirror magnify, with the same k, h and c, or pointer positions would miss the times drawn
  // there.
  const float c = h / std::log(k * h + 1.0f);
  return h + std::copysign((std::exp(std::fabs(d) / c) - 1.0f) / k, d);
}

float TimelineEngine::timeToPixel(uint64_t time, bool clamp) const {
  if (clamp) {
    if (time < start_.current) {
      return content_.left - 1.0f;
    }
    if (time > end_.current) {
      return content_.right + 1.0f;
    }
  }
  const uint64_t span = end_.current - start_.current;
  if (span == 0) {
    return content_.left;
  }
  Wide diff = static_cast<Wide>(time) - static_cast<Wide>(start_.current);
  if (diff > std::numeric_limits<int64_t>::max() || diff < std::numeric_limits<int64_t>::min()) {
    diff = 0;
  }
  const double x = static_cast<double>(static_cast<int64_t>(diff)) / static_cast<double>(span) * contentWidth_;
  return content_.left + magnify(static_cast<float>(x));
}

uint64_t TimelineEngine::pixelToTime(float x) const {
  if (contentWidth_ <= 0.0f) {
    return start_.current;
  }
  const double span = static_cast<double>(end_.current - start_.current);
  const double offset = unmagnify(x - content_.left) / contentWidth_ * span;
  return saturate(static_cast<Wide>(start_.current) + static_cast<Wide>(offset));
}

float TimelineEngine::ticksPerPixel() const {
  if (contentWidth_ <= 0.0f) {
    return 0.0f;
  }
  return static_cast<float>(static_cast<double>(end_.current - start_.current) / contentWidth_);
}

float TimelineEngine::pixelVelocity(bool average, float timeFactor) const {
  const float perPixel = ticksPerPixel();
  if (perPixel <= 0.0f) {
    return 0.0f;
  }
  const float a = std::fabs(start_.velocity);
  const float b = std::fabs(end_.velocity);
  const float v = average ? (a + b) * 0.5f : std::max(a, b);
  return v / perPixel * timeFactor;
}

// Geometry.

void TimelineEngine::applyGeometry(bool keepScale) {
  inner_ = {insets_.left, insets_.top, viewSize_.width - insets_.right, viewSize_.height - insets_.bottom};
  const Transform inverse = canvas_ != nullptr ? canvas_->setOrientation(layoutMode_, viewSize_) : Transform{};
  const UIRect content = inverse.mapRect(inner_);
  if (keepScale && contentWidth_ > 0.0f) {
    // Times keep their pixels: the pixels gained or lost at either end add or remove time.
    const double perPixel = static_cast<double>(end_.current - start_.current) / contentWidth_;
    // Growing from 500 to 600 pixels on the right at 20 ticks a pixel adds 2000 ticks to the end.
    // Target and current shift alike, so a running animation keeps its distance.
    const auto left = static_cast<Wide>((content.left - content_.left) * perPixel);
    const auto right = static_cast<Wide>((content.right - content_.right) * perPixel);
    start_.target = saturate(static_cast<Wide>(start_.target) + left);
    end_.target = saturate(static_cast<Wide>(end_.target) + right);
    start_.current = saturate(static_cast<Wide>(start_.current) + left);
    end_.current = saturate(static_cast<Wide>(end_.current) + right);
    // The range jumped: the next update reports it, as it does a range set at once.
    if (left != 0 || right != 0) {
      lastFrameTime_ = 0.0f;
    }
  }
  content_ = content;
  contentWidth_ = content.right - content.left;
}

void TimelineEngine::setSize(float width, float height) {
  if (viewSize_.width == width && viewSize_.height == height) {
    return;
  }
  viewSize_ = {width, height};
  applyGeometry(true);
  if ((overflow_ & RowsAbove) != 0) {
    // Keeps the last row from leaving a gap below it: with 300 pixels visible of 500, a scroll of
    // -250 becomes -200. The figures come from the last layout.
    const float visible = content_.bottom - content_.top - bandStart_;
    rowScroll_ = std::min(0.0f, std::max(rowScroll_, visible - scrollableHeight_));
  }
}

void TimelineEngine::setInsets(float left, float top, float right, float bottom) {
  insets_ = {left, top, right, bottom};
  applyGeometry(true);
}

void TimelineEngine::setLayoutMode(uint32_t mode) {
  layoutMode_ = mode;
  if (canvas_ != nullptr) {
    canvas_->clearTextCache();
    canvas_->setCompactMode(compactMode_);
  }
  for (TimelineItem* item : items_) {
    item->updateMetrics(compactMode_);
  }
  applyGeometry(true);
}

void TimelineEngine::setCompactMode(uint32_t mode) {
  compactMode_ = mode;
  if (canvas_ != nullptr) {
    canvas_->clearTextCache();
    canvas_->setCompactMode(mode);
  }
  for (TimelineItem* item : items_) {
    item->updateMetrics(mode);
  }
}

// Canvas and items.

void TimelineEngine::setCanvas(TimelineCanvas* canvas) {
  canvas_ = canvas;
  if (canvas != nullptr) {
    canvas->bind(this);
    canvas->setCompactMode(compactMode_);
  }
  applyGeometry(false);
}

bool TimelineEngine::addItem(TimelineItem* item, uint32_t group, int32_t order) {
  if (item == nullptr || item->owner_ != nullptr) {
    return false;
  }
  FATAL_ASSERT_MSG(updating_ == 0, "items change only outside update");
  item->owner_ = this;
  item->updateMetrics(compactMode_);
  item->group_ = group;
  item->order_ = order;
  // Sorted by group, then order; layout relies on a group's items being adjacent. Among equals the
  // newest goes first.
  auto at = std::find_if(items_.begin(), items_.end(), [&](const TimelineItem* other) {
    return other->group_ > group || (other->group_ == group && other->order_ >= order);
  });
  items_.insert(at, item);
  item->onAttach(this);
  renumberEntries();
  return true;
}

void TimelineEngine::renumberEntries() {
  if (entries_.capacity() < items_.size()) {
    entries_.reserve(items_.size() * 2);
  }
  entries_.assign(items_.size(), LayoutEntry{});
  for (size_t i = 0; i < items_.size(); ++i) {
    entries_[i].item = items_[i];
  }
  // Drawing goes by order alone, across groups: an item of group 1 with order 2 comes before one
  // of group 0 with order 5. Ties keep their sequence from items_.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const LayoutEntry& a, const LayoutEntry& b) { return a.item->order_ < b.item->order_; });
  for (size_t k = 0; k < entries_.size(); ++k) {
    entries_[k].item->entry_ = static_cast<int32_t>(k);
  }
}

void TimelineEngine::detach(TimelineItem* item, bool release) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) {
    return;
  }
  FATAL_ASSERT_MSG(updating_ == 0, "items change only outside update");
  items_.erase(it);
  renumberEntries();
  item->owner_ = nullptr;
  item->entry_ = -1;
  if (release) {
    item->releaseResources(canvas_);
    item->onDetach(this);
  }
  if (items_.empty() && canvas_ != nullptr) {
    canvas_->clearTextCache();
  }
}

bool TimelineEngine::removeItem(TimelineItem* item) {
  if (item == nullptr || item->owner_ != this) {
    return false;
  }
  detach(item, true);
  return true;
}

uint32_t TimelineEngine::removeAllItems() {
  const auto count = static_cast<uint32_t>(items_.size());
  while (!items_.empty()) {
    detach(items_.back(), true);
  }
  return count;
}

void TimelineEngine::releaseItemResources() {
  for (TimelineItem* item : items_) {
    item->releaseResources(canvas_);
  }
}

// Rows and pointer.

bool TimelineEngine::scrollRows(float delta, bool wheel) {
  if (wheel) {
    const float band = content_.bottom - content_.top - bandStart_;
    if (band <= 0.0f) {
      return false;
    }
    // Scales a distance along the band to the full row height, with the sign turned: 10 on a band
    // of 300 with 600 to scroll and a row scale of 1 gives -20.
    delta = -delta * scrollableHeight_ * rowScale_ / band;
  }
  if (delta > 0.0f ? (overflow_ & RowsBelow) == 0 : (delta == 0.0f || (overflow_ & RowsAbove) == 0)) {
    return false;
  }
  rowScroll_ = std::min(0.0f, rowScroll_ - delta);
  return true;
}

void TimelineEngine::setPointer(UIPoint position, uint32_t flags, uint32_t mode) {
  if ((mode & 2) != 0 && canvas_ != nullptr) {
    position = canvas_->inverseTransform().map(position);
  }
  pointer_ = position;
  // Flags pile up until the next layout hands them out, while only the latest position is kept.
  pointerFlags_ |= flags;
  if ((mode & 1) != 0 && (flags & Move) == 0 && !inside(content_, position)) {
    pointerFlags_ |= End;
  }
}

// Stacks one row per group, as tall as its tallest visible item. Groups up to fixedGroupLimit_
// stand still; the rest form a band that rowScroll_ shifts. With a fixed row of 40, a scaled gap
// of 5 and a scroll of -30, the band starts at 45 and its first row at 15, so RowsAbove is set.
void TimelineEngine::layout() {
  const uint64_t pointerTime = pixelToTime(pointer_.x);
  const float pointerY = pointer_.y - content_.top;
  const float contentHeight = content_.bottom - content_.top;
  uint32_t flags = pointerFlags_;
  overflow_ = 0;
  scrollableHeight_ = 0.0f;
  bool band = false;
  float y = 0.0f;
  size_t i = 0;
  while (i < items_.size()) {
    const uint32_t group = items_[i]->group_;
    size_t j = i;
    while (j < items_.size() && items_[j]->group_ == group) {
      ++j;
    }
    if (i != 0) {
      y += rowGap_ * rowScale_;
      if (band) {
        scrollableHeight_ += rowGap_ * rowScale_;
      }
    }
    if (!band && static_cast<int64_t>(group) > fixedGroupLimit_) {
      band = true;
      bandStart_ = y;
      y += rowScroll_;
    }
    const float scale = band ? rowScale_ : 1.0f;
    float height = 0.0f;
    for (size_t k = i; k < j; ++k) {
      if (items_[k]->isVisible()) {
        height = std::max(height, items_[k]->height() * scale);
      }
    }
    const float top = y;
    const float bottom = y + height;
    if (bottom > contentHeight) {
      overflow_ |= RowsBelow;
    }
    if (band && top < bandStart_) {
      overflow_ |= RowsAbove;
    }
    // A band row counts as hidden above only when it has wholly left the band; the clip in draw
    // cuts a partial one.
    const bool drawn = top < contentHeight && !(band && bottom <= bandStart_);
    for (size_t k = i; k < j; ++k) {
      TimelineItem* item = items_[k];
      LayoutEntry& entry = entries_[static_cast<size_t>(item->entry_)];
      entry.enabled = item->isVisible() ? 1 : 0;
      entry.visible = drawn ? 1 : 0;
      entry.y = top + content_.top;
      entry.scale = scale;
      entry.fixed = band ? 0 : 1;
      if (flags != 0 && entry.enabled != 0) {
        const bool outside = pointerY < top || (band && pointerY < bandStart_) || pointerY >= bottom ||
                             pointerY >= contentHeight;
        // Each item returns the flags left for the next one, and 0 ends the passing on. Items the
        // pointer is not over are asked too, and told so.
        flags = item->handleInput(pointerTime, (pointerY - top) / scale, flags, outside);
      }
    }
    if (band) {
      scrollableHeight_ += height;
    }
    y = bottom;
    i = j;
  }
  if (!band) {
    bandStart_ = y;
  }
  pointerFlags_ = 0;
}

void TimelineEngine::draw(float dt, uint32_t& change) {
  canvas_->beginFrame(dt);
  layout();
  if (renderer_ != nullptr) {
    renderer_->drawBackground(inner_, viewSize_);
  }
  canvas_->beginDraw();
  bool first = true;
  uint8_t lastFixed = 1;
  for (const LayoutEntry& entry : entries_) {
    if (entry.enabled == 0) {
      continue;
    }
    // The clip changes only between fixed and band items, and only when rows overflow, so that
    // scrolled rows cannot cover the fixed ones.
    if (first || (entry.fixed != lastFixed && overflow_ != 0)) {
      UIRect clip = content_;
      if (entry.fixed == 0 && overflow_ != 0) {
        clip.top = content_.top + bandStart_;
      }
      canvas_->setClip(clip);
      first = false;
    }
    lastFixed = entry.fixed;
    if (entry.visible != 0) {
      canvas_->drawItem(entry.y, entry.scale, entry.item);
    }
    if (entry.item->isAnimating()) {
      change |= ItemAnimating;
    }
  }
  canvas_->endDraw();
  if (renderer_ != nullptr) {
    canvas_->drawItem(0.0f, 1.0f, nullptr);
    renderer_->drawOverlay(content_);
    if (overflow_ != 0 && scrollableHeight_ > 0.0f) {
      const float band = content_.bottom - content_.top - bandStart_;
      UIRect area = content_;
      area.top += bandStart_;
      // Scrolled by 150 of 600 with a band of 300, the indicator starts at 0.25 and covers 0.5.
      renderer_->drawScrollIndicator(overflow_, -rowScroll_ / scrollableHeight_,
                                     std::min(1.0f, band / scrollableHeight_), area);
    }
  }
}

void TimelineEngine::stepSpring(Spring& spring, float dt) {
  float remaining = dt;
  if (!(remaining > 0.0f)) {
    return;
  }
  do {
    const float step = std::min(remaining, kMaxSubStep);
    remaining -= step;
    const bool above = spring.current > spring.target;
    const float distance =
        static_cast<float>(above ? spring.current - spring.target : spring.target - spring.current);
    spring.lastDistance = distance;
    const float sign = above ? 1.0f : -1.0f;
    spring.velocity += step * (-(spring.stiffness * distance) * sign - spring.damping * spring.velocity);
    const double move = static_cast<double>(spring.velocity) * step + spring.remainder;
    const double whole = std::trunc(move);
    // Times are whole ticks, so the fraction waits for the next step: a move of 2.7 advances 2 and
    // carries 0.7. Without it slow motion would stall.
    spring.remainder = move - whole;
    spring.current = saturate(static_cast<Wide>(spring.current) + static_cast<Wide>(whole));
  } while (remaining > 0.0f && std::fabs(spring.velocity) > kRestVelocity);
  if (std::fabs(spring.velocity) <= kRestVelocity) {
    const uint64_t left = spring.current > spring.target ? spring.current - spring.target
                                                         : spring.target - spring.current;
    if (left <= 1) {
      spring.current = spring.target;
      spring.velocity = 0.0f;
      spring.remainder = 0.0;
    }
  }
}

uint32_t TimelineEngine::update(float dt, bool current) {
  FATAL_ASSERT(updating_ == 0);
  updating_ = 1;
  stepSpring(start_, dt);
  stepSpring(end_, dt);
  if (end_.target > start_.target) {
    const uint64_t span = end_.target - start_.target;
    // Geometry changes move the target without checking the bounds, so they are enforced here, but
    // only for spans strictly within the limits, which clampInto leaves at their length.
    if (span > minSpan_ && span < maxSpan_ && crossesBound(start_.target, end_.target)) {
      clampInto(start_.target, end_.target);
    }
  }
  uint32_t change = 0;
  if (canvas_ != nullptr) {
    draw(dt, change);
  }
  // lastFrameTime_ is 0 after a jump, when the velocity says nothing.
  if (lastFrameTime_ == 0.0f || pixelVelocity(false, dt) > kReportVelocity) {
    const uint64_t start = current ? start_.current : start_.target;
    const uint64_t end = current ? end_.current : end_.target;
    // Opposite moves of the two ends mean a zoom: after 100 to 200, a range of 90 to 210 is
    // ZoomedOut, and one of 90 to 190 MovedEarlier.
    if (start < reportedStart_) {
      change |= end > reportedEnd_ ? ZoomedOut : MovedEarlier;
    } else if (start > reportedStart_) {
      change |= end < reportedEnd_ ? ZoomedIn : MovedLater;
    } else if (end != reportedEnd_) {
      // A zoom anchored at the start moves only the end.
      change |= end > reportedEnd_ ? ZoomedOut : ZoomedIn;
    }
  }
  // Stored even when nothing was reported, so the next comparison covers a single update.
  reportedStart_ = current ? start_.current : start_.target;
  reportedEnd_ = current ? end_.current : end_.target;
  lastFrameTime_ = dt;
  updating_ = 0;
  return change;
}

}  // namespace Timeline
