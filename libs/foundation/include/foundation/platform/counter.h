#pragma once

#include <cstdint>

namespace sys {

// The performance counter: CLOCK_MONOTONIC in 100 ns units, so it runs at 10 MHz.
constexpr uint64_t PERFORMANCE_FREQUENCY = 10'000'000;

uint64_t performanceCounter();
inline uint64_t performanceFrequency() { return PERFORMANCE_FREQUENCY; }

// ticks x 1000 / 9, split so that 90 kHz times of any size do not overflow.
inline uint64_t ticks90kHzToCounter(uint64_t ticks) {
  static_assert(PERFORMANCE_FREQUENCY * 9 == 90000 * 1000);
  return ticks / 9 * 1000 + ticks % 9 * 1000 / 9;
}
inline uint64_t msToCounter(uint64_t ms) { return ms * (PERFORMANCE_FREQUENCY / 1000); }
inline uint64_t counterTo90kHz(uint64_t counter) { return counter * 9 / 1000; }
inline uint64_t counterToMs(uint64_t counter) { return counter / (PERFORMANCE_FREQUENCY / 1000); }

// Now plus the milliseconds, in counter ticks.
inline uint64_t deadlineFromNow(uint64_t ms) { return performanceCounter() + msToCounter(ms); }

}  // namespace sys
