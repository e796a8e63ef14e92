/*
 * Maps wrapping 32-bit 90 kHz timestamps to the performance counter, relative to an anchor taken
 * at the first timestamp after init.
 */
#include "foundation/platform/media_clock.h"

#include <cmath>

#include "foundation/platform/counter.h"

namespace sys {

namespace {

constexpr int64_t HALF_RANGE = int64_t{1} << 31;
constexpr int64_t STEP = int64_t{1} << 30;

}  // namespace

void MediaClock::init() {
  anchorCounter_ = 0;
  anchorTimestamp_ = 0;
  anchored_ = false;
  rate_ = 1.0;
}

uint64_t MediaClock::toPerformanceCounter(uint32_t timestamp) {
  if (!anchored_) {
    anchorCounter_ = performanceCounter();
    anchorTimestamp_ = timestamp;
    anchored_ = true;
    rate_ = 1.0;
  }
  int64_t delta = static_cast<int64_t>(timestamp) - static_cast<int64_t>(anchorTimestamp_);
  // Takes the shorter way round the wrap: from anchor 0xFFFFFFF0 to timestamp 0x10 the raw
  // difference of -4294967264 becomes 32.
  if (delta > HALF_RANGE) delta -= 2 * HALF_RANGE;
  if (delta < -HALF_RANGE) delta += 2 * HALF_RANGE;
  // Moving the anchor along keeps later differences inside the signed 32-bit range.
  const uint64_t stepCounter = ticks90kHzToCounter(static_cast<uint64_t>(std::llround(STEP / rate_)));
  // Timestamp and counter anchors move by the same span, 2^30 ticks or about 3.3 hours at rate 1,
  // so the result stays the same.
  if (delta > STEP) {
    anchorTimestamp_ = (anchorTimestamp_ + STEP) & 0xffffffffull;
    anchorCounter_ += stepCounter;
    delta -= STEP;
  } else if (delta < -STEP) {
    anchorTimestamp_ = (anchorTimestamp_ - STEP) & 0xffffffffull;
    anchorCounter_ -= stepCounter;
    delta += STEP;
  }
  // A rate of 2 halves the counter time that a timestamp difference covers.
  const int64_t scaled = std::llround(static_cast<double>(delta) / rate_);
  return scaled >= 0 ? anchorCounter_ + ticks90kHzToCounter(static_cast<uint64_t>(scaled))
                     : anchorCounter_ - ticks90kHzToCounter(static_cast<uint64_t>(-scaled));
}

}  // namespace sys
