/*
 * Decodes a speed code by the range of its magnitude and then restores the sign: 100002 becomes
 * 200, and 1000050 becomes 50.
 */
#include "replay_speed.h"

#include <cstdlib>

namespace devicesim {

int32_t replayRateOf(int32_t code) {
  // Widened first, since the lowest int32_t has no positive counterpart in 32 bits.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(code));
  int64_t rate = magnitude;
  if (magnitude >= 1000000) {
    rate = magnitude - 1000000;
  } else if (magnitude >= 100000) {
    rate = (magnitude - 100000) * 100;
  }
  if (rate > 0x7fffffff) rate = 0x7fffffff;
  return static_cast<int32_t>(code < 0 ? -rate : rate);
}

}  // namespace devicesim
