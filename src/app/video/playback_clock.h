#pragma once

#include <cstdint>

namespace app {

// Where the playback controllers read the performance counter and the local wall clock; the
// default reads the system's, tests set their own. Main thread only.
class IPlaybackClock {
 public:
  virtual ~IPlaybackClock() = default;
  virtual uint64_t counterNow() = 0;
  virtual uint64_t localTimeNow() = 0;   // 90 kHz ticks since 2000
};

// The system's clocks; one instance serves every controller.
IPlaybackClock* systemPlaybackClock();

}  // namespace app
