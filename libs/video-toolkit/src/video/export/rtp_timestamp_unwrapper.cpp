/*
 * Turns wrapping 32-bit timestamps into signed 64-bit offsets from the first one after a reset,
 * which itself gives 0.
 */
#include "video/export/rtp_timestamp_unwrapper.h"

namespace video {

namespace {

constexpr int64_t WRAP = int64_t{1} << 32;
constexpr int64_t HALF = int64_t{1} << 31;
constexpr int64_t SHIFT = 0x40000000;

}  // namespace

int64_t RtpTimestampUnwrapper::step(uint32_t timestamp) {
  if (base_ == UNSET) {
    base_ = 0;
    reference_ = timestamp;
  }
  int64_t d = static_cast<int64_t>(timestamp) - static_cast<int64_t>(reference_);
  // Across the wrap, reference 0xFFFFFF00 and timestamp 0x100 give 512.
  if (d > HALF) d -= WRAP;
  if (d < -HALF) d += WRAP;
  // Moving base_ and reference_ together leaves the result unchanged and keeps later differences
  // clear of the half-range limit.
  if (d > SHIFT) {
    base_ += SHIFT;
    reference_ += static_cast<uint32_t>(SHIFT);
    d -= SHIFT;
  } else if (d < -SHIFT) {
    base_ -= SHIFT;
    reference_ -= static_cast<uint32_t>(SHIFT);
    d += SHIFT;
  }
  return base_ + d;
}

void RtpTimestampUnwrapper::reset() {
  base_ = UNSET;
  reference_ = 0;
}

}  // namespace video
