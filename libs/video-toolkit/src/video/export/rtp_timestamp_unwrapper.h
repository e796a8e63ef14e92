#pragma once

#include <cstdint>

namespace video {

// Extends 32-bit RTP timestamps to a signed 64-bit count that keeps increasing across the wrap;
// the first timestamp maps to 0. One per stream; not thread-safe.
class RtpTimestampUnwrapper {
 public:
  int64_t step(uint32_t timestamp);
  // The next timestamp maps to 0 again.
  void reset();

 private:
  static constexpr int64_t UNSET = -1;
  int64_t base_ = UNSET;
  uint32_t reference_ = 0;
};

}  // namespace video
