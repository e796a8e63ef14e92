/*
 * Checks how a hit's box, four bytes from 0 to 255, becomes a picture region in fractions of the
 * frame, and how that region becomes 16-bit units. Each case goes through both conversions in
 * turn, so the units are computed from the region just made. A last region with values out of
 * range goes straight to the second step.
 */
#include "app/session/forensic_result_region.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/video/i_playback_data_provider.h"

namespace {

TEST(ForensicResultRegion, BoxesBecomeRegionsAndSaturatedUnits) {
  constexpr float MARGINED = 128.0f / 255.0f + 0.1f;
  // The centre is the sum of two corners over 510: (64 + 192) / 510.
  constexpr float MIDDLE = 256.0f / 510.0f;  // about 0.5
  const struct {
    const char* name;
    uint8_t box[4];
    float cx, cy, w, h;
    // Units are the fraction times 32768, cut off: 0.1 gives 3276.8 and so 3276, while 1.0 would
    // be 32768 and stops at 32767.
    int16_t units[4];
  } cases[] = {
      {"the whole frame, no margin", {0, 0, 255, 255}, 0.5f, 0.5f, 1.0f, 1.0f, {16384, 16384, 32767, 32767}},
      {"a centred box", {64, 64, 192, 192}, MIDDLE, MIDDLE, MARGINED, MARGINED, {16448, 16448, 19725, 19725}},
      {"inverted corners are ordered", {192, 192, 64, 64}, MIDDLE, MIDDLE, MARGINED, MARGINED, {16448, 16448, 19725, 19725}},
      {"nearly whole: margin kept, size at most 1.1", {0, 0, 255, 254}, 0.5f, 254.0f / 510.0f, 1.1f, 254.0f / 255.0f + 0.1f,
       {16384, 16319, 32767, 32767}},
      {"a point", {10, 20, 10, 20}, 20.0f / 510.0f, 40.0f / 510.0f, 0.1f, 0.1f, {1285, 2570, 3276, 3276}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::EventRegion region{};
    app::forensicResultRegion(c.box, 1234, &region);
    EXPECT_EQ(region.start, 1234u);
    EXPECT_FLOAT_EQ(region.centreX, c.cx);
    EXPECT_FLOAT_EQ(region.centreY, c.cy);
    EXPECT_FLOAT_EQ(region.width, c.w);
    EXPECT_FLOAT_EQ(region.height, c.h);
    int16_t units[4] = {-1, -1, -1, -1};
    app::forensicRegionUnits(region, units);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(units[i], c.units[i]) << i;
  }
  // Values out of range saturate instead of wrapping.
  const app::EventRegion odd{0, -0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
  // NaN compares false with everything, so a plain clamp could let it through; here it must come
  // out as 0.
  int16_t units[4];
  app::forensicRegionUnits(odd, units);
  EXPECT_EQ(units[0], 0);
  EXPECT_EQ(units[1], 32767);
  EXPECT_EQ(units[2], 0);
  EXPECT_EQ(units[3], 32767);
}

}  // namespace
