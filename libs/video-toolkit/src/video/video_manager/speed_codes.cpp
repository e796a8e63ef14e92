/*
 * Turns slider positions from -1 to 1 into steps or integer speed codes, and codes back into
 * speeds.
 */
#include "video/video_manager/speed_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace video {

namespace {

float clampUnit(float p) { return std::clamp(p, -1.0f, 1.0f); }

}  // namespace

// Truncates towards zero: 0.5 gives 4, and 9 needs the full position.
int32_t speedSliderStep(float position) { return static_cast<int32_t>(clampUnit(position) * 9.0f); }

int32_t encodeSpeedValue(float position) {
  const float q = static_cast<float>(static_cast<int32_t>(clampUnit(position) * 255.0f)) / 255.0f;
  if (q >= 0 && q <= 0.3f) return static_cast<int32_t>(q / 0.3f * 100.0f + 100.0f);
  if (q > 0.3f) {
    // Growth is exponential from here: position 1 gives 1040442, decoded as 404.42.
    return static_cast<int32_t>((std::exp(static_cast<double>(q - 0.3f) / 0.7f * 6.0) + 1.0) * 100.0 + 1000000.0);
  }
  if (q >= -0.4f) return -static_cast<int32_t>((q / -0.4f * 4.0f + 1.0f) * 100.0f + 1000000.0f);
  return -static_cast<int32_t>((std::exp((q + 0.4f) / 0.6f * -6.0f) + 5.0f) * 100.0f + 1000000.0f);
}

float decodeSpeedValue(int32_t code) {
  // Widened first, since the smallest int32_t has no positive counterpart.
  const int64_t a = std::llabs(int64_t{code});
  float value;
  if (a < 100000) {
    value = static_cast<float>(a) / 100.0f;
  } else if (a < 1000000) {
    // Whole numbers: 100003 gives 3, but -100003 gives -4.
    value = code > 0 ? static_cast<float>(a - 100000) : static_cast<float>(a - 100000 + 1);
  } else {
    value = static_cast<float>(a - 1000000) / 100.0f;
  }
  return code < 0 ? -value : value;
}

}  // namespace video
