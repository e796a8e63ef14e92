/*
 * Checks the conversions between slider positions, integer speed codes and slider steps against
 * fixed tables.
 */
#include <gtest/gtest.h>

#include "video/video_manager/speed_codes.h"

using namespace video;

namespace {

// Positions beyond either end give the end's code: 2.0 encodes like 1.0, and -3.0 like -1.0.
TEST(SpeedCodes, EncodeSliderPositions) {
  const struct {
    float position;
    int32_t code;
  } cases[] = {{0.0f, 100},      {0.3f, 199},      {1.0f, 1040442}, {-0.4f, -1000500},
               {-1.0f, -1040842}, {2.0f, 1040442}, {-3.0f, -1040842}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(encodeSpeedValue(c.position), c.code);
  }
}

TEST(SpeedCodes, DecodeAndSliderSteps) {
  const struct {
    int32_t code;
    float speed;
  } cases[] = {{150, 1.5f}, {1000200, 2.0f}, {-100005, -6.0f}, {100005, 5.0f}, {-150, -1.5f}, {100, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_FLOAT_EQ(decodeSpeedValue(c.code), c.speed);
  }
  EXPECT_EQ(speedSliderStep(1.0f), 9);
  // Half of nine steps is 4.5, which is cut towards zero to -4.
  EXPECT_EQ(speedSliderStep(-0.5f), -4);
  EXPECT_EQ(speedSliderStep(5.0f), 9);
}

}  // namespace
