/*
 * Counts monotonic time in 100-nanosecond steps, so changes to the wall clock do not matter.
 */
#include "foundation/platform/counter.h"

#include <time.h>

namespace sys {

uint64_t performanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * PERFORMANCE_FREQUENCY +
         static_cast<uint64_t>(now.tv_nsec) / 100;
}

}  // namespace sys
