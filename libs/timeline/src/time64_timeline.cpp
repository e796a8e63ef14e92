/*
 * Draws a time ruler whose tick spacing and label formats follow the zoom. The visible span
 * selects a row from a table of levels ordered from coarse to fine, and the choice starts from the
 * level used last, so the result depends on earlier draws. When the level changes, the labels of
 * the old one fade out while the new ones fade in, one step per draw. Ticks lie on multiples of
 * the level's step counted from time zero, so they keep their times while the view scrolls.
 */
#include "timeline/time64_timeline.h"

#include <cmath>
#include <utility>

#include "foundation/platform/date_pattern.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_engine.h"

namespace Timeline {

namespace {

constexpr const char16_t* kSkeletons[10] = {u"yyyy",    u"MMM",   u"MMM dd",    u"EEE dd", u"MM/yy",
                                            u"HH:mm j", u"HH j",  u"HH::mm:ss", u"HH:mm",  u"ss"};
// Indexes kSkeletons and patterns_, so the order must match the strings above.
enum Skeleton { Year, Month, MonthDay, WeekdayDay, MonthYear, HourMinute, Hour, HourMinuteSecond, Clock, Second };

// Steps are in ticks of 1/90000 second: 900000 is 10 seconds. minorSteps must divide majorStep
// exactly, because draw advances by the quotient and finds major ticks by testing for multiples of
// majorStep.
struct LevelRow {
  uint64_t majorStep;
  uint64_t minorSteps;
  Skeleton label;
  Skeleton subLabel;
  uint8_t subSecond;
};

constexpr LevelRow kLevels[Time64Timeline::kLevelCount] = {
    {2838240000000ull, 12, Year, Month, 0},        // 365 days
    {1419120000000ull, 6, Year, Month, 0},         // 182.5 days
    {699840000000ull, 3, Year, Month, 0},          // 90 days
    {233280000000ull, 3, Year, MonthDay, 0},       // 30 days
    {108864000000ull, 14, MonthYear, WeekdayDay, 0},  // 14 days
    {54432000000ull, 7, Month, WeekdayDay, 0},     // 7 days
    {7776000000ull, 12, Month, WeekdayDay, 0},     // 1 day
    {3888000000ull, 12, MonthDay, HourMinute, 0},  // 12 hours
    {1944000000ull, 6, MonthDay, HourMinute, 0},   // 6 hours
    {324000000ull, 4, MonthDay, HourMinute, 0},    // 1 hour
    {54000000ull, 10, MonthDay, HourMinute, 0},    // 10 minutes
    {27000000ull, 5, MonthDay, HourMinute, 0},     // 5 minutes
    {5400000ull, 15, MonthDay, HourMinute, 0},     // 1 minute
    {2700000ull, 15, Hour, HourMinuteSecond, 0},   // 30 seconds
    {900000ull, 15, Hour, HourMinuteSecond, 0},    // 10 seconds
    {450000ull, 5, Hour, HourMinuteSecond, 0},     // 5 seconds
    {90000ull, 10, Hour, HourMinuteSecond, 0},     // 1 second
    {18000ull, 10, Clock, Second, 1},              // 0.2 seconds
    {9000ull, 10, Clock, Second, 1},               // 0.1 seconds
};

// Zooming in stops one row before the end of the table.
constexpr uint32_t kFinestChoice = Time64Timeline::kLevelCount - 2;
constexpr float kLabelThinOut = 22.0f;
constexpr uint64_t kMaxMinorSteps = 1000;

// Tells whether enough major steps fit in the span. For 60 seconds and a 10 second step x is 6,
// which passes with minCount 5 and fails with 6. A partial step counts as a whole one, so 5.2 also
// passes with 5.
bool qualifies(uint64_t span, const Time64Timeline::Level& level, uint32_t minCount) {
  const double x = static_cast<double>(span) / static_cast<double>(level.majorStep);
  return x > 1.0 && std::ceil(x) > static_cast<double>(minCount);
}

}  // namespace

Time64Timeline::Time64Timeline() {
  for (uint32_t i = 0; i < 10; ++i) {
    patterns_[i] = sys::localizedDatePattern(kSkeletons[i]);
  }
  // Runs after the patterns exist, as the levels copy their pointers. Several levels share one
  // pattern, so the destructor releases through patterns_ and never through levels_.
  for (uint32_t i = 0; i < kLevelCount; ++i) {
    const LevelRow& row = kLevels[i];
    levels_[i] = {patterns_[row.label], patterns_[row.subLabel], row.subSecond, row.minorSteps, row.majorStep};
  }
}

Time64Timeline::~Time64Timeline() {
  for (const char16_t* pattern : patterns_) {
    sys::releaseDatePattern(pattern);
  }
}

void Time64Timeline::setColors(const Color& minor, const Color& major, const Color& label, const Color& subLabel) {
  minor_ = minor;
  major_ = major;
  label_ = label;
  subLabel_ = subLabel;
}

void Time64Timeline::updateMetrics(uint32_t compactMode) {
  const uint32_t layout = owner() != nullptr ? owner()->layoutMode() & 0xf : 0;
  const bool horizontal = layout == 0 || layout == 3;
  majorLength_ = 16.0f;
  minorLength_ = 8.0f;
  labelSpacing_ = 64;
  minorSpacing_ = 10;
  baseLine_ = 0;
  labelOffset_ = -1.0f;
  labelGap_ = 10.0f;
  height_ = horizontal ? 28.0f : 92.0f;
  if (compactMode == 1) {
    majorLength_ = 12.0f;
    minorLength_ = 6.0f;
    labelOffset_ = 0.0f;
    height_ *= 0.75f;
    labelGap_ = 4.0f;
  }
  // The two values trade roles between layouts. In the normal size, horizontal ends up with offset
  // 10 and gap -1, vertical with offset -1 and gap 10.
  if (horizontal) {
    std::swap(labelOffset_, labelGap_);
  }
}

void Time64Timeline::chooseLevel(uint64_t span) {
  if (span == lastSpan_) {
    return;
  }
  // A wider span moves toward coarser rows until one fails; a narrower span takes the first row
  // that passes, going finer. With minMajorCount_ 3, going from 60 to 20 seconds leaves the 10
  // second row (2 steps) for the 5 second row (4 steps). If nothing passes, the level stays.
  if (span > lastSpan_ || lastSpan_ == 0) {
    for (int32_t i = static_cast<int32_t>(level_); i >= 0; --i) {
      if (!qualifies(span, levels_[i], minMajorCount_)) {
        break;
      }
      level_ = static_cast<uint32_t>(i);
    }
  } else {
    for (uint32_t i = level_; i <= kFinestChoice; ++i) {
      if (qualifies(span, levels_[i], minMajorCount_)) {
        level_ = i;
        break;
      }
    }
  }
  lastSpan_ = span;
}

bool Time64Timeline::carriesLabel(uint64_t time, uint64_t start, uint64_t firstMajor, const Level& level,
                                  float perMajor) const {
  // The index counts from time zero and not from the visible start, so the same ticks keep their
  // labels while scrolling.
  const uint64_t index = time / level.majorStep;
  if (perMajor < kLabelThinOut) {
    // Only the first major tick after the visible start, and only when its index is even.
    const uint64_t firstAfter = firstMajor > start ? firstMajor : firstMajor + level.majorStep;
    // With step 10 and start 35 the first tick is 40, index 4, and gets the label. With start 45
    // it is 50, index 5, and no tick is labelled.
    return time == firstAfter && index % 2 == 0;
  }
  if (perMajor < static_cast<float>(labelSpacing_)) {
    return index % 2 == 0;
  }
  return true;
}

void Time64Timeline::drawLabels(TimelineCanvas* canvas, const Level& level, uint64_t time, float alpha) {
  // The normal horizontal layout gives 28 - 8 + 1 = 21. The two texts below take opposite signs of
  // labelOffset_ and so sit on either side of the tick.
  const float y = std::trunc(height_ - (majorLength_ - minorLength_) - labelGap_);
  canvas->setColorRecordAlpha(label_, alpha);
  canvas->drawTimeLabel(time, level.label, false, 0, -labelOffset_, y, nullptr, 15);
  canvas->setColorRecordAlpha(subLabel_, alpha);
  canvas->drawTimeLabel(time, level.subLabel, level.subSecond != 0, 0, labelOffset_, y, nullptr, 13);
}

void Time64Timeline::draw(TimelineCanvas* canvas) {
  const uint64_t start = canvas->visibleStart();
  const uint64_t end = canvas->visibleEnd();
  if (end <= start) {
    return;
  }
  const uint64_t span = end - start;
  // Read before chooseLevel overwrites lastSpan_. The first draw has no earlier level to fade
  // from.
  const bool recorded = lastSpan_ != 0;
  const uint32_t drawnLast = level_;
  chooseLevel(span);
  if (fade_ >= fadeStep_) {
    fade_ = static_cast<uint8_t>(fade_ - fadeStep_);
  }
  if (level_ != drawnLast && recorded) {
    // Keeps opacity continuous if the level changes during a fade. At fade_ 100 the current level
    // has alpha 155/255; it becomes the previous one and fade_ becomes 155, so it continues from
    // the same alpha.
    fade_ = static_cast<uint8_t>(255 - fade_);
    previous_ = static_cast<int32_t>(drawnLast);
  }

  const float width = canvas->contentWidth();
  const Level& level = levels_[level_];
  const uint64_t first = start - start % level.majorStep;
  const uint64_t minor = level.majorStep / level.minorSteps;
  const float perMajor = width * static_cast<float>(level.majorStep) / static_cast<float>(span);
  uint64_t minorEvery = 1;
  if (perMajor / static_cast<float>(level.minorSteps) < static_cast<float>(minorSpacing_)) {
    // Thins crowded minor ticks: 12 steps keep every second one, 15 keep every third.
    minorEvery = level.minorSteps % 2 == 0 ? 2 : 3;
  }
  if (baseLine_ != 0) {
    canvas->setColorRecord(minor_);
    canvas->drawLine(start, height_, end, height_);
  }
  if ((end - first) / minor >= kMaxMinorSteps) {
    return;
  }

  const bool fading = fade_ > fadeStep_ && previous_ >= 0;
  const float currentAlpha = static_cast<float>(255 - fade_) / 255.0f;
  const float previousAlpha = static_cast<float>(fade_) / 255.0f;
  const Level* old = fading ? &levels_[previous_] : nullptr;
  if (old != nullptr && (end - (start - start % old->majorStep)) / old->majorStep >= kMaxMinorSteps) {
    old = nullptr;  // a much finer level fading out would draw too many ticks
  }
  uint64_t oldFirst = 0;
  uint64_t oldTime = 0;
  float oldPerMajor = 0.0f;
  if (old != nullptr) {
    oldFirst = start - start % old->majorStep;
    oldTime = oldFirst;
    oldPerMajor = width * static_cast<float>(old->majorStep) / static_cast<float>(span);
  }

  // Counted steps: near the end of the tick range the next time would wrap to the epoch.
  const uint64_t steps = (end - first - 1) / minor + 1;
  bool oldDone = false;
  // Covers first up to but not including end: from 0 to 900000 with minor 60000 there are 15
  // steps, the last at 840000.
  for (uint64_t step = 0; step < steps; ++step) {
    const uint64_t t = first + step * minor;
    // The fading level's major ticks up to this time, except where the current level has one.
    while (old != nullptr && !oldDone && oldTime <= t) {
      // Times shared with the current level are left to the code below, so they are not drawn
      // twice.
      if (oldTime > start && oldTime % level.majorStep != 0) {
        canvas->setColorRecord(major_);
        canvas->drawVerticalLine(oldTime, height_ - majorLength_, majorLength_);
        if (carriesLabel(oldTime, start, oldFirst, *old, oldPerMajor)) {
          drawLabels(canvas, *old, oldTime, previousAlpha);
        }
      }
      // Checked before adding, so oldTime can neither reach end nor overflow.
      if (end - oldTime <= old->majorStep) {
        oldDone = true;  // its last tick before the end
        break;
      }
      oldTime += old->majorStep;
    }
    // Comes after the loop above, so the fading level still advances on steps before the visible
    // start.
    if (t <= start) {
      continue;
    }
    if (t % level.majorStep == 0) {
      canvas->setColorRecord(major_);
      canvas->drawVerticalLine(t, height_ - majorLength_, majorLength_);
      if (carriesLabel(t, start, first, level, perMajor)) {
        // The fading level skipped this time, so a partly transparent label here would dim a tick
        // that both levels have.
        const bool shared = old != nullptr && t % old->majorStep == 0;
        drawLabels(canvas, level, t, shared ? 1.0f : currentAlpha);
      }
    } else if ((step % level.minorSteps) % minorEvery == 0) {
      canvas->setColorRecord(minor_);
      canvas->drawVerticalLine(t, height_ - minorLength_, minorLength_);
    }
  }
}

}  // namespace Timeline
