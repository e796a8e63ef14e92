/*
 * Drives a map view built by the fixture through layout, fitting, zooming, panning and layer
 * changes, and compares the results with rectangles worked out by hand. Two rectangles describe
 * one state from opposite sides: the map rectangle holds the map's edges in view widths on both
 * axes, so a 1000 x 600 view measures 1 by 0.6, while the visible rectangle holds the view's edges
 * as fractions of the map. The usual path is make(), then placing the map with setMapBounds or
 * setViewRect, then the operation under test, then a look at the rectangles or at a projected
 * point. Animated moves progress as a test steps the fixture's clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "map_view_fixture.h"

namespace {

using maptest::MapViewFixture;
using maptest::RecordingLayer;

class MapViewTest : public MapViewFixture {};

// A 1000 x 600 view whose visible rectangle spans x from 0.9 to 1.2: the map is 10/3 view widths
// wide, its left edge 3 widths left of the view.
constexpr double SEAM_W = 10.0 / 3.0;
// The visible edges follow as -left / width and (1 - left) / width: 3 / (10/3) = 0.9 and 4 /
// (10/3) = 1.2. A right edge above 1 means the view shows the map's start again behind its end.
constexpr UIMapViewRectF64 SEAM_RECT{-3.0, -0.5, -3.0 + SEAM_W, -0.5 + SEAM_W};

TEST_F(MapViewTest, MapToViewAcrossTheSeam) {
  UIMapView& v = make();
  v.setViewRect(&SEAM_RECT, false, nullptr);
  EXPECT_NEAR(v.getVisibleRect().left, 0.9, 1e-12);
  EXPECT_NEAR(v.getVisibleRect().right, 1.2, 1e-12);
  struct Case {
    const char* name;
    UIMapViewPoint point;
    UIPoint view;
  } cases[] = {
      {"inside the range: drawn once where it is", {0.95, 0.2, 0}, {1000.0f / 6.0f, 166.6667f}},
      {"left of the range: right of the seam", {0.05, 0.2, 0}, {500.0f, 166.6667f}},
      {"level 2 of the same point", {0.05 * 4, 0.2 * 4, 2}, {500.0f, 166.6667f}},
  };
  for (const Case& c : cases) {
    UIPoint at;
    v.mapPointToView(&at, &c.point);
    EXPECT_NEAR(at.x, c.view.x, 1e-2) << c.name;
    EXPECT_NEAR(at.y, c.view.y, 1e-2) << c.name;
    // And back into the map's [0, 1].
    UIMapViewPoint back;
    // The way back has to undo the wrap: pixel 500 lies at map x 1.05, which must return as 0.05,
    // or as 0.2 at level 2.
    v.viewPointToMap(&back, &at, c.point.level);
    EXPECT_NEAR(back.x, c.point.x, 1e-6) << c.name;
    EXPECT_NEAR(back.y, c.point.y, 1e-6) << c.name;
  }
  UIMapViewTransform t;
  // The transform is a bare offset and scale without the seam shift. Applied to x = 0.05 it gives
  // -3000 + 166.7 = -2833.3, one map width left of where mapPointToView puts the point.
  v.getMapToViewTransform(&t, 0);
  EXPECT_DOUBLE_EQ(t.offsetX, -3000.0);
  EXPECT_DOUBLE_EQ(t.scaleX, SEAM_W * 1000.0);
  EXPECT_DOUBLE_EQ(t.scaleY, t.scaleX);
}

// Checks how setMapBounds corrects a rectangle that would leave part of the view bare. In the
// second case the width 0.5 grows to 1 about its middle 0.5 and the top stays at -0.1, so the view
// shows 0.1 to 0.1 + 0.6 = 0.7 vertically. In the third the view is 1200 / 1000 = 1.2 widths tall,
// so the square map grows to 1.2 and only 1 / 1.2 of its width is visible.
TEST_F(MapViewTest, VisibleRectKeepsTheMapCoveringTheView) {
  struct Case {
    const char* name;
    UISize size;
    UIMapViewRectF64 set;
    UIMapViewRectF64 rect;
    UIMapViewRectF64 visible;
  } cases[] = {
      {"the whole world fits the width", {1000, 600}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 0.6}},
      {"narrower than the view: re-centred to one width", {1000, 600}, {0.25, -0.1, 0.75, 0.4}, {0, -0.1, 1, 0.9},
       {0, 0.1, 1, 0.7}},
      {"taller than the map: grown about the top-left", {1000, 1200}, {0, 0, 1, 1}, {0, 0, 1.2, 1.2},
       {0, 0, 1 / 1.2, 1}},
  };
  for (const Case& c : cases) {
    UIMapView& v = make(c.size.width, c.size.height);
    v.setMapBounds(&c.set);
    const UIMapViewRectF64& r = v.getMapRect();
    EXPECT_NEAR(r.left, c.rect.left, 1e-6) << c.name;
    EXPECT_NEAR(r.top, c.rect.top, 1e-6) << c.name;
    EXPECT_NEAR(r.right, c.rect.right, 1e-6) << c.name;
    EXPECT_NEAR(r.bottom, c.rect.bottom, 1e-6) << c.name;
    const UIMapViewRectF64& vis = v.getVisibleRect();
    EXPECT_NEAR(vis.left, c.visible.left, 1e-6) << c.name;
    EXPECT_NEAR(vis.top, c.visible.top, 1e-6) << c.name;
    EXPECT_NEAR(vis.right, c.visible.right, 1e-6) << c.name;
    EXPECT_NEAR(vis.bottom, c.visible.bottom, 1e-6) << c.name;
  }
}

TEST_F(MapViewTest, LimitZoomShowsAtLeastTheMinimumExtent) {
  UIMapView& v = make();
  struct Case {
    double width;  // of the map in view widths
    double expected;
  } cases[] = {
      {1e6, 1000.0 * 100.0 / (8.0e-7f * 1000.0)},  // past the limit: 125,000 widths, k = 0.125
      {1000.0, 1000.0},                            // within it: unchanged
  };
  for (const auto& c : cases) {
    UIMapViewRectF64 r{-c.width / 2, -c.width / 2, c.width / 2, c.width / 2};
    v.limitZoom(&r);
    // The widest map allowed is 100 / (minimum extent x view width) = 100 / (8e-7 x 1000) =
    // 125,000 view widths; a narrower one passes through unchanged.
    const double expected = std::min(c.width, 100.0 / (8.0e-7f * 1000.0));
    EXPECT_NEAR(r.width(), expected, expected * 1e-9) << c.width;
    // Scaled about the view's centre.
    EXPECT_NEAR((r.left + r.right) / 2, 0.5 - 0.5 * (r.width() / c.width), 1e-3) << c.width;
  }
  // The argument is added to 1 before multiplying, so 0.6 enlarges the extent to 1.6 times its
  // value and does not shrink it.
  v.scaleMinimumExtent(0.6f);
  EXPECT_FLOAT_EQ(v.getMinimumExtent(), 8.0e-7f * 1.6f);
}

// The fitted rectangle scales the map until the requested part spans the view, then clamps
// vertically. A part 0.2 wide needs a map 1 / 0.2 = 5 widths wide, and centring x = 0.5 puts the
// left edge at 0.5 - 2.5 = -2. For the part at the top, centring y = 0.05 would put the map's top
// at 0.3 - 0.25 = 0.05, below the view's top, so it is pulled back to 0.
TEST_F(MapViewTest, FitRectToViewClampsVertically) {
  UIMapView& v = make();
  struct Case {
    const char* name;
    UIMapViewMapRect rect;
    UIMapViewRectF64 fitted;
  } cases[] = {
      {"centred", {{0.4, 0.45, 0}, {0.6, 0.55, 0}}, {-2, -2.2, 3, 2.8}},
      {"at the top of the world: the top stays at the view's top", {{0.4, 0.0, 0}, {0.6, 0.1, 0}}, {-2, 0, 3, 5}},
      {"at the bottom: the bottom stays at the view's bottom", {{0.4, 0.9, 0}, {0.6, 1.0, 0}}, {-2, -4.4, 3, 0.6}},
  };
  for (const Case& c : cases) {
    UIMapViewRectF64 out;
    v.fitRectToView(&out, c.rect);
    EXPECT_NEAR(out.left, c.fitted.left, 1e-6) << c.name;
    EXPECT_NEAR(out.top, c.fitted.top, 1e-6) << c.name;
    EXPECT_NEAR(out.right, c.fitted.right, 1e-6) << c.name;
    EXPECT_NEAR(out.bottom, c.fitted.bottom, 1e-6) << c.name;
  }
}

TEST_F(MapViewTest, InflateGrowsEachAxisByItsOwnExtentWithinTheWorld) {
  struct Case {
    UIMapViewMapRect in;
    float factor;
    UIMapViewMapRect out;
  } cases[] = {
      {{{0.4, 0.4, 0}, {0.6, 0.5, 0}}, 0.25f, {{0.35, 0.375, 0}, {0.65, 0.525, 0}}},
      {{{0.5, 0.5, 0}, {0.5, 0.5, 0}}, 0.25f, {{0.5 - 5e-7, 0.5 - 5e-7, 0}, {0.5 + 5e-7, 0.5 + 5e-7, 0}}},
      {{{0.0, 0.9, 0}, {0.2, 1.0, 0}}, 1.0f, {{0.0, 0.8, 0}, {0.4, 1.0, 0}}},
  };
  for (const auto& c : cases) {
    UIMapViewMapRect r = c.in;
    UIMapView::inflateMapRect(&r, c.factor);
    EXPECT_NEAR(r.topLeft.x, c.out.topLeft.x, 1e-12);
    EXPECT_NEAR(r.topLeft.y, c.out.topLeft.y, 1e-12);
    EXPECT_NEAR(r.bottomRight.x, c.out.bottomRight.x, 1e-12);
    EXPECT_NEAR(r.bottomRight.y, c.out.bottomRight.y, 1e-12);
  }
}

TEST_F(MapViewTest, ShowAllLayersIgnoresEmptyLayersAndFitsOnePinAtTheMinimumExtent) {
  UIMapView& v = make();
  // Taken by value, so that the comparisons below see the target as it was before the calls.
  const UIMapViewRectF64 before = v.getTargetMapRect();
  v.showAllLayers(false);
  EXPECT_EQ(v.getTargetMapRect(), before);
  RecordingLayer empty;
  v.addLayer(&empty);
  v.showAllLayers(false);
  EXPECT_EQ(v.getTargetMapRect(), before);

  RecordingLayer pin;
  // Equal opposite edges give bounds without extent, which still count as content, unlike those of
  // the untouched layer above. The zoom then comes from the minimum extent, since a scale derived
  // from a zero width would be infinite.
  pin.bounds = {0.3, 0.4, 0.3, 0.4};
  v.addLayer(&pin);
  v.showAllLayers(false);
  const UIMapViewRectF64& r = v.getTargetMapRect();
  // The view shows minimum extent x W / 100 of the map's width, centred on the pin.
  EXPECT_NEAR(1.0 / r.width(), 8.0e-7f * 1000.0 / 100.0, 1e-12);
  UIPoint at;
  const UIMapViewPoint p{0.3, 0.4, 0};
  v.mapPointToView(&at, &p);
  EXPECT_NEAR(at.x, 500.0f, 0.5f);
  EXPECT_NEAR(at.y, 300.0f, 0.5f);
  EXPECT_GT(pin.updates, 0);
  // Removal also produces the detach that the log is compared with. The exact string proves one
  // attach and one detach, in that order.
  v.removeLayer(&pin);
  v.removeLayer(&empty);
  EXPECT_EQ(pin.log, "attach detach ");
}

TEST_F(MapViewTest, FitLayersFallsBackOnceAndSetViewRectKeepsARunningTarget) {
  UIMapView& v = make();
  v.setAutoFitToLayers(true);
  const UIMapViewMapRect fallback{{0.2, 0.2, 3}, {0.4, 0.4, 5}};
  v.setFallbackRect(fallback);
  settle();
  UIMapViewRectF64 expected;
  // The fallback carries levels 3 and 5, yet the expected target is computed from the same numbers
  // at level 0: its coordinates are not divided by 2^level.
  v.fitRectToView(&expected, {{0.2, 0.2, 0}, {0.4, 0.4, 0}});
  EXPECT_EQ(v.getTargetMapRect(), expected);
  // The same target again starts nothing.
  const UIMapViewRectF64 moved{-1, -1, 2, 2};
  v.setMapBounds(&moved);
  v.fitLayers(nullptr);
  EXPECT_FALSE(v.isAnimating());
  EXPECT_EQ(v.getTargetMapRect(), moved);

  const UIMapViewRectF64 target{-2, -2, 3, 3};
  v.setViewRect(&target, true, nullptr);
  clock.advanceFrames(25, 0.02f);  // half of the 1.0 s
  EXPECT_TRUE(v.isAnimating());
  const UIMapViewRectF64 half = v.getMapRect();
  // Asking for the running target again must not restart the move. The 30 frames below add 0.6 s
  // to the 0.5 s already run, enough to finish the first 1.0 s move but too little for one started
  // here.
  v.setViewRect(&target, true, nullptr);
  EXPECT_EQ(v.getMapRect(), half);
  clock.advanceFrames(30, 0.02f);
  EXPECT_FALSE(v.isAnimating());
  EXPECT_EQ(v.getMapRect(), target);
}

// Refusal means a false result and an untouched rectangle. The calls build on each other: 0.9 is
// refused at one view width, but accepted after the zoom to 2, where it leaves 1.8.
TEST_F(MapViewTest, ZoomAtPointRefusals) {
  UIMapView& v = make();
  const UIPoint centre{500, 300};
  // Zooming out of the whole world would uncover the view vertically.
  EXPECT_FALSE(v.zoomAtPoint(&centre, 0.9f, false, nullptr));
  EXPECT_TRUE(v.zoomAtPoint(&centre, 2.0f, false, nullptr));
  EXPECT_NEAR(v.getMapRect().width(), 2.0, 1e-9);
  EXPECT_TRUE(v.zoomAtPoint(&centre, 0.9f, false, nullptr));
  // At the minimum extent a zoom in is refused, a zoom out is not.
  UIMapViewRectF64 deep{-1e6, -1e6, 1e6, 1e6};
  v.limitZoom(&deep);
  v.setMapBounds(&deep);
  const UIMapViewRectF64 limit = v.getMapRect();
  EXPECT_FALSE(v.zoomAtPoint(&centre, 1.1f, false, nullptr));
  EXPECT_EQ(v.getMapRect(), limit);
  EXPECT_TRUE(v.zoomAtPoint(&centre, 0.9f, false, nullptr));
}

// A step that would leave no finite map rectangle is refused too: once stored, the rectangle
// stayed NaN for good, through every later layout and zoom.
TEST_F(MapViewTest, ZoomAtPointRefusesStepsWithoutAFiniteRectangle) {
  const auto finite = [](const UIMapViewRectF64& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
  };
  struct Case {
    const char* name;
    UISize size;
    UIPoint at;
    float factor;
  } cases[] = {
      {"no width", {0, 0}, {0, 0}, 2.0f},
      {"no width, zoom out", {0, 300}, {0, 0}, 0.5f},
      {"no height, factor 0", {300, 0}, {0, 0}, 0.0f},
      {"factor NaN", {1000, 600}, {500, 300}, std::nanf("")},
      {"negative factor at the top edge", {1000, 600}, {500, 0}, -0.05f},
  };
  // The view starts at a normal size and is then shrunk to the case's size, so a finite rectangle
  // exists before the width or height becomes zero. NaN needs a case of its own because ordered
  // comparisons with it are false, and the factor -0.05 would turn the width 2 into -0.1.
  for (const Case& c : cases) {
    UIMapView& v = make(1000, 600);
    const UIMapViewRectF64 zoomed{-0.5, -0.2, 1.5, 1.8};
    if (c.size.width > 0 && c.size.height > 0) v.setMapBounds(&zoomed);
    v.setSize(c.size);
    v.updateLayout(false);
    // Read after the layout, so that the comparison measures the zoom alone and not what the
    // resize did.
    const UIMapViewRectF64 before = v.getTargetMapRect();
    EXPECT_FALSE(v.zoomAtPoint(&c.at, c.factor, false, nullptr)) << c.name;
    EXPECT_EQ(v.getTargetMapRect(), before) << c.name;
    v.setSize({800, 500});
    v.updateLayout(false);
    EXPECT_TRUE(finite(v.getMapRect())) << c.name;
  }
}

// Pixel offsets are divided by the view's width on both axes, so 200 pixels down is 0.2 and not
// 200 / 600. Vertically the map must keep covering 0 to 0.6: an offset of -3.0 would put the
// bottom at -1, so it stops at 0.6 with the top at -2.4.
TEST_F(MapViewTest, TranslateClampsVerticallyAndSetCenterCentres) {
  UIMapView& v = make();
  const UIMapViewRectF64 source{-1, -1, 2, 2};
  struct Case {
    UIPoint offset;
    UIMapViewRectF64 out;
  } cases[] = {
      {{100, 200}, {-0.9, -0.8, 2.1, 2.2}},
      {{0, 2000}, {-1, 0, 2, 3}},      // the map's top would come below the view's top
      {{0, -3000}, {-1, -2.4, 2, 0.6}},  // its bottom above the view's bottom
  };
  for (const auto& c : cases) {
    UIMapViewRectF64 out;
    v.translateContentRect(&c.offset, &source, &out);
    EXPECT_NEAR(out.left, c.out.left, 1e-6);
    EXPECT_NEAR(out.top, c.out.top, 1e-6);
    EXPECT_NEAR(out.bottom, c.out.bottom, 1e-6);
  }
  EXPECT_DEATH(v.translateContentRect(&cases[0].offset, &source, nullptr), "translatedContentRect");

  v.setMapBounds(&source);
  const UIMapViewPoint p{0.4, 0.45, 0};
  // Centring y = 0.45 on a map 3 widths tall puts its top at 0.3 - 1.35 = -1.05 and its bottom at
  // 1.95, so the vertical clamp does not interfere and the point reaches the exact middle.
  v.setCenter(&p, false, nullptr);
  UIPoint at;
  v.mapPointToView(&at, &p);
  EXPECT_NEAR(at.x, 500.0f, 1e-3);
  EXPECT_NEAR(at.y, 300.0f, 1e-3);
}

TEST_F(MapViewTest, NullProviderIsFatal) {
  EXPECT_DEATH(UIMapView(renderer, nullptr, UIPoint{0, 0}, UISize{100, 100}), "tileDataProvider_");
}

TEST_F(MapViewTest, LayoutResizesTheRendererViewAndReportsTheSize) {
  UIMapView& v = make(800, 400);
  UISize reported;
  v.onResize = [&](const UISize& s) { reported = s; };
  v.setSize({640, 480});
  v.updateLayout(false);
  EXPECT_EQ(reported, (UISize{640, 480}));
  EXPECT_EQ(v.getViewport(), (UIRect{0, 0, 640, 480}));
  // Ends the test on null, because the next line dereferences the renderer view.
  ASSERT_NE(v.getTileRendererView(), nullptr);
  EXPECT_NE(v.getTileRendererView()->renderTexture(), nullptr);
}

}  // namespace
