/*
 * Turns a byte-scaled object box into a picture region of centre and size, and such a region into
 * 16-bit request units.
 */
#include "app/session/forensic_result_region.h"

#include <algorithm>
#include <cmath>

#include "app/video/i_playback_data_provider.h"

namespace app {

namespace {

constexpr float MARGIN = 0.1f;
constexpr float MAX_SIZE = 1.0f + MARGIN;

float clamped(float v, float high) { return std::clamp(v, 0.0f, high); }

int16_t units(float v) {
  // 0.3 gives 9830, while a width of 1.1 would be 36044 and is held at 32767.
  const float scaled = std::trunc(v * 32768.0f);
  if (!(scaled > 0.0f)) return 0;  // NaN included
  return scaled >= 32767.0f ? 32767 : static_cast<int16_t>(scaled);
}

}  // namespace

void forensicResultRegion(const uint8_t box[4], uint64_t start, EventRegion* out) {
  const int l = std::min(box[0], box[2]), r = std::max(box[0], box[2]);
  const int t = std::min(box[1], box[3]), b = std::max(box[1], box[3]);
  const bool whole = l == 0 && t == 0 && r == 255 && b == 255;
  const float margin = whole ? 0.0f : MARGIN;
  out->start = start;
  // The sum over 510 is the mean of the two edges over 255. Edges 51 and 102 give a centre of 153
  // / 510 = 0.3 and a width of 51 / 255 + 0.1 = 0.3.
  out->centreX = clamped(static_cast<float>(l + r) / 510.0f, 1.0f);
  out->centreY = clamped(static_cast<float>(t + b) / 510.0f, 1.0f);
  out->width = clamped(static_cast<float>(r - l) / 255.0f + margin, MAX_SIZE);
  out->height = clamped(static_cast<float>(b - t) / 255.0f + margin, MAX_SIZE);
}

void forensicRegionUnits(const EventRegion& region, int16_t out[4]) {
  out[0] = units(region.centreX);
  out[1] = units(region.centreY);
  out[2] = units(region.width);
  out[3] = units(region.height);
}

}  // namespace app
