/*
 * Lets the user drag out a time range and draws it as a band with two edges and a label for the
 * edge being moved. Input changes the two times and the drag state, and drawing reads them. One
 * value flows back: each full draw records whether the band was wide enough for a label, and the
 * end of a drag uses that to keep or clear the range. The two times may be in either order, so
 * code that needs them sorted has to ask for it.
 */
#include "timeline/selection_timeline.h"

#include <algorithm>

#include "foundation/platform/date_pattern.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_engine.h"

namespace Timeline {

namespace {

constexpr float kHeight = 5.0f;
constexpr float kLabelMinWidth = 18.0f;
// Smaller than kLabelMinWidth, so a drag with equal ends is drawn without a label and is cleared
// when it ends.
constexpr float kEmptyDragWidth = 10.0f;

// Subtracts the smaller from the larger because the times are unsigned: 3 - 5 would wrap to a huge
// value instead of giving 2.
uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

SelectionTimeline::SelectionTimeline() : pattern_(sys::localizedDatePattern(u"MM/dd HH:mm:ss j")) {}

SelectionTimeline::~SelectionTimeline() { sys::releaseDatePattern(pattern_); }

float SelectionTimeline::height() const { return kHeight; }

void SelectionTimeline::updateMetrics(uint32_t compactMode) {
  compactMode_ = compactMode;
  const uint32_t mode = owner() != nullptr ? owner()->layoutMode() & 0xf : 0;
  zoneHeight_ = (mode == 0 || mode == 3) ? 56.0f : 110.0f;
}

// The order is kept as given. A drag can also carry one edge past the other and leave start_ above
// end_.
void SelectionTimeline::setSelection(uint64_t start, uint64_t end) {
  start_ = start;
  end_ = end;
}

uint64_t SelectionTimeline::selectionStart(bool ordered) const { return ordered ? std::min(start_, end_) : start_; }

uint64_t SelectionTimeline::selectionEnd(bool ordered) const { return ordered ? std::max(start_, end_) : end_; }

bool SelectionTimeline::draggedTime(uint64_t* time) const {
  if (dragState_ != DraggingStart && dragState_ != DraggingEnd) {
    return false;
  }
  *time = dragState_ == DraggingStart ? start_ : end_;
  return true;
}

void SelectionTimeline::setColors(const Color& band, const Color& edges, const Color& label) {
  band_ = band;
  edges_ = edges;
  label_ = label;
}

// Only the pointers are kept and the destructor does not release them, so the bitmaps must stay
// valid while draw can run. Null is allowed: an edge becomes a one-pixel bar, a label is text
// alone.
void SelectionTimeline::setHandleBitmaps(BitmapObject* leftEdge, BitmapObject* rightEdge,
                                         BitmapObject* labelHorizontal, BitmapObject* labelVertical) {
  leftEdge_ = leftEdge;
  rightEdge_ = rightEdge;
  labelHorizontal_ = labelHorizontal;
  labelVertical_ = labelVertical;
}

uint32_t SelectionTimeline::handleInput(uint64_t time, float y, uint32_t flags, bool outside) {
  using E = TimelineEngine;
  if ((flags & E::Gesture) == 0) {
    dragState_ = Idle;
    return flags;
  }
  if (y < zoneHeight_ + extraZoneHeight_ || !outside) {
    if ((flags & E::Press) != 0) {
      start_ = time;
      end_ = time;
      dragState_ = DraggingEnd;
    }
    // A press has just made both ends equal, so this grabs an edge of an existing range only. The
    // nearer edge wins and a tie goes to the end: with 100 to 200, time 130 takes the start and
    // 150 takes the end.
    if (dragState_ <= 0 && (flags & E::Release) == 0 && start_ != end_) {
      dragState_ = distance(time, start_) < distance(time, end_) ? DraggingStart : DraggingEnd;
      labelShown_ = 0;
    }
  } else if ((flags & E::Press) != 0) {
    dragState_ = Ignored;
  }
  if (dragState_ == DraggingStart || dragState_ == DraggingEnd) {
    // The time is stored before the state goes idle below, so the release position still counts.
    if ((flags & (E::Release | E::Move)) != 0) {
      (dragState_ == DraggingStart ? start_ : end_) = time;
    }
    if ((flags & (E::Release | E::End)) != 0) {
      dragState_ = Idle;
      // labelShown_ comes from the last draw that reached the band. Zero means it was at most
      // kLabelMinWidth wide, which is treated as no selection.
      if (labelShown_ == 0) {
        start_ = 0;
        end_ = 0;
      }
    }
  }
  lastY_ = y;
  return flags;
}

void SelectionTimeline::draw(TimelineCanvas* canvas) {
  const bool dragging = dragState_ == DraggingStart || dragState_ == DraggingEnd;
  if (start_ == end_ && !dragging) {
    return;
  }
  TimelineEngine* engine = canvas->engine();
  const uint64_t visibleStart = canvas->visibleStart();
  const uint64_t visibleEnd = canvas->visibleEnd();
  const uint64_t low = selectionStart(true);
  const uint64_t high = selectionEnd(true);
  if (high < visibleStart || low > visibleEnd) {
    return;
  }
  // Both early returns come before this call, so the flags set here are always reset at the end.
  canvas->setDrawFlags(true, kPixelDrawFlags);
  const bool clamp = !canvas->clipActive();
  float left = engine->timeToPixel(std::max(low, visibleStart), clamp);
  float right = engine->timeToPixel(std::min(high, visibleEnd), clamp);
  if (dragging && start_ == end_) {
    left -= kEmptyDragWidth * 0.5f;
    right += kEmptyDragWidth * 0.5f;
  }
  canvas->setColorRecord(band_);
  canvas->drawTimeRect(pixelPosition(left), pixelPosition(right), 0.0f, zoneHeight_, 1);
  canvas->setColorRecord(edges_);
  if (leftEdge_ != nullptr) {
    canvas->drawBitmap(leftEdge_, pixelPosition(left), 0.0f, 1.0f, 15, 0.0f);
  } else {
    canvas->drawTimeRect(pixelPosition(left), pixelPosition(left + 1.0f), 0.0f, zoneHeight_, 1);
  }
  if (rightEdge_ != nullptr) {
    canvas->drawBitmap(rightEdge_, pixelPosition(right), 0.0f, 1.0f, canvas->isVertical() ? 7 : 13, 0.0f);
  } else {
    canvas->drawTimeRect(pixelPosition(right - 1.0f), pixelPosition(right), 0.0f, zoneHeight_, 1);
  }
  // Uses the width after clipping to the visible range, so a long range with only a sliver in view
  // counts as narrow.
  labelShown_ = right - left > kLabelMinWidth ? 1 : 0;
  uint64_t dragged = 0;
  if (labelShown_ != 0 && draggedTime(&dragged)) {
    const float x = engine->timeToPixel(dragged, clamp);
    canvas->setColorRecord(label_);
    if (canvas->isVertical()) {
      const float y = zoneHeight_ - 10.0f;
      if (labelVertical_ != nullptr) {
        canvas->drawBitmap(labelVertical_, pixelPosition(x), y, 1.0f, 11, 0.0f);
      }
      canvas->drawTimeLabel(dragged, pattern_, false, pixelPosition(x), 0.0f, y + 76.0f, nullptr, 10);
    } else {
      const float y = zoneHeight_ - 28.0f;
      if (labelHorizontal_ != nullptr) {
        canvas->drawBitmap(labelHorizontal_, pixelPosition(x), y, 1.0f, 14, 0.0f);
      }
      canvas->drawTimeLabel(dragged, pattern_, false, pixelPosition(x), 0.0f,
                            y - (compactMode_ == 1 ? 22.0f : 26.0f), nullptr, 6);
    }
  }
  canvas->setDrawFlags(false, 0);
}

}  // namespace Timeline
