/*
 * Tests the dewarping state of a video view: how it picks a mount type, builds sub-views for a
 * view mode, describes them as a layout, answers PTZ calls, routes pointer input and takes over
 * lens data from a camera. The fixture attaches the state to a control as a layer and gives the
 * control the state's own instance list, so a new mode reaches both. Input is sent either straight
 * to the state, to see whether it claims an event, or through the control, to run a whole gesture.
 * Sub-view pointers are looked up after the mode is set, because a mode change makes new
 * instances.
 */
#include "video/view/dewarp_video_view_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fake_view_video.h"
#include "video/video_frame_info.h"
#include "video/view/dewarp_view_instance_panorama.h"
#include "video/view/dewarp_view_instance_ptz.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/dewarp_view_mode.h"
#include "video/view/video_view_control.h"
#include "video/view/view_instance_description.h"
#include "video/view/view_layout.h"
#include "view_events.h"

namespace {

using video::DewarpVideoViewState;
using video::ViewInstanceDescription;

// A dewarping video view: the state as layer 4 and its list on the control.
class DewarpVideoViewStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control.setVideo(&video);
    control.addLayer(&state, 4);
    state.setEnabled(true);
    control.setInstanceList(state.instanceList());
    // The size fixes the rectangles that later coordinates rely on: in a 2 by 2 mode each view is
    // 400 by 300.
    control.layout({800, 600});
  }
  // Builds the smallest layout that carries a calibration: one undewarped view. The flag marks the
  // calibration as present, and the radius is set after initDewarpParams so that the defaults do
  // not overwrite it.
  void fillLayout(video::ViewLayout& layout, uint8_t mount, float radius) {
    layout.entries.clear();
    layout.mountType = mount;
    layout.flags = video::ViewLayout::Flag_Calibration;
    dewarp::initDewarpParams(&layout.calibration.lens, 1.0f);
    layout.calibration.lens.radius = radius;
    layout.entries.push_back({video::DVK_Original, 0, {0, 0, 1, 1}, {}});
  }
  bool apply(uint8_t mount, float radius) {
    video::ViewLayout layout;
    fillLayout(layout, mount, radius);
    return state.setLayout(layout, true);
  }
  video::DewarpViewInstance* at(size_t i) {
    // There is no range or type check, so the index must be below the list size and the caller
    // must know which kind of view the current mode put there before casting further.
    return static_cast<video::DewarpViewInstance*>((*state.instanceList())[i]);
  }
  // The event is taken by value because handleEvent needs a pointer to one it may change, such as
  // its handled mark.
  void send(UIInputEvent event) { control.handleEvent(&event, 0xFFFFFFFFu); }

  viewtest::FakeViewVideo video;
  video::VideoViewControl control;
  DewarpVideoViewState state;
};

TEST_F(DewarpVideoViewStateTest, AnAutomaticMountFollowsTheImageCircleRadius) {
  // The limit itself belongs to the ceiling: 0.6 gives a ceiling mount and 0.61 a wall mount.
  const struct {
    float radius;
    int32_t mount;
  } cases[] = {{0.6f, video::DM_Ceiling}, {0.61f, video::DM_Wall}};
  for (const auto& c : cases) {
    ASSERT_TRUE(apply(video::DM_Automatic, c.radius));
    EXPECT_EQ(state.lensState().mountType, c.mount) << c.radius;
    EXPECT_TRUE(state.mountAutomatic());
  }
  // A mount named in the layout is used as it stands, whatever the radius, and clears the
  // automatic state.
  apply(video::DM_Floor, 0.5f);
  EXPECT_EQ(state.lensState().mountType, video::DM_Floor);
  EXPECT_FALSE(state.mountAutomatic());
}

TEST_F(DewarpVideoViewStateTest, TheCameraPositionDecidesOnlyAnAutomaticMount) {
  // Tilt 60 degrees: the axis is 30 degrees off the downward vertical.
  const float position[3] = {0, 1.0471976f, 0};
  state.setMountType(video::DM_Wall);
  EXPECT_FALSE(state.setCameraPosition(position));
  EXPECT_EQ(state.lensState().mountType, video::DM_Wall);

  // A radius of 0.7 is above the 0.6 limit, so the automatic choice starts as a wall. The position
  // then has something to change, and the switch to ceiling can come from nothing else.
  apply(video::DM_Automatic, 0.7f);
  ASSERT_EQ(state.lensState().mountType, video::DM_Wall);
  EXPECT_TRUE(state.setCameraPosition(position));
  EXPECT_EQ(state.lensState().mountType, video::DM_Ceiling);
  EXPECT_FALSE(state.setCameraPosition(position));  // the same position again
}

TEST_F(DewarpVideoViewStateTest, ViewModesMakeTheirSubViews) {
  ASSERT_TRUE(state.setViewMode(video::DVM_Sectors2x2));
  ASSERT_EQ(state.instanceList()->size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(at(i)->description().kind, ViewInstanceDescription::Kind_VirtualPtz);
    EXPECT_EQ(at(i)->subviewIndex(), static_cast<int32_t>(i));
    EXPECT_EQ(at(i)->control(), &control);  // the control took the new instances
  }
  EXPECT_TRUE(state.joystickShown());
  EXPECT_EQ(state.dewarpedCount(), 4);
  // Views are numbered row by row, so index 3 is the lower right quarter of 800 by 600.
  EXPECT_EQ(*at(3)->rect(), (UIRect{400, 300, 800, 600}));

  ASSERT_TRUE(state.setViewMode(video::DVM_Panorama));
  ASSERT_EQ(state.instanceList()->size(), 1u);
  auto* panorama = static_cast<video::DewarpViewInstancePanorama*>(at(0));
  EXPECT_TRUE(panorama->panoramaOnly());
  EXPECT_FALSE(state.joystickShown());
}

TEST_F(DewarpVideoViewStateTest, GetLayoutDescribesTheCurrentSubViews) {
  state.setViewMode(video::DVM_DoublePanorama);
  video::ViewLayout layout;
  ASSERT_TRUE(state.getLayout(&layout, false));
  ASSERT_EQ(layout.entries.size(), 2u);
  // Without the calibration asked for, the flags stay 0; the second call below reuses the same
  // layout object and has to set the flag.
  EXPECT_EQ(layout.flags, 0);
  EXPECT_EQ(layout.mountType, video::DM_Automatic);
  const float expected[2][3] = {{0.25f, 0.5f, 0.5f}, {0.75f, 0.5f, 0.5f}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(layout.entries[i].mode, video::DVK_Panorama);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(layout.entries[i].params[k], expected[i][k]);
    EXPECT_EQ(layout.entries[i].params[3], 0.0f);
  }
  EXPECT_EQ(layout.entries[1].cell[1], 1);

  ASSERT_TRUE(state.getLayout(&layout, true));
  EXPECT_EQ(layout.flags, video::ViewLayout::Flag_Calibration);
  EXPECT_EQ(std::memcmp(&layout.calibration.lens, &state.lensState().calibration,
                        sizeof(dewarp::LensCalibration)),
            0);
}

TEST_F(DewarpVideoViewStateTest, ThePtzInterfaceRefusesIndicesOutsideTheList) {
  state.setViewMode(video::DVM_Combination);
  const size_t count = state.instanceList()->size();
  // Valid indices are 0 to 2, so count itself is the first one outside the list and the tightest
  // case for the range check.
  ASSERT_EQ(count, 3u);
  float pan, tilt, zoom;
  EXPECT_FALSE(state.setPtzAngles(count, 0, 0.5f, 0.5f));
  EXPECT_FALSE(state.getPtzAngles(count, &pan, &tilt, &zoom));
  EXPECT_FALSE(state.movePtzStep(count, 0.5f, 0, 0));
  // The panorama (index 0) answers no PTZ operation; the virtual PTZ views do.
  EXPECT_FALSE(state.getPtzAngles(0, &pan, &tilt, &zoom));
  EXPECT_TRUE(state.getPtzAngles(1, &pan, &tilt, &zoom));
  float ranges[3][2];
  EXPECT_TRUE(state.getPtzLimits(1, ranges[0], ranges[1], ranges[2]));
  // The second range ends at pi / 2, a quarter turn.
  EXPECT_FLOAT_EQ(ranges[1][1], 1.5707964f);
}

TEST_F(DewarpVideoViewStateTest, TouchesPassToTheViewsWhileThePrimaryMouseButtonSteers) {
  state.setViewMode(video::DVM_Sectors2x2);
  UIInputEvent touch = viewtest::pointerEvent(UET_PointerDown, 100, 100, TP_Began, 1,
                                              UIInputEvent::DK_None, 5);
  // The state is called directly so that its return value can be seen. False together with an
  // unset handled mark leaves the touch free for the views.
  EXPECT_FALSE(state.handleEvent(&touch, state.instanceList()));
  EXPECT_EQ(touch.handled, 0);
  EXPECT_EQ(state.currentPtzView(), nullptr);

  // The point (500, 400) lies in x 400 to 800 and y 300 to 600, which is view 3.
  UIInputEvent mouse = viewtest::pressAt(500, 400);
  EXPECT_TRUE(state.handleEvent(&mouse, state.instanceList()));
  EXPECT_EQ(state.currentPtzView(), at(3));
  EXPECT_EQ(control.activeInstance(), at(3));

  // A touch inside the zoom slider goes to the joystick too.
  UIInputEvent slider = viewtest::pointerEvent(UET_PointerDown, 780, 100, TP_Began, 1,
                                               UIInputEvent::DK_None, 6);
  EXPECT_TRUE(state.handleEvent(&slider, state.instanceList()));
  EXPECT_EQ(state.currentPtzView(), at(3));
}

// The joystick is let go from outside while it steers a view (the video changes and the layers are
// attached again, or dewarping is switched off): the view's gesture ends with it, so the view stops
// asking for frames.
TEST_F(DewarpVideoViewStateTest, AJoystickResetWhileItSteersEndsTheViewsGesture) {
  // Way 0 sets the video again, way 1 disables the state and removes its layer. Way 1 first
  // repeats the attaching steps of SetUp, so that it does not depend on what way 0 left behind.
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    if (way == 1) {
      control.setInstanceList(state.instanceList());
      control.addLayer(&state, 4);
      state.setEnabled(true);
    }
    state.setViewMode(video::DVM_Sectors2x2);
    send(viewtest::pressAt(500, 400));
    send(viewtest::dragTo(540, 400));
    auto* steered = static_cast<video::DewarpViewInstancePTZ*>(at(3));
    ASSERT_EQ(state.currentPtzView(), steered);
    // The gesture has to be running at this point, or the checks after the reset would pass
    // without showing that anything ended it.
    ASSERT_TRUE(steered->gestureActive());
    if (way == 0) {
      control.setVideo(&video);
    } else {
      state.setEnabled(false);
      control.removeLayer(&state);
    }
    EXPECT_FALSE(steered->gestureActive());
    // The button comes up only after the reset. This late release must not bring the ended gesture
    // back.
    send(viewtest::releaseAt(540, 400));
    EXPECT_FALSE(steered->gestureActive());
  }
}

TEST_F(DewarpVideoViewStateTest, LensDescriptionsNeedSeveralIncreasingPoints) {
  video::FrameMetadata lens{};
  lens.lensCentreX = 0.02f;
  lens.lensCentreY = -0.01f;
  lens.lensCount = 1;
  lens.lensMaxRadius = 0.3f;
  lens.lensTable[0] = {0.5f, 0.1f};
  // A copy and not a reference, so that the bytes and the fingerprint can be compared after the
  // state has changed its own table.
  const dewarp::DewarpLensDistortionLookUp before = state.lensState().forwardTable;
  const float radius = state.lensState().calibration.radius;
  // One point is too few for a curve. The lens centre is still taken over, while the radius and
  // the forward table keep their earlier values.
  state.applyLensDescription(lens, 0, true);
  EXPECT_EQ(state.lensState().calibration.offset[0], 0.02f);
  EXPECT_EQ(state.lensState().calibration.offset[1], -0.01f);
  EXPECT_EQ(state.lensState().calibration.radius, radius);
  EXPECT_EQ(std::memcmp(&before, &state.lensState().forwardTable, sizeof(before)), 0);

  // Three points of an equidistant lens: the spline table follows them.
  lens.lensCount = 3;
  // Radius over angle is the same at both later points, 0.15 / 0.75 = 0.3 / 1.5 = 0.2, as an
  // equidistant lens requires.
  lens.lensTable[0] = {0, 0};
  lens.lensTable[1] = {0.75f, 0.15f};
  lens.lensTable[2] = {1.5f, 0.3f};
  state.applyLensDescription(lens, 1.0f, true);
  // The aspect ratio passed is 1, so the diagonal is sqrt(1 + 1) picture heights. The calibration
  // radius becomes 1.4142 * 0.3 = 0.424, which is below 0.6 and so gives the automatic mount a
  // ceiling.
  const float diagonal = std::sqrt(2.0f);
  EXPECT_NEAR(state.lensState().calibration.radius, diagonal * 0.3f, 1e-6);
  EXPECT_EQ(state.lensState().mountType, video::DM_Ceiling);
  EXPECT_NE(state.lensState().forwardTable.fingerprint, before.fingerprint);

  // Angles that fall back: the tables become linear, never NaN.
  lens.lensTable[2] = {0.5f, 0.3f};
  state.applyLensDescription(lens, 1.0f, true);
  for (float v : state.lensState().forwardTable.values) ASSERT_TRUE(std::isfinite(v));
  for (float v : state.lensState().inverseTable.values) ASSERT_TRUE(std::isfinite(v));
  // Just the count is raised and the table keeps its three points, so this checks that a count
  // read from metadata is not followed past the end of the array.
  lens.lensCount = 40;  // beyond the table's 32 places
  state.applyLensDescription(lens, 1.0f, true);
  for (float v : state.lensState().forwardTable.values) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
