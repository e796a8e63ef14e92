/*
 * Tests ear clipping and the simple polygon check on a shared set of outlines. The sharing matters
 * for SELF_OVERLAPPING: triangulatePolygon accepts it and isSimplePolygon refuses it, so the first
 * cannot stand in for the second.
 */
#include "video/view/triangulate_polygon.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "video/view/simple_polygon.h"

namespace {

using Points = std::vector<UIPoint>;

const Points SQUARE_CW = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const Points SQUARE_CCW = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
const Points BOW_TIE = {{0, 0}, {100, 100}, {100, 0}, {0, 100}};
const Points L_SHAPE = {{0, 0}, {100, 0}, {100, 40}, {40, 40}, {40, 100}, {0, 100}};
// Crosses itself, yet every corner ear clipping visits is an ear.
const Points SELF_OVERLAPPING = {{0, 10}, {20, 30}, {0, 30}, {40, 0}, {20, 40}};

TEST(TriangulatePolygonTest, EarClippingTable) {
  const struct {
    const char* name;
    Points points;
    // Counts indices, not triangles: n corners give 3 * (n - 2), so the six corners of L_SHAPE
    // give 12. Zero means the outline was refused.
    int32_t expected;
  } cases[] = {
      {"square clockwise", SQUARE_CW, 6},
      {"square counter-clockwise", SQUARE_CCW, 6},
      {"bow-tie", BOW_TIE, 0},
      {"two points", {{0, 0}, {100, 0}}, 0},
      {"collinear", {{0, 0}, {50, 0}, {100, 0}}, 0},
      {"concave", L_SHAPE, 12},
      {"self-overlapping", SELF_OVERLAPPING, 9},
  };
  for (const auto& c : cases) {
    const int32_t n = static_cast<int32_t>(c.points.size());
    // Room for 16 corners. The 0xFFFF fill makes an index that was counted but not written fail
    // the range check below.
    std::vector<uint16_t> out(3 * 16, 0xFFFF);
    std::vector<uint16_t> work(16);
    ASSERT_EQ(video::triangulatePolygon(c.points.data(), n, out.data(), work.data()), c.expected) << c.name;
    std::set<uint16_t> used;
    for (int32_t i = 0; i < c.expected; ++i) {
      ASSERT_LT(out[i], n) << c.name;
      used.insert(out[i]);
    }
    if (c.expected > 0) {
      // No corner may be left out of the triangles.
      EXPECT_EQ(used.size(), c.points.size()) << c.name;
    }
  }
}

TEST(TriangulatePolygonTest, TrianglesKeepTheWindingOfTheWorkOrder) {
  for (const Points& square : {SQUARE_CW, SQUARE_CCW}) {
    // Four corners need 3 * (4 - 2) = 6 output indices and one work entry per corner.
    uint16_t out[6];
    uint16_t work[4];
    ASSERT_EQ(video::triangulatePolygon(square.data(), 4, out, work), 6);
    for (int t = 0; t < 2; ++t) {
      const UIPoint a = square[out[3 * t]];
      const UIPoint b = square[out[3 * t + 1]];
      const UIPoint c = square[out[3 * t + 2]];
      // The cross product must be positive for both input orders. The first three corners of
      // SQUARE_CCW taken as listed would give 0 * 100 - 100 * 100 = -10000, so the output may not
      // simply follow the input order.
      EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f);
    }
  }
}

// Touching counts as crossing: in the last row the corner (50, 0) lies on the edge from (0, 0) to
// (100, 0), and the polygon is refused.
TEST(SimplePolygonTest, TriangulatesAndNoEdgesCross) {
  const struct {
    const char* name;
    Points points;
    bool expected;
  } cases[] = {
      {"square clockwise", SQUARE_CW, true},
      {"square counter-clockwise", SQUARE_CCW, true},
      {"triangle", {{0, 0}, {100, 0}, {0, 100}}, true},
      {"concave", L_SHAPE, true},
      {"bow-tie", BOW_TIE, false},
      {"two points", {{0, 0}, {100, 0}}, false},
      {"self-overlapping that ear clipping accepts", SELF_OVERLAPPING, false},
      {"edge touching a vertex", {{0, 0}, {100, 0}, {100, 100}, {50, 0}, {0, 100}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(video::isSimplePolygon(c.points.data(), static_cast<int32_t>(c.points.size())), c.expected)
        << c.name;
  }
}

}  // namespace
