#pragma once

#include <cstdint>

#include "timeline/timeline_item.h"
#include "timeline/timeline_types.h"

namespace Timeline {

// The time axis: major ticks with a date label and a time label, minor ticks between them and an
// optional base line, at one of 19 fixed levels from 365-day to 0.1-second steps counted from the
// epoch, chosen from the visible span; labels cross-fade when the level changes. Main thread only.
class Time64Timeline : public TimelineItem {
 public:
  static constexpr uint32_t kLevelCount = 19;

  struct Level {
    const char16_t* label;
    const char16_t* subLabel;
    uint8_t subSecond;
    uint64_t minorSteps;
    uint64_t majorStep;
  };

  Time64Timeline();
  ~Time64Timeline() override;

  float height() const override { return height_; }
  void draw(TimelineCanvas* canvas) override;
  void updateMetrics(uint32_t compactMode) override;
  bool isAnimating() const override { return fade_ > fadeStep_; }

  // Minor ticks, major ticks, labels, sub-labels.
  void setColors(const Color& minor, const Color& major, const Color& label, const Color& subLabel);
  void setMinMajorCount(uint32_t count) { minMajorCount_ = count; }

  uint32_t level() const { return level_; }
  const Level& levelAt(uint32_t index) const { return levels_[index]; }
  uint8_t fade() const { return fade_; }
  float majorTickLength() const { return majorLength_; }
  float minorTickLength() const { return minorLength_; }
  float labelOffset() const { return labelOffset_; }
  float labelGap() const { return labelGap_; }

 private:
  void chooseLevel(uint64_t span);
  void drawLabels(TimelineCanvas* canvas, const Level& level, uint64_t time, float alpha);
  bool carriesLabel(uint64_t time, uint64_t start, uint64_t firstMajor, const Level& level, float perMajor) const;

  uint32_t level_ = kLevelCount - 1;
  int32_t previous_ = -1;
  uint8_t fade_ = 0;
  uint8_t fadeStep_ = 30;
  uint32_t minMajorCount_ = 3;
  uint32_t labelSpacing_ = 64;
  uint32_t minorSpacing_ = 10;
  float height_ = 28.0f;
  float majorLength_ = 16.0f;
  float minorLength_ = 8.0f;
  uint8_t baseLine_ = 0;
  float labelOffset_ = -1.0f;
  float labelGap_ = 10.0f;
  Color minor_{1.0f, 0.376f, 0.424f, 0.459f};
  Color major_{1.0f, 0.741f, 0.784f, 0.820f};
  Color label_{1.0f, 0.0f, 0.604f, 0.929f};
  Color subLabel_{1.0f, 0.741f, 0.784f, 0.820f};
  Level levels_[kLevelCount];
  uint32_t levelCount_ = kLevelCount;
  uint64_t lastSpan_ = 0;
  const char16_t* patterns_[10];
};

}  // namespace Timeline
