#pragma once

#include <cstdint>

namespace Timeline {

class TimelineCanvas;
class TimelineEngine;

// One thing shown on the timeline (axis, selection, event rows). The engine lays items out in
// rows, hands them pointer input and has them draw through a canvas. Main thread only; the item
// lives in its owner, and an engine holds it only between addItem and removeItem.
class TimelineItem {
 public:
  TimelineItem() = default;
  TimelineItem(const TimelineItem&) = delete;
  TimelineItem& operator=(const TimelineItem&) = delete;
  // An item destroyed while an engine holds it leaves that engine first.
  virtual ~TimelineItem();

  // The row height the item needs, in pixels of the logical space.
  virtual float height() const = 0;
  virtual void draw(TimelineCanvas* canvas) = 0;
  // Pointer input at a time and a y relative to the item's row; returns the flags handed to the
  // next item (the base returns them unchanged).
  virtual uint32_t handleInput(uint64_t time, float y, uint32_t flags, bool outside);
  virtual void onAttach(TimelineEngine* engine);
  virtual void onDetach(TimelineEngine* engine);
  // Frees the canvas objects the item holds.
  virtual void releaseResources(TimelineCanvas* canvas);
  virtual void updateMetrics(uint32_t compactMode);
  virtual bool isAnimating() const;

  void setVisible(uint8_t visible) { visible_ = visible; }
  bool isVisible() const { return visible_ != 0; }
  TimelineEngine* owner() const { return owner_; }
  uint32_t group() const { return group_; }
  int32_t order() const { return order_; }
  int32_t entryNumber() const { return entry_; }

 private:
  friend class TimelineEngine;

  uint32_t group_ = 0;
  int32_t order_ = 0;
  int32_t entry_ = -1;
  uint8_t visible_ = 1;
  TimelineEngine* owner_ = nullptr;
};

}  // namespace Timeline
