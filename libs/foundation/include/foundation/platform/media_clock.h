#pragma once

#include <cstdint>

namespace sys {

// Maps the 32-bit 90 kHz timestamps of one media stream onto performance-counter time, following
// wrap-arounds. One per stream; used by the thread that feeds that stream.
class MediaClock {
 public:
  MediaClock() { init(); }

  void init();
  // The next timestamp anchors the clock again at the counter's now.
  void reset() { init(); }
  uint64_t toPerformanceCounter(uint32_t timestamp);

 private:
  uint64_t anchorCounter_;    // counter ticks at the anchor
  uint64_t anchorTimestamp_;  // the anchor's 32-bit timestamp
  bool anchored_;
  double rate_;
};

}  // namespace sys
