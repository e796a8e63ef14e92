#include "foundation/platform/counter.h"

#include <gtest/gtest.h>

namespace {

TEST(Counter, ConversionsAt10MHz) {
  struct Case {
    uint64_t ticks90kHz;
    uint64_t counter;
  };
  const Case cases[] = {
      {0, 0},
      {9, 1000},
      {1440, 160000},  // the main loop's 16 ms budget
      {90000, 10000000},
      // 90 kHz times since 2000 are large; the conversion must not overflow on them.
      {2'000'000'000'000'000ull, 2'000'000'000'000'000ull / 9 * 1000 + 2'000'000'000'000'000ull % 9 * 1000 / 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys::ticks90kHzToCounter(c.ticks90kHz), c.counter) << c.ticks90kHz;
    if (c.ticks90kHz < 1'000'000'000'000ull) {
      EXPECT_EQ(sys::counterTo90kHz(c.counter), c.ticks90kHz);
    }
  }
  EXPECT_EQ(sys::msToCounter(16), 160000u);
  EXPECT_EQ(sys::counterToMs(sys::msToCounter(250)), 250u);
}

}  // namespace
