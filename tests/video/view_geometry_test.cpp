/*
 * Checks the geometry helpers against hand-worked tables: fitting a picture's aspect ratio into a
 * rectangle, spacing points along a line, and walking a rectangle's outline. Each table row feeds
 * one call and the results are compared coordinate by coordinate.
 */
#include "video/view/view_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using video::fitAspectRect;
using video::interpolatePoints;
using video::rectOutlinePoints;

// A rectangle is left, top, right, bottom. For 1920x1080 in 800x600 the height becomes 800 * 1080
// / 1920 = 450, and the spare 150 is split into 75 above and below.
TEST(ViewGeometryTest, FitAspectRectTable) {
  const struct {
    UIRect rect;
    UISize size;
    UIRect expected;
  } cases[] = {
      {{0, 0, 800, 600}, {1920, 1080}, {0, 75, 800, 525}},
      {{0, 0, 800, 600}, {600, 800}, {175, 0, 625, 600}},
      {{100, 50, 500, 350}, {1, 1}, {150, 50, 450, 350}},
      {{0, 0, 800, 450}, {1920, 1080}, {0, 0, 800, 450}},
  };
  for (const auto& c : cases) {
    const UIRect r = fitAspectRect(c.rect, c.size);
    EXPECT_FLOAT_EQ(r.left, c.expected.left);
    EXPECT_FLOAT_EQ(r.top, c.expected.top);
    EXPECT_FLOAT_EQ(r.right, c.expected.right);
    EXPECT_FLOAT_EQ(r.bottom, c.expected.bottom);
  }
}

// With both ends included, 8 points span 7 steps: (75 - 5) / 7 = 10 across and (21 - 7) / 7 = 2
// down. A single point is the start.
TEST(ViewGeometryTest, InterpolatePointsIncludesBothEnds) {
  const struct {
    size_t n;
    std::vector<UIPoint> expected;
  } cases[] = {
      {1, {{5, 7}}},
      {2, {{5, 7}, {75, 21}}},
      {8, {{5, 7}, {15, 9}, {25, 11}, {35, 13}, {45, 15}, {55, 17}, {65, 19}, {75, 21}}},
  };
  for (const auto& c : cases) {
    std::vector<UIPoint> out(c.n);
    interpolatePoints(out.data(), c.n, {5, 7}, {75, 21});
    for (size_t i = 0; i < c.n; ++i) {
      EXPECT_FLOAT_EQ(out[i].x, c.expected[i].x) << c.n << " points, " << i;
      EXPECT_FLOAT_EQ(out[i].y, c.expected[i].y) << c.n << " points, " << i;
    }
  }
}

// With k steps a side the walk writes 4k + 2 points, so 16 slots yield 14 and the last two keep
// their filler.
TEST(ViewGeometryTest, RectOutlineWalksClockwiseAndClosesAtTheStart) {
  const struct {
    size_t n;
    std::vector<UIPoint> expected;
  } cases[] = {
      {16,
       {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 20}, {30, 40}, {30, 60}, {20, 60}, {10, 60}, {0, 60},
        {0, 60}, {0, 40}, {0, 20}, {0, 0}}},
      {4, {{30, 60}, {0, 60}}},
      {6, {{0, 0}, {30, 0}, {30, 60}, {0, 60}, {0, 60}, {0, 0}}},
  };
  for (const auto& c : cases) {
    std::vector<UIPoint> out(c.n, UIPoint{-1, -1});
    ASSERT_EQ(rectOutlinePoints(out.data(), c.n, {0, 0, 30, 60}), static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_FLOAT_EQ(out[i].x, c.expected[i].x) << c.n << " points, " << i;
      EXPECT_FLOAT_EQ(out[i].y, c.expected[i].y) << c.n << " points, " << i;
    }
    for (size_t i = c.expected.size(); i < c.n; ++i) EXPECT_EQ(out[i], (UIPoint{-1, -1}));
  }
}

// One step a side needs 6 points and two need 10, so 5 and 9 are each one short.
TEST(ViewGeometryDeathTest, RectOutlineTooSmallForItsStepsIsFatal) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{9}}) {
    UIPoint out[16];
    EXPECT_DEATH(rectOutlinePoints(out, n, {0, 0, 30, 60}), "i <= \\(int\\)size") << n;
  }
}

}  // namespace
