#pragma once

#include <cstdint>

#include "timeline/timeline_item.h"

namespace app {

// Marked times with labels, spans and markers on the timeline. Main thread only; embedded in the
// event visualizer.
class UIFrameTimeTimelineItem : public Timeline::TimelineItem {
 public:
  static constexpr uint32_t MAX_ENTRIES = 16;
  static constexpr uint32_t MAX_LABEL = 129;

  struct Marker {
    uint64_t time;
    float offset;
    float halfWidth;
  };
  struct Entry {
    uint64_t time = 0;
    uint32_t colour = 0;  // 0xAARRGGBB
    char16_t label[MAX_LABEL + 1] = {};
    uint64_t innerStart = 0;
    uint64_t innerEnd = 0;
    uint64_t outerStart = 0;
    uint64_t outerEnd = 0;
    const Marker* marker = nullptr;
  };

  UIFrameTimeTimelineItem();
  ~UIFrameTimeTimelineItem() override;

  float height() const override { return height_; }
  void draw(Timeline::TimelineCanvas* canvas) override;

  // False when all 16 are taken.
  bool addEntry(const Entry& entry);
  uint32_t entryCount() const { return count_; }

 private:
  Entry entries_[MAX_ENTRIES];
  uint32_t count_ = 0;
  float height_ = 40.0f;
};

}  // namespace app
