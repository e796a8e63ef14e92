/*
 * Drives ShapeEditor and ShapeSketcher with made-up touches and pointer events and checks the
 * resulting points. The editor tests add a shape, begin a touch on a vertex or inside the area and
 * move it, looking at which moves are accepted. The sketcher tests draw whole strokes into a shape
 * owned by the fixture. Presses and points share the same coordinates under the identity
 * transform, so expected values can be read off directly.
 */
#include "video/view/shape_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "video/view/i_video_view_state_transform.h"
#include "video/view/shape_sketcher.h"
#include "view_events.h"

namespace {

using video::EditorShape;
using video::ShapeEditor;

// The dot product of the two sides that meet at b, which is 0 when they form a right angle.
float dot(UIPoint a, UIPoint b, UIPoint c) {
  return (a.x - b.x) * (c.x - b.x) + (a.y - b.y) * (c.y - b.y);
}

float distance(UIPoint a, UIPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

class ShapeEditorTest : public ::testing::Test {
 protected:
  // The area also limits drags: points beyond 1000 are clamped to it.
  void SetUp() override {
    editor.setArea({0, 0, 1000, 1000});
    editor.setEditable(true);
  }
  EditorShape* add(int32_t kind, std::initializer_list<UIPoint> points) {
    EditorShape* shape = editor.addShape(kind);
    for (const UIPoint& p : points) editor.pushPoint(shape, p);
    return shape;
  }
  // The touch id is 7, so trackedTouch shows whether a vertex is held (7), the whole shape (0) or
  // nothing (-1).
  static ShapeEditor::Touch touchAt(UIPoint p, float size = 0) { return {7, p, size}; }

  ShapeEditor editor;
  video::IVideoViewStateTransform identity;
};

TEST_F(ShapeEditorTest, ARectangleCornerDragKeepsRightAnglesAndStopsAtTheMinimumSide) {
  EditorShape* rect = add(EditorShape::Kind_Rectangle, {{100, 100}, {400, 100}, {400, 300}, {100, 300}});
  ASSERT_TRUE(editor.beginTouch({400, 300}, touchAt({400, 300}), identity));
  EXPECT_EQ(editor.trackedTouch(), 7);
  editor.moveTouch({450, 380}, touchAt({450, 380}));
  for (int i = 0; i < 4; ++i) {
    // Adding 3 modulo 4 gives the previous corner without going below 0 for the first one.
    EXPECT_NEAR(dot(rect->points[(i + 3) % 4], rect->points[i], rect->points[(i + 1) % 4]), 0, 1e-2) << i;
  }
  EXPECT_EQ(rect->points[2], (UIPoint{450, 380}));

  // Towards the opposite corner in steps of 5: the corner stops once the shorter side would
  // reach 80 units.
  UIPoint p{450, 380};
  // The rectangle starts at 350 by 280 and both sides lose 5 a step. After 39 steps the height is
  // 85; the next would make it 80 and is refused. The later targets run past the opposite corner,
  // down to (50, -20), and must not flip the rectangle over.
  for (int i = 0; i < 80; ++i) {
    p = {p.x - 5, p.y - 5};
    editor.moveTouch(p, touchAt(p));
  }
  const float width = distance(rect->points[0], rect->points[1]);
  const float height = distance(rect->points[1], rect->points[2]);
  EXPECT_GT(height, 80.0f);
  EXPECT_LT(height, 90.0f);
  // Equal steps keep the first difference, 350 - 280 = 70, as long as a refused move leaves both
  // sides alone.
  EXPECT_NEAR(width - height, 70.0f, 1e-2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(dot(rect->points[(i + 3) % 4], rect->points[i], rect->points[(i + 1) % 4]), 0, 1e-1) << i;
  }
}

TEST_F(ShapeEditorTest, AVertexIsPickedWithinTheTouchTolerance) {
  const struct {
    float size;
    bool picked;
  } cases[] = {{0, false}, {15, true}};
  // The press is 30 and 40 units off the corner, so 50 away. That is too far for a touch of size 0
  // but within reach at size 15: the tolerance grows with the touch.
  for (const auto& c : cases) {
    editor.clear();
    add(EditorShape::Kind_Polygon, {{100, 100}, {300, 100}, {300, 300}, {100, 300}});
    // 50 pixels from (100, 100), outside the polygon.
    const UIPoint press{70, 60};
    EXPECT_EQ(editor.beginTouch(press, touchAt(press, c.size), identity), c.picked) << c.size;
    EXPECT_EQ(editor.trackedTouch(), c.picked ? 7 : -1) << c.size;
    // The release ends the drag, so the next row starts with no touch held.
    UIInputEvent up = viewtest::releaseAt(press.x, press.y);
    editor.handleEvent(&up, identity);
  }
}

TEST_F(ShapeEditorTest, PressesPickNothingOnAProposedShapeAndMoveAnAreaWhole) {
  EditorShape* proposed = add(EditorShape::Kind_Polygon, {{100, 100}, {300, 100}, {300, 300}, {100, 300}});
  proposed->flags = EditorShape::Flag_Placeholder;
  // The first press is on a vertex, the second inside the area; the placeholder flag blocks both
  // ways of picking.
  EXPECT_FALSE(editor.beginTouch({100, 100}, touchAt({100, 100}), identity));
  EXPECT_FALSE(editor.beginTouch({200, 200}, touchAt({200, 200}), identity));

  proposed->flags = 0;
  EXPECT_TRUE(editor.beginTouch({200, 200}, touchAt({200, 200}), identity));
  EXPECT_EQ(editor.activeShape(), proposed);
  EXPECT_EQ(editor.trackedTouch(), 0);  // a whole-shape move, not a vertex
}

TEST_F(ShapeEditorTest, ADraggedPolygonVertexThatWouldCrossAnEdgeGoesBack) {
  EditorShape* square = add(EditorShape::Kind_Polygon, {{100, 100}, {300, 100}, {300, 300}, {100, 300}});
  ASSERT_TRUE(editor.beginTouch({300, 300}, touchAt({300, 300}), identity));
  // The edge from (300, 100) to (50, 200) would cut the left edge at (100, 180). The vertex
  // returns to its last place, but the drag stays alive and the next move is accepted.
  editor.moveTouch({50, 200}, touchAt({50, 200}));  // past the left edge: a bow-tie
  EXPECT_EQ(square->points[2], (UIPoint{300, 300}));
  editor.moveTouch({350, 350}, touchAt({350, 350}));
  EXPECT_EQ(square->points[2], (UIPoint{350, 350}));
  editor.moveTouch({5000, 5000}, touchAt({5000, 5000}));  // clamped into the area
  EXPECT_EQ(square->points[2], (UIPoint{1000, 1000}));
}

class ShapeSketcherTest : public ::testing::Test {
 protected:
  // Sends a press, one drag for each further point and a release at the last point, so the release
  // adds no new position. The path needs at least one point.
  void stroke(std::initializer_list<UIPoint> path) {
    auto it = path.begin();
    UIInputEvent down = viewtest::pressAt(it->x, it->y);
    sketcher.handleEvent(&down, identity);
    UIPoint last = *it;
    for (++it; it != path.end(); ++it) {
      UIInputEvent drag = viewtest::dragTo(it->x, it->y);
      sketcher.handleEvent(&drag, identity);
      last = *it;
    }
    UIInputEvent up = viewtest::releaseAt(last.x, last.y);
    sketcher.handleEvent(&up, identity);
  }

  EditorShape line{EditorShape::Kind_Line, 1};
  EditorShape polygon{EditorShape::Kind_Polygon, 1};
  video::ShapeSketcher sketcher;
  video::IVideoViewStateTransform identity;
};

TEST_F(ShapeSketcherTest, AShortLineEndsEmptyAndALongOneKeepsItsEnds) {
  sketcher.setBounds({0, 0, 1000, 1000});
  sketcher.setTarget(&line);
  stroke({{100, 100}, {150, 100}});
  EXPECT_TRUE(line.points.empty());
  // The 50-unit stroke was too short, while this one is 200 long. Only its ends are kept; the
  // point at 150 vanishes.
  stroke({{100, 100}, {150, 100}, {300, 100}});
  ASSERT_EQ(line.points.size(), 2u);
  EXPECT_EQ(line.points[1], (UIPoint{300, 100}));
  EXPECT_EQ(line.flags, 0u);
}

TEST_F(ShapeSketcherTest, AStrokeTurnsIntoVerticesAndACrossingStrokeIsDropped) {
  sketcher.setBounds({0, 0, 1000, 1000});
  sketcher.setTarget(&polygon);
  stroke({{100, 100}, {200, 100}, {300, 100}, {300, 200}, {300, 300}, {200, 300}, {100, 300}, {100, 200}});
  // Only a lower bound, since the four corners matter and not how many points along the sides
  // survive.
  EXPECT_GE(polygon.points.size(), 4u);
  EXPECT_EQ(polygon.flags & EditorShape::Flag_Invalid, 0u);

  // A figure of eight crosses itself.
  stroke({{100, 100}, {300, 300}, {300, 100}, {100, 300}});
  EXPECT_TRUE(polygon.points.empty());
}

// A merge keeps an area: it never leaves a polygon fewer than three points, which would be no
// area but pass for a valid one.
TEST_F(ShapeSketcherTest, MergingCloseVerticesLeavesAtLeastThree) {
  struct Case {
    const char* name;
    std::vector<UIPoint> points;
    std::vector<UIPoint> expected;
  };
  // A merged pair is replaced by its midpoint: (100, 0) and (110, 10) give (105, 5). In the third
  // row (10, 15) and (2, 2) become (6, 8.5). That point is only about 10 from (0, 0), closer than
  // the pair just merged, yet it stays because three points are left.
  const Case cases[] = {
      {"far apart", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}},
      {"one close pair", {{0, 0}, {100, 0}, {110, 10}, {0, 100}}, {{0, 0}, {105, 5}, {0, 100}}},
      {"the last near the first", {{0, 0}, {90, 0}, {10, 15}, {2, 2}}, {{0, 0}, {90, 0}, {6, 8.5f}}},
      {"all close", {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    polygon.points.clear();
    for (const UIPoint& p : c.points) polygon.points.push_back(p);
    video::ShapeEditor::mergeCloseVertices(&polygon, video::ShapeEditor::MERGE_DISTANCE, identity);
    EXPECT_EQ(std::vector<UIPoint>(polygon.points.begin(), polygon.points.end()), c.expected);
  }

  // A small loop drawn back to where it began.
  sketcher.setBounds({0, 0, 1000, 1000});
  sketcher.setTarget(&polygon);
  // The path has five points, two of them near the start: (210, 215) is about 18 away and (202,
  // 202) less than 3. Merging may use them up but has to stop at a triangle.
  stroke({{200, 200}, {290, 200}, {250, 270}, {210, 215}, {202, 202}});
  EXPECT_EQ(polygon.points.size(), 3u);
  EXPECT_EQ(polygon.flags & EditorShape::Flag_Invalid, 0u);
}

}  // namespace
