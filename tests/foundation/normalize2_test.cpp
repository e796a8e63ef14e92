#include "foundation/graphics/normalize2.h"

#include <gtest/gtest.h>

namespace {

struct Vec {
  float x;
  float y;
};

TEST(Normalize2, UnitVectorAndZero) {
  Vec out{9, 9};
  gfx::normalize2(&out, Vec{3, -4});
  EXPECT_FLOAT_EQ(out.x, 0.6f);
  EXPECT_FLOAT_EQ(out.y, -0.8f);
  gfx::normalize2(&out, Vec{0, 0});
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
}

}  // namespace
