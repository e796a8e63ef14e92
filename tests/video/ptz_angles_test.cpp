/*
 * Checks two angle helpers, in radians, against small tables of inputs and expected results.
 */
#include "video/view/ptz_angles.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// The result is the signed turn from a to b: from 0.1 to 2 * PI - 0.1 it is -0.2, across zero. An
// exact half turn counts as positive.
TEST(PtzAnglesTest, AngleDifferenceTakesTheShortWay) {
  const struct {
    float a, b, expected;
  } cases[] = {
      {0.1f, 0.3f, 0.2f},
      {0.3f, 0.1f, -0.2f},
      {0.1f, 2 * PI - 0.1f, -0.2f},
      {2 * PI - 0.1f, 0.1f, 0.2f},
      {0.0f, PI, PI},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(video::angleDifference(c.a, c.b), c.expected, 1e-5f) << c.a << " -> " << c.b;
  }
}

// Pan wraps into one turn, so 7.0 becomes about 0.717 and a full turn becomes 0, while tilt is
// clamped to a quarter turn either way.
TEST(PtzAnglesTest, NormalizePanTiltTable) {
  const struct {
    float pan, tilt, expectedPan, expectedTilt;
  } cases[] = {
      {1.0f, 0.3f, 1.0f, 0.3f},
      {-0.5f, 2.0f, 2 * PI - 0.5f, PI / 2},
      {7.0f, -2.0f, 7.0f - 2 * PI, -PI / 2},
      {2 * PI, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    float pan = c.pan;
    float tilt = c.tilt;
    video::normalizePanTilt(pan, tilt);
    EXPECT_NEAR(pan, c.expectedPan, 1e-5f) << c.pan;
    EXPECT_FLOAT_EQ(tilt, c.expectedTilt) << c.tilt;
  }
}

}  // namespace
