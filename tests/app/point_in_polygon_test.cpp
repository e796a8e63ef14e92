#include "video/view/point_in_polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using Polygon = std::vector<std::array<float, 2>>;

bool inside(const Polygon& polygon, float x, float y, uint32_t xIndex = 0, uint32_t yIndex = 1) {
  const float point[2] = {xIndex == 0 ? x : y, xIndex == 0 ? y : x};
  return video::pointInPolygon(reinterpret_cast<const float(*)[2]>(polygon.data()),
                               static_cast<uint32_t>(polygon.size()), point, xIndex, yIndex);
}

TEST(PointInPolygonTest, SquareBordersAndBothWindings) {
  const Polygon square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Polygon reversed = square;
  std::reverse(reversed.begin(), reversed.end());
  struct Case {
    float x, y;
    bool expected;
  } cases[] = {
      {5, 5, true},
      {-1, 5, false},
      {11, 5, false},
      {5, 10, false},  // at the height of the upper horizontal edge
      {5, 0, true},    // the lower edge's height counts with the sides
      {10, 5, false},  // on the right edge: the crossing must lie strictly to the right
      {0, 5, true},    // on the left edge: the right edge still lies to the right
      {5, -0.001f, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inside(square, c.x, c.y), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(inside(reversed, c.x, c.y), c.expected) << "reversed " << c.x << "," << c.y;
  }
}

TEST(PointInPolygonTest, ConcaveShapeAndSwappedAxes) {
  // A "U": the notch between the arms is outside.
  const Polygon u = {{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}};
  EXPECT_TRUE(inside(u, 1, 6));
  EXPECT_FALSE(inside(u, 4.5f, 6));
  EXPECT_TRUE(inside(u, 4.5f, 1));
  // The same shape stored as (y, x): the indices choose the horizontal coordinate.
  Polygon swapped;
  for (const auto& p : u) swapped.push_back({p[1], p[0]});
  EXPECT_TRUE(inside(swapped, 1, 6, 1, 0));
  EXPECT_FALSE(inside(swapped, 4.5f, 6, 1, 0));
}

TEST(PointInPolygonTest, HexagonCornersLieOutsideTheirBoundingBox) {
  // A tile's hexagon: radius 100, vertex i at i * 60 degrees - 90 degrees about (100, 100).
  Polygon hexagon;
  for (int i = 0; i < 6; ++i) {
    const double a = (i * 60.0 - 90.0) * M_PI / 180.0;
    hexagon.push_back({float(100 + 100 * std::cos(a)), float(100 + 100 * std::sin(a))});
  }
  EXPECT_TRUE(inside(hexagon, 100, 100));
  EXPECT_FALSE(inside(hexagon, 15, 5));   // the square's top-left corner
  EXPECT_FALSE(inside(hexagon, 190, 195));
  EXPECT_TRUE(inside(hexagon, 15, 100));
}

}  // namespace
