/*
 * Helpers for pan and tilt angles in radians.
 */
#include "video/view/ptz_angles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace video {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

}  // namespace

// Signed shorter way from a to b, for angles within one turn: from 3 to -3, d is -6, so the result
// is about +0.28.
float angleDifference(float a, float b) {
  const float d = b - a;
  if (std::fabs(d) <= PI) return d;
  const float shorter = 2.0f * PI - std::fabs(d);
  return d > 0.0f ? -shorter : shorter;
}

void normalizePanTilt(float& pan, float& tilt) {
  pan = std::fmod(pan + 2.0f * PI, 2.0f * PI);
  tilt = std::clamp(tilt, -PI / 2.0f, PI / 2.0f);
}

}  // namespace video
