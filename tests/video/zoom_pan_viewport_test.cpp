/*
 * Drives a zoom and pan viewport with wheel events, touches and time steps, and compares the zoom
 * and translation with values worked out by hand. Touches take effect through step(), so the
 * helpers follow each touch with a step whose length also sets the speed of the movement. A new
 * viewport behaves like an 800 × 600 view on a 100 × 100 picture, and the expected numbers rest on
 * that. The last test checks the picture region offered to a callback, and where the picture is
 * drawn if the callback accepts or refuses it.
 */
#include "video/view/zoom_pan_viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ui/core/event/ui_input_event.h"

namespace {

using Z = ZoomPanViewport;

void expectNear(UIPoint actual, UIPoint expected, float tolerance = 1e-3f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Clears the wheel data first, so fields not set here, such as source, are zero.
UIInputEvent wheel(int32_t x, int32_t y, float vertical) {
  UIInputEvent event;
  event.type = UET_Wheel;
  event.wheel = {};
  event.wheel.x = x;
  event.wheel.y = y;
  event.wheel.verticalDelta = vertical;
  return event;
}

// A fit takes the smaller of 800 / 100 and 600 / 100, which is 6, and centres the 600 wide picture
// at x = (800 - 600) / 2 = 100. Filling takes the larger, 8, and the 800 high picture starts at y
// = (600 - 800) / 2 = -100.
TEST(ZoomPanViewportTest, PlacementAndZoomTable) {
  const struct {
    const char* name;
    std::function<void(Z&)> setup;
    float zoom;
    UIPoint translation;
  } cases[] = {
      {"fresh", [](Z&) {}, 6, {100, 0}},
      {"fill", [](Z& v) { v.setFillMode(true); v.reset(); }, 8, {0, -100}},
      {"right and bottom", [](Z& v) { v.setAlignmentFlags(Z::Align_Right | Z::Align_Bottom); v.reset(); },
       6, {200, 0}},
      {"bottom in a tall viewport",
       [](Z& v) {
         // The width now limits the fit: 600 / 100 = 6. That leaves 800 - 600 = 200 units of
         // height, all of them above the picture when it is aligned to the bottom.
         v.setViewportSize({600, 800}, false, false);
         v.setAlignmentFlags(Z::Align_Bottom);
         v.reset();
       },
       6, {0, 200}},
      {"one wheel notch at the centre",
       [](Z& v) {
         // A delta of 1/3 zooms by 1.1. The point under the pointer stays where it is: x = 400 -
         // (400 - 100) * 1.1 = 70 and y = 300 - 300 * 1.1 = -30.
         UIInputEvent event = wheel(400, 300, 1.0f / 3);
         EXPECT_TRUE(v.handleEvent(&event));
         EXPECT_TRUE(event.handled);
       },
       6.6f, {70, -30}},
      {"many notches stop at the limit",
       [](Z& v) {
         // Without a limit, 40 steps of 1.1 would reach about 271. The translation has to stop
         // together with the zoom: x = 400 - 300 * 28 / 6 = -1000.
         for (int i = 0; i < 40; ++i) v.zoomAt({400, 300}, 1.1f);
       },
       28, {-1000, -1100}},
      {"zoomToRect",
       [](Z& v) {
         // The picture fits at 800 / 1920, and half of it doubles that to 0.8333. The rectangle
         // starts at 480, 270 in the picture, which moves it by -400, -225.
         v.setViewportSize({800, 450}, false, false);
         v.setContentSize({1920, 1080});
         EXPECT_TRUE(v.zoomToRect(0.25f, 0.25f, 0.5f, 0.5f));
       },
       0.8333333f, {-400, -225}},
      {"zoomToRect of the whole picture resets",
       [](Z& v) {
         // Zooms first, so that the reset has something to undo.
         v.zoomAt({0, 0}, 2);
         EXPECT_TRUE(v.zoomToRect(0, 0, 1, 1));
       },
       6, {100, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Z viewport;
    c.setup(viewport);
    EXPECT_NEAR(viewport.zoomX(), c.zoom, 1e-4f);
    EXPECT_NEAR(viewport.zoomY(), c.zoom, 1e-4f);
    expectNear(viewport.translation(), c.translation, 2e-3f);
  }
  Z fresh;
  // The view centre measured from the picture's corner: 400 - 100 = 300 across and 300 - 0 down.
  expectNear(fresh.focus(), {300, 300});
  EXPECT_TRUE(fresh.isAtFit(nullptr));
}

// A one-finger drag of 20 units per step for five steps, then the release.
void drag(Z& viewport, float dt) {
  // The whole path is 100 units. Each move of 20 is followed by a step of dt, so a dt of 1 is a
  // slow drag, while 0.01 makes it a hundred times faster and leaves the picture moving after the
  // release.
  UIPoint at{400, 300};
  viewport.touchInput(7, at, Z::Phase_Down);
  viewport.step(dt);
  for (int i = 0; i < 5; ++i) {
    at.x += 20;
    viewport.touchInput(7, at, Z::Phase_Moving);
    viewport.step(dt);
  }
  viewport.touchInput(7, at, Z::Phase_Up);
  viewport.step(dt);
}

TEST(ZoomPanViewportTest, DragPansOnlyAZoomedPicture) {
  // At the fit there is nothing outside the view to pan to, so the picture ends where it began.
  Z fit;
  drag(fit, 1);
  expectNear(fit.translation(), {100, 0});

  Z zoomed;
  zoomed.zoomAt({400, 300}, 2);  // 1200 × 1200 on screen, t = (-200, -300)
  drag(zoomed, 1);
  // -200 plus the 100 units of the drag. The slow release adds no movement of its own.
  EXPECT_NEAR(zoomed.translation().x, -100, 1e-3f);
}

TEST(ZoomPanViewportTest, FlickCoastsThenSettlesInsideTheEdges) {
  Z viewport;
  viewport.zoomAt({400, 300}, 2);
  drag(viewport, 0.01f);
  const float released = viewport.translation().x;
  viewport.step(0.01f);
  EXPECT_GT(viewport.translation().x, released);  // still moving without a finger
  EXPECT_TRUE(viewport.changed());
  // Four units of time let the picture run past its edge and be pulled back.
  for (int i = 0; i < 400; ++i) viewport.step(0.01f);
  const UIPoint t = viewport.translation();
  EXPECT_LE(t.x, 0.01f);  // pulled back: no gap on the left
  // The picture is 1200 wide in a view of 800, so x has to end between -400 and 0.
  EXPECT_GE(t.x + viewport.scaledContentSize().width, 800 - 0.01f);
  // changed() answers for the latest step, so it takes one more step after the picture has settled
  // to see it turn false.
  viewport.step(0.01f);
  EXPECT_FALSE(viewport.changed());
  EXPECT_EQ(viewport.zoomX(), 12);
}

// A tap lasts two steps of 0.01, so two taps in a row are close enough in time to count as a
// double tap.
void tap(Z& viewport, UIPoint at) {
  viewport.touchInput(3, at, Z::Phase_Down);
  viewport.step(0.01f);
  viewport.touchInput(3, at, Z::Phase_Up);
  viewport.step(0.01f);
}

TEST(ZoomPanViewportTest, DoubleTapZoomsToFillAndBack) {
  Z viewport;
  viewport.step(0.1f);  // past the tap window
  tap(viewport, {400, 300});
  // About 11 units from the first tap, well within the 33 allowed.
  tap(viewport, {410, 305});
  // The zoom moves to its target over many steps, so the test lets it settle before comparing.
  for (int i = 0; i < 200; ++i) viewport.step(0.01f);
  EXPECT_NEAR(viewport.zoomX(), 8, 1e-3f);

  viewport.step(0.1f);
  tap(viewport, {400, 300});
  tap(viewport, {400, 300});
  for (int i = 0; i < 200; ++i) viewport.step(0.01f);
  EXPECT_NEAR(viewport.zoomX(), 6, 1e-3f);

  // Two taps farther apart than 33 units are no double tap.
  viewport.step(0.1f);
  tap(viewport, {400, 300});
  tap(viewport, {440, 300});
  for (int i = 0; i < 50; ++i) viewport.step(0.01f);
  EXPECT_NEAR(viewport.zoomX(), 6, 1e-3f);
}

TEST(ZoomPanViewportTest, PinchZoomsAndANonFiniteStepKeepsTheZoom) {
  Z viewport;
  viewport.touchInput(1, {300, 300}, Z::Phase_Down);
  viewport.touchInput(2, {500, 300}, Z::Phase_Down);
  viewport.step(0.01f);
  viewport.touchInput(1, {300, 300}, Z::Phase_Moving);
  viewport.touchInput(2, {700, 300}, Z::Phase_Moving);
  viewport.step(0.01f);
  // The distance between the fingers goes from 200 to 400, which doubles the fit zoom of 6.
  EXPECT_NEAR(viewport.zoomX(), 12, 0.5f);  // twice the spread, springs barely started
  const float zoom = viewport.zoomX();
  // An infinite coordinate makes the finger distance infinite too. The zoom must stay exactly as
  // it was, since an infinite value would spoil the calculations that follow.
  viewport.touchInput(2, {std::numeric_limits<float>::infinity(), 300}, Z::Phase_Moving);
  viewport.step(0.01f);
  EXPECT_EQ(viewport.zoomX(), zoom);
  EXPECT_EQ(viewport.zoomY(), zoom);
}

TEST(ZoomPanViewportTest, ThirdTouchAndEventsThatAreNotInputAreIgnored) {
  Z viewport(Z::Use::Video);
  viewport.setFrame(100, 50, 800, 600);
  UIInputEvent down;
  down.type = UET_PointerDown;
  down.pointer = {};
  down.pointer.touchCount = 3;
  // The touch ids start at 1.
  for (int i = 0; i < 3; ++i) down.pointer.touches[i] = UITouchPoint{static_cast<uint64_t>(i + 1)};
  EXPECT_TRUE(viewport.handleEvent(&down));
  EXPECT_TRUE(viewport.hasActiveTouch());

  UIInputEvent key;
  key.type = UET_KeyDown;
  // Set beforehand to show that handleEvent clears the flag for an event it does not take.
  key.handled = 1;
  EXPECT_FALSE(viewport.handleEvent(&key));
  EXPECT_FALSE(key.handled);
  UIInputEvent pinchWheel = wheel(0, 0, 1);
  pinchWheel.wheel.source = 1;
  EXPECT_FALSE(viewport.handleEvent(&pinchWheel));
  // setFrame takes a position and a size, while the rectangle holds edges: 100 + 800 = 900 and 50
  // + 600 = 650.
  EXPECT_EQ(viewport.frameRect(), (UIRect{100, 50, 900, 650}));
}

// Serves as the callback's context: follow goes in as the answer to give, while region and calls
// come back for the checks.
struct RegionRecord {
  float region[4] = {};
  int calls = 0;
  bool follow = true;
};

bool recordRegion(void* context, const float region[4], uint32_t flags) {
  auto* record = static_cast<RegionRecord*>(context);
  for (int i = 0; i < 4; ++i) record->region[i] = region[i];
  ++record->calls;
  return record->follow && flags == 0;
}

// At the fit the picture is 800 × 450 and starts at y = 75. At twice that it is 1600 × 900, of
// which 1/2 of the width and 2/3 of the height are visible. The region has one scale for both
// directions, so it takes the larger share, 2/3. If the callback follows, that part is drawn 1600
// * 2/3 = 1066.67 wide around x = 400, from -133.33 to 933.33; if not, the whole picture is drawn
// from -400 to 1200.
TEST(ZoomPanViewportTest, RegionOfAZoomedPicture) {
  const struct {
    const char* name;
    float zoom;
    bool follow;
    float scale;
    bool active;
    UIRect drawn;
  } cases[] = {
      {"at the fit", 1, true, 1, false, {0, 75, 800, 525}},
      {"twice the fit, followed", 2, true, 600.0f / 900, true, {-133.333f, 0, 933.333f, 600}},
      {"twice the fit, not followed", 2, false, 600.0f / 900, true, {-400, -150, 1200, 750}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Z viewport(Z::Use::Video);
    viewport.setFrame(0, 0, 800, 600);
    viewport.setPictureSize(1920, 1080, true);
    RegionRecord record;
    record.follow = c.follow;
    viewport.setRegionCallback(recordRegion, &record);
    if (c.zoom != 1) viewport.zoomAt({400, 300}, c.zoom);
    viewport.advance(0.016f, nullptr);
    // The region is reported even at the fit, where it is the whole picture with scale 1.
    ASSERT_EQ(record.calls, 1);
    // The first two values are the centre of the region as a share of the picture, the third is
    // its scale.
    EXPECT_NEAR(record.region[0], 0.5f, 1e-4f);
    EXPECT_NEAR(record.region[1], 0.5f, 1e-4f);
    EXPECT_NEAR(record.region[2], c.scale, 1e-4f);
    EXPECT_EQ(record.region[3], 0);
    // The region counts as active even when the callback refused it; only the drawn rectangle
    // tells the two cases apart.
    EXPECT_EQ(viewport.regionActive(), c.active);
    const UIRect drawn = viewport.drawRect();
    EXPECT_NEAR(drawn.left, c.drawn.left, 1e-2f);
    EXPECT_NEAR(drawn.top, c.drawn.top, 1e-2f);
    EXPECT_NEAR(drawn.right, c.drawn.right, 1e-2f);
    EXPECT_NEAR(drawn.bottom, c.drawn.bottom, 1e-2f);
  }
}

}  // namespace
