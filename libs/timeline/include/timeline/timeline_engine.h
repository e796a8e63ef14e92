#pragma once

#include <cstdint>
#include <vector>

#include "timeline/timeline_types.h"

namespace Timeline {

class TimelineBaseRenderer;
class TimelineCanvas;
class TimelineItem;

// The model of one timeline: the visible time range with its zoom and scroll springs, the limits
// on span and position, the playback cursor, the items and their rows, pointer input handed to
// the items, and one drawing pass per frame through a canvas and an optional renderer. Time runs
// along x of the logical space, rows along y; the canvas maps it onto the view. Animation time
// is in units of 1/100 s. Main thread only; canvas, renderer and items are not owned, and the
// engine outlives the canvases that draw for it (a canvas bound as the engine's own canvas may go
// first: it unbinds itself).
class TimelineEngine {
 public:
  static constexpr uint64_t kMinSpan = 45000;            // 0.5 s, exclusive
  static constexpr uint64_t kMaxSpan = 2838240000000ull;  // 365 days, exclusive
  static constexpr uint64_t kHalfMinute = 30 * kTicksPerSecond;

  // Change flags of update.
  enum Change : uint32_t {
    ZoomedIn = 2,
    ZoomedOut = 4,
    MovedEarlier = 8,
    MovedLater = 16,
    ItemAnimating = 32,
  };
  // Modes of setRangeWithMode.
  enum RangeMode : uint32_t {
    WaiveMinSpan = 2,
    WaiveMaxSpan = 4,
    WaiveUpperBound = 8,  // with 16 also skips the span checks
    WaiveLowerBound = 16,
  };
  // Pointer flags; the engine adds End when a pointer lies outside the content.
  enum Pointer : uint32_t { Release = 1, Press = 2, Move = 4, Gesture = 8, End = 16 };
  // Overflow flags.
  enum Overflow : uint32_t { RowsBelow = 1, RowsAbove = 16 };

  // The range [centre - n x 30 s, centre + n x 30 s], its ends pinned at 0 and all ones.
  TimelineEngine(uint64_t centre, uint32_t halfSpan);
  TimelineEngine(const TimelineEngine&) = delete;
  TimelineEngine& operator=(const TimelineEngine&) = delete;
  // Detaches every item (releaseResources, onDetach) and clears the canvas's text cache.
  ~TimelineEngine();

  // Range and cursor.
  uint64_t rangeStart(bool current) const;
  uint64_t rangeEnd(bool current) const;
  // All ones: span not strictly between the limits; 0: end <= start; 1: stored; 2: beyond a
  // bound, the clamped range became the target.
  uint32_t setRange(uint64_t start, uint64_t end, bool immediate);
  int32_t setRangeWithMode(uint64_t start, uint64_t end, uint32_t mode, bool immediate);
  void centerOn(uint64_t time, uint32_t halfSpan, bool immediate);
  void centerOnCursor(uint32_t halfSpan, bool immediate);
  void setCursorTime(uint64_t time);
  uint64_t cursorTime() const { return cursor_; }
  void setCursorFromPixel(float x);
  void setFollowCursor(bool follow) { follow_ = follow ? 1 : 0; }
  bool isFollowingCursor() const { return follow_ != 0; }
  // Returns the ticks moved.
  uint64_t scrollByPixels(float dx, bool immediate);
  uint64_t scrollByTicks(uint64_t ticks, int32_t direction, bool immediate);
  // -1 < factor < 1, factor != 0: positive zooms out around the pixel, negative zooms in.
  void zoomAround(float x, float factor, bool immediate);
  void pinchZoom(float x1, float dx1, float x2, float dx2);
  void stopAnimation();
  float flingDistance(float velocity) const;
  void setMagnification(float strength) { magnification_ = strength; }
  float magnification() const { return magnification_; }

  // Time and pixels, in the logical space.
  float timeToPixel(uint64_t time, bool clamp) const;
  uint64_t pixelToTime(float x) const;
  float ticksPerPixel() const;
  // Pixels the springs move in timeFactor units: the mean of both ends when average, else the
  // faster end.
  float pixelVelocity(bool average, float timeFactor) const;

  // Geometry.
  void setSize(float width, float height);
  void setInsets(float left, float top, float right, float bottom);
  void setLayoutMode(uint32_t mode);
  void setCompactMode(uint32_t mode);
  uint32_t layoutMode() const { return layoutMode_; }
  uint32_t compactMode() const { return compactMode_; }
  const UIRect& contentRect() const { return content_; }
  const UIRect& innerRect() const { return inner_; }
  const UISize& viewSize() const { return viewSize_; }
  float contentWidth() const { return contentWidth_; }

  // Canvas, renderer and items.
  void setCanvas(TimelineCanvas* canvas);
  TimelineCanvas* canvas() const { return canvas_; }
  void setRenderer(TimelineBaseRenderer* renderer) { renderer_ = renderer; }
  TimelineBaseRenderer* renderer() const { return renderer_; }
  bool addItem(TimelineItem* item, uint32_t group, int32_t order);
  bool removeItem(TimelineItem* item);
  uint32_t removeAllItems();
  void releaseItemResources();
  uint32_t itemCount() const { return static_cast<uint32_t>(items_.size()); }
  TimelineItem* itemAt(uint32_t index) const { return items_[index]; }
  void setFixedGroupLimit(int32_t limit) { fixedGroupLimit_ = limit; }

  // Rows and pointer.
  bool scrollRows(float delta, bool wheel);
  float rowScrollOffset() const { return rowScroll_; }
  uint32_t overflowFlags() const { return overflow_; }
  // Mode bit 2 maps the position by the canvas's inverse transform; mode bit 1 adds End to flags
  // without Move for a position outside the content.
  void setPointer(UIPoint position, uint32_t flags, uint32_t mode);

  // One frame: springs, layout, input, drawing, change report. dt in units of 1/100 s; current
  // reports the current range, else the target. Items must not be added or removed meanwhile.
  uint32_t update(float dt, bool current);

  // The layout entry of an item, drawn in entry order (by order).
  struct LayoutEntry {
    uint8_t visible = 0;
    TimelineItem* item = nullptr;
    float y = 0.0f;
    float scale = 1.0f;
    uint8_t fixed = 0;
    uint8_t enabled = 0;
  };
  const LayoutEntry& layoutEntry(uint32_t index) const { return entries_[index]; }

 private:
  friend class TimelineCanvas;
  friend class TimelineItem;

  struct Spring {
    uint64_t target = 0;
    uint64_t current = 0;
    float stiffness = 0.01f;
    float damping = 0.2f;
    float velocity = 0.0f;
    float lastDistance = 0.0f;
    double remainder = 0.0;  // the part of a move below one tick, carried to the next sub-step
  };

  int32_t applyRange(__int128 start, __int128 end, uint32_t mode, bool immediate);
  void storeTarget(uint64_t start, uint64_t end);
  void storeCurrent(uint64_t start, uint64_t end);
  void clampInto(__int128 start, __int128 end);
  bool crossesBound(uint64_t start, uint64_t end) const;
  void stepSpring(Spring& spring, float dt);
  void applyGeometry(bool keepScale);
  void renumberEntries();
  void layout();
  void draw(float dt, uint32_t& change);
  void detach(TimelineItem* item, bool release);
  float magnify(float x) const;
  float unmagnify(float x) const;

  UIRect content_;
  UIRect inner_;
  UISize viewSize_{800.0f, 600.0f};
  UIRect insets_;  // left, top, right, bottom amounts
  Spring start_;
  Spring end_;
  uint64_t reportedStart_ = 0;
  uint64_t reportedEnd_ = 0;
  uint64_t cursor_ = 0;
  float contentWidth_ = 0.0f;
  float rowScroll_ = 0.0f;
  float magnification_ = 0.0f;
  int32_t fixedGroupLimit_ = -1;
  uint8_t follow_ = 1;
  uint32_t overflow_ = 0;
  float rowScale_ = 1.0f;
  float bandStart_ = 0.0f;
  float scrollableHeight_ = 0.0f;
  float rowGap_ = 6.0f;
  float lastFrameTime_ = 0.0f;
  UIPoint pointer_;
  uint32_t pointerFlags_ = 0;
  TimelineBaseRenderer* renderer_ = nullptr;
  std::vector<TimelineItem*> items_;
  std::vector<LayoutEntry> entries_;
  TimelineCanvas* canvas_ = nullptr;
  uint64_t lowerBound_ = 0;
  uint64_t upperBound_ = kAllOnes;
  uint64_t maxSpan_ = kMaxSpan;
  uint64_t minSpan_ = kMinSpan;
  uint32_t layoutMode_ = 0;
  uint32_t compactMode_ = 0;
  uint8_t updating_ = 0;  // items are neither added nor removed while set
};

}  // namespace Timeline
