#include <gtest/gtest.h>

#include <cmath>

#include "map_view_fixture.h"

namespace {

using maptest::MapViewFixture;
using maptest::RecordingLayer;

class MapInputTest : public MapViewFixture {
 protected:
  // Zoomed in four times about the world's middle, so that there is room in every direction.
  UIMapView& zoomedIn() {
    UIMapView& v = make();
    const UIMapViewRectF64 r{-1.5, -1.7, 2.5, 2.3};
    v.setMapBounds(&r);
    return v;
  }
  static bool finite(const UIMapViewRectF64& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
  }
};

TEST_F(MapInputTest, WheelZoomsAtThePointerUnlessAtTheLimit) {
  UIMapView& v = zoomedIn();
  const double before = v.getMapRect().width();
  EXPECT_TRUE(wheel(500, 300, 1.0f));
  EXPECT_NEAR(v.getMapRect().width(), before * 1.35, 1e-6);
  EXPECT_TRUE(wheel(500, 300, -1.0f));
  EXPECT_NEAR(v.getMapRect().width(), before * 1.35 * 0.65, 1e-6);
  // Outside the view, or while disabled: not taken.
  EXPECT_FALSE(wheel(1500, 300, 1.0f));
  v.setInteractionEnabled(false);
  EXPECT_FALSE(wheel(500, 300, 1.0f));
  v.setInteractionEnabled(true);
  // At the maximum zoom a zoom in changes nothing.
  UIMapViewRectF64 deep{-1e6, -1e6, 1e6, 1e6};
  v.limitZoom(&deep);
  v.setMapBounds(&deep);
  const UIMapViewRectF64 limit = v.getMapRect();
  EXPECT_TRUE(wheel(500, 300, 1.0f));
  EXPECT_EQ(v.getMapRect(), limit);
}

TEST_F(MapInputTest, DragPansAndFlingsOnlyAfterAFastLastStep) {
  struct Case {
    float lastStep;
    bool flings;
  } cases[] = {{6.0f, false}, {7.0f, true}};
  for (const Case& c : cases) {
    UIMapView& v = zoomedIn();
    const UIMapViewRectF64 start = v.getMapRect();
    down({{500, 300}});
    drag({{505, 300}});  // within the 10 px threshold: nothing moves
    EXPECT_EQ(v.getMapRect(), start);
    drag({{530, 300}});
    drag({{560, 300}});
    drag({{560 + c.lastStep, 300}});
    EXPECT_TRUE(v.isDragging());
    // The map follows the finger from where the drag began.
    EXPECT_NEAR((v.getMapRect().left - start.left) * 1000.0, 60.0 + c.lastStep - 30.0, 1e-3);
    up({{560 + c.lastStep, 300}});
    EXPECT_FALSE(v.isDragging());
    EXPECT_EQ(v.isFlinging(), c.flings) << c.lastStep;
    if (!c.flings) continue;
    const double released = v.getMapRect().left;
    settle(0.3f);
    // The fling goes on in the drag's direction.
    EXPECT_GT(v.getMapRect().left, released);
  }
}

TEST_F(MapInputTest, TapsZoom) {
  // Two fingers pressed and lifted without moving: out by half about their middle.
  UIMapView& v = zoomedIn();
  const double width = v.getMapRect().width();
  down({{400, 300}, {600, 300}});
  EXPECT_TRUE(v.isPinching());
  up({{400, 300}, {600, 300}});
  settle();
  EXPECT_NEAR(v.getMapRect().width(), width * 0.5, 1e-9);

  // A double tap that did not move: in by two about the press point, which stays put.
  UIMapView& w = zoomedIn();
  const UIPoint p{300, 200};
  UIMapViewPoint before;
  w.viewPointToMap(&before, &p, 0);
  down({p});
  up({p});
  down({p}, 2);
  up({p}, 2);
  settle();
  EXPECT_NEAR(w.getMapRect().width(), width * 2.0, 1e-9);
  UIPoint after;
  w.mapPointToView(&after, &before);
  EXPECT_NEAR(after.x, p.x, 1e-3);
  EXPECT_NEAR(after.y, p.y, 1e-3);
}

TEST_F(MapInputTest, CapturingLayerGetsTheWholeSequence) {
  UIMapView& v = zoomedIn();
  RecordingLayer passive, capturing;
  capturing.capture = true;
  v.addLayer(&passive);
  v.addLayer(&capturing);
  const UIMapViewRectF64 start = v.getMapRect();
  down({{500, 300}});
  EXPECT_EQ(v.getCapturedLayer(), &capturing);
  drag({{600, 300}});
  drag({{700, 300}});
  up({{700, 300}});
  EXPECT_EQ(passive.log, "attach down ");
  EXPECT_EQ(capturing.log, "attach down drag drag up ");
  EXPECT_EQ(capturing.lastX, 700);
  EXPECT_EQ(v.getMapRect(), start);
  EXPECT_EQ(v.getCapturedLayer(), nullptr);
  v.removeLayer(&capturing);
  v.removeLayer(&passive);
}

TEST_F(MapInputTest, CancelPointerTrackingEndsTheSequence) {
  UIMapView& v = zoomedIn();
  RecordingLayer layer;
  v.addLayer(&layer);
  down({{500, 300}});
  drag({{540, 300}});
  const UIMapViewRectF64 moved = v.getMapRect();
  v.cancelPointerTracking();
  drag({{640, 300}});
  up({{640, 300}});
  EXPECT_EQ(v.getMapRect(), moved);
  EXPECT_FALSE(v.isFlinging());
  // The next press starts over.
  down({{500, 300}});
  drag({{600, 300}});
  EXPECT_NE(v.getMapRect(), moved);
  v.removeLayer(&layer);
}

TEST_F(MapInputTest, PinchZoomsAndTouchesOnOnePointStayFinite) {
  UIMapView& v = zoomedIn();
  const double width = v.getMapRect().width();
  down({{400, 300}, {600, 300}});
  for (int i = 1; i <= 10; ++i) drag({{400.0f - 10 * i, 300}, {600.0f + 10 * i, 300}});
  EXPECT_GT(v.getMapRect().width(), width);
  EXPECT_TRUE(finite(v.getMapRect()));
  up({{300, 300}, {700, 300}});
  EXPECT_FALSE(v.isPinching());

  UIMapView& w = zoomedIn();
  down({{500, 300}, {500, 300}});
  drag({{520, 300}, {520, 300}});
  drag({{560, 320}, {560, 320}});
  drag({{600, 360}, {610, 360}});
  up({{600, 360}, {610, 360}});
  settle();
  EXPECT_TRUE(finite(w.getMapRect()));
  EXPECT_TRUE(finite(w.getVisibleRect()));
}

// A map that loses its width while it is dragged or pinched (its pane collapsed, the window made
// tiny) keeps its rectangle: a move then pans nothing, and the map is whole again with its width.
TEST_F(MapInputTest, AMapWithoutWidthKeepsItsRectangleUnderADragOrPinch) {
  for (const bool pinch : {false, true}) {
    SCOPED_TRACE(pinch ? "pinch" : "drag");
    UIMapView& v = zoomedIn();
    const UIMapViewRectF64 start = v.getMapRect();
    if (pinch) {
      down({{400, 300}, {600, 300}});
      drag({{380, 300}, {620, 300}});
    } else {
      down({{500, 300}});
      drag({{530, 300}});
    }
    const UIMapViewRectF64 before = v.getMapRect();
    v.setSize({0, 600});
    v.updateLayout(false);
    for (int i = 1; i <= 3; ++i) {
      if (pinch) {
        drag({{380.0f - 20 * i, 300}, {620.0f + 20 * i, 300}});
      } else {
        drag({{530.0f + 30 * i, 300}});
      }
      ASSERT_TRUE(finite(v.getMapRect()));
    }
    up({{700, 300}});
    settle();
    v.setSize({1000, 600});
    v.updateLayout(false);
    settle();
    EXPECT_TRUE(finite(v.getMapRect()));
    EXPECT_TRUE(finite(v.getVisibleRect()));
    EXPECT_NEAR(v.getMapRect().width(), pinch ? before.width() : start.width(), 1e-9);
  }
}

TEST_F(MapInputTest, AutoScrollMovesAgainstTheVelocityWithinFivePixels) {
  UIMapView& v = zoomedIn();
  const UIPoint v1{-20, 3};
  v.setAutoScrollVelocity(&v1);
  EXPECT_TRUE(v.isAutoScrolling());
  EXPECT_EQ(v.getAutoScrollVelocity(), (UIPoint{5, -3}));
  const double left = v.getMapRect().left;
  clock.advanceFrames(4, 0.02f);
  EXPECT_NEAR((v.getMapRect().left - left) * 1000.0, 20.0, 1e-3);
  const UIPoint zero{0, 0};
  v.setAutoScrollVelocity(&zero);
  EXPECT_FALSE(v.isAutoScrolling());
}

}  // namespace
