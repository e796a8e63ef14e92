#include "foundation/platform/media_clock.h"

#include <gtest/gtest.h>

#include "foundation/platform/counter.h"

namespace {

TEST(MediaClock, FollowsTimestampsAcrossTheWrap) {
  sys::MediaClock clock;
  const uint64_t anchor = clock.toPerformanceCounter(0xFFFFFF00u);
  EXPECT_EQ(clock.toPerformanceCounter(0x00000100u), anchor + sys::ticks90kHzToCounter(512));
  EXPECT_EQ(clock.toPerformanceCounter(0xFFFFFE00u), anchor - sys::ticks90kHzToCounter(256));
}

TEST(MediaClock, LongRunsMoveTheAnchorAndStayContinuous) {
  sys::MediaClock clock;
  uint32_t timestamp = 0x7ffff000u;
  const uint64_t anchor = clock.toPerformanceCounter(timestamp);
  // Ten hours in steps of one second (3 x 2^30 ticks is about 10 hours).
  const uint64_t step = 90000;
  for (uint64_t second = 1; second <= 36000; ++second) {
    timestamp += static_cast<uint32_t>(step);
    const uint64_t expected = anchor + sys::ticks90kHzToCounter(second * step);
    // Each anchor move rounds its step to whole counter ticks once.
    const uint64_t got = clock.toPerformanceCounter(timestamp);
    ASSERT_LE(got > expected ? got - expected : expected - got, 4u) << second;
  }
}

TEST(MediaClock, ResetAnchorsAgain) {
  sys::MediaClock clock;
  const uint64_t first = clock.toPerformanceCounter(1000);
  clock.reset();
  const uint64_t second = clock.toPerformanceCounter(5000000);
  EXPECT_GE(second, first);
  EXPECT_EQ(clock.toPerformanceCounter(5000000 + 90), second + sys::ticks90kHzToCounter(90));
}

}  // namespace
