/*
 * Supplies the default clock of the playback controllers: one object without state that forwards
 * to the platform's performance counter and wall clock, built on first use.
 */
#include "app/video/playback_clock.h"

#include "foundation/platform/counter.h"
#include "foundation/platform/wall_clock.h"

namespace app {

namespace {

class SystemPlaybackClock final : public IPlaybackClock {
 public:
  uint64_t counterNow() override { return sys::performanceCounter(); }
  uint64_t localTimeNow() override {
    uint64_t ticks = 0;
    sys::timeNow(&ticks, true);
    return ticks;
  }
};

}  // namespace

IPlaybackClock* systemPlaybackClock() {
  static SystemPlaybackClock clock;
  return &clock;
}

}  // namespace app
