/*
 * Steers a fake camera through two control layers, a joystick and a PTZ overlay, and checks the
 * commands it receives. Input goes in through VideoViewControl::handleEvent and time through
 * updateFrame; the outcome is read from video.ptzCalls by name, values and position. A held
 * joystick sends its moves on update passes, so those tests run a pass before they count, while
 * the wheel, the switch-off and the overlay leave their calls without one. Calls pile up in one
 * list, so later checks start from a remembered index or the expected size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "fake_view_video.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/canvas_adaptor.h"
#include "video/vca/vca_shape_list.h"
#include "video/view/layer_draw_context.h"
#include "video/view/vca_display.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_ptz_state.h"
#include "video/view/video_view_relative_ptz_control_state.h"
#include "video/view/video_view_relative_ptz_control_state_draw_style_default.h"
#include "video/view/view_instance_list.h"
#include "view_events.h"
#include "view_test_parts.h"

namespace {

using viewtest::FakeViewVideo;

// DK_None keeps these events apart from the mouse presses of view_events.h, which shrink the
// joystick to a quarter. The id is passed in so that the press, drag and release of one gesture
// can carry the same one.
UIInputEvent touchEvent(uint32_t type, float x, float y, uint32_t phase, uint64_t id) {
  return viewtest::pointerEvent(type, x, y, phase, 1, UIInputEvent::DK_None, id);
}

// The joystick layer of a 400 x 300 pane steering the fake camera.
class RelativePtzControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
    control.setVideo(&video);
    control.setInstanceList(&list);
    control.layout({400, 300});
    joystick.setDrawStyle(&drawStyle);
    control.addLayer(&joystick, 1);
    // One pass runs before the record is cleared, so whatever the set-up itself sends is not
    // counted by tests that search from index 0.
    control.updateFrame(0.016f);
    video.ptzCalls.clear();
  }
  // The event is a copy, so marks that handling leaves in it do not reach the caller.
  void send(UIInputEvent event) { control.handleEvent(&event, 0xFFFFFFFFu); }
  // Values are compared exactly, so expected deflections have to be exact floats such as 0.5.
  // Calls of other names are passed over; a test that must rule them out checks the size of
  // ptzCalls as well.
  size_t movesSince(size_t from, float pan, float tilt, float zoom) const {
    size_t n = 0;
    for (size_t i = from; i < video.ptzCalls.size(); ++i) {
      const FakeViewVideo::PtzCall& c = video.ptzCalls[i];
      if (c.name == "moveContinuousFine" && c.values[0] == pan && c.values[1] == tilt &&
          c.values[2] == zoom) {
        ++n;
      }
    }
    return n;
  }

  FakeViewVideo video;
  viewtest::ScriptedFactory factory;
  video::ViewInstanceList list{&factory};
  video::VideoViewControl control;
  video::VideoViewRelativePTZControlState joystick;
  video::VideoViewRelativePTZControlStateDrawStyleDefault drawStyle;
};

TEST_F(RelativePtzControlTest, TheSliderSpansTheRightEdgeAndItsEndZoomsOut) {
  // In the 300 high pane the slider ends 80 above the bottom, at 220. Its bottom right corner
  // (400, 220) still counts as inside.
  EXPECT_EQ(joystick.sliderRect(), (UIRect{360, 40, 400, 220}));
  EXPECT_TRUE(joystick.isInZoomSlider(400, 220));
  EXPECT_FALSE(joystick.isInZoomSlider(359, 100));

  // The middle of 40..220 is 130, so this press gives 0. The end at 220 is 90 below it, the whole
  // half height, and gives 1, which reaches the camera as zoom -1.
  send(touchEvent(UET_PointerDown, 380, 130, TP_Began, 7));
  EXPECT_EQ(joystick.zoomValue(), 0.0f);
  send(touchEvent(UET_PointerDrag, 380, 220, TP_Moved, 7));
  EXPECT_EQ(joystick.zoomValue(), 1.0f);
  control.updateFrame(0.016f);
  EXPECT_EQ(movesSince(0, 0, 0, -1), 1u);
  send(touchEvent(UET_PointerUp, 380, 220, TP_Ended, 7));
  EXPECT_EQ(joystick.zoomValue(), 0.0f);
}

// A pane 120 high leaves the slider no height: a press on it, and a drag away, zoom nothing.
TEST_F(RelativePtzControlTest, ASliderWithoutHeightKeepsItsHandleInTheMiddle) {
  // 120 - 80 = 40 is also the slider's top. Its half height is then 0, and an offset from the
  // middle cannot be scaled by it.
  control.layout({400, 120});
  ASSERT_EQ(joystick.sliderRect(), (UIRect{360, 40, 400, 40}));
  send(touchEvent(UET_PointerDown, 380, 40, TP_Began, 7));
  EXPECT_EQ(joystick.zoomValue(), 0.0f);
  control.updateFrame(0.016f);
  send(touchEvent(UET_PointerDrag, 380, 90, TP_Moved, 7));
  EXPECT_EQ(joystick.zoomValue(), 0.0f);
  control.updateFrame(0.016f);
  // Pan and tilt are left unchecked, and the loop also passes if no fine move was sent.
  for (const FakeViewVideo::PtzCall& c : video.ptzCalls) {
    if (c.name == "moveContinuousFine") {
      EXPECT_EQ(c.values[2], 0.0f);
    }
  }
  send(touchEvent(UET_PointerUp, 380, 90, TP_Ended, 7));
}

TEST_F(RelativePtzControlTest, ADragSendsItsDeflectionEveryPassAndOneStopAfterRelease) {
  send(touchEvent(UET_PointerDown, 100, 150, TP_Began, 3));
  send(touchEvent(UET_PointerDrag, 150, 150, TP_Moved, 3));
  EXPECT_EQ(joystick.output().x, 0.5f);
  EXPECT_EQ(joystick.output().y, 0.0f);
  // No input arrives between these passes: the unchanged deflection is sent again on each of them,
  // giving five equal moves.
  for (int pass = 0; pass < 5; ++pass) control.updateFrame(0.016f);
  EXPECT_EQ(movesSince(0, 0.5f, 0, 0), 5u);

  // Taken before the release, so the stop is counted whether the event or a later pass sends it.
  // The size difference of 1 rules out repeated stops and other commands.
  const size_t released = video.ptzCalls.size();
  send(touchEvent(UET_PointerUp, 150, 150, TP_Ended, 3));
  for (int pass = 0; pass < 5; ++pass) control.updateFrame(0.016f);
  EXPECT_EQ(video.ptzCalls.size() - released, 1u);
  EXPECT_EQ(movesSince(released, 0, 0, 0), 1u);

  // The knob springs back towards the press point over several passes.
  EXPECT_LT(joystick.knob().x, 150.0f);
  EXPECT_GT(joystick.knob().x, 100.0f);
}

TEST_F(RelativePtzControlTest, TheWheelZoomsInStepsAndSwitchingOffStopsTheCamera) {
  // A third of a notch gives zoom 3.333, a factor of 10. The call is there without an update pass,
  // under another name than the joystick's moves.
  send(viewtest::wheelAt(200, 150, 1.0f / 3.0f));
  ASSERT_EQ(video.ptzCalls.size(), 1u);
  EXPECT_EQ(video.ptzCalls[0].name, "moveContinuousScaled");
  EXPECT_NEAR(video.ptzCalls[0].values[2], 3.333f, 1e-3);

  // Switching off sends the zero move at once, without waiting for a pass.
  joystick.setEnabled(false);
  ASSERT_EQ(video.ptzCalls.size(), 2u);
  EXPECT_EQ(movesSince(1, 0, 0, 0), 1u);
  UIInputEvent press = viewtest::pressAt(100, 100);
  // Handed to the layer directly, so the result is the joystick's own answer and not that of the
  // control.
  EXPECT_FALSE(joystick.handleEvent(&press, &list));
}

TEST_F(RelativePtzControlTest, TheMouseDrawsAQuarterSizedJoystickThatStopsAskingForFrames) {
  uitest::RecordingDrawContext context;
  context.beginFrame(400, 300, 1);
  CanvasAdaptor canvas(&context);
  const video::LayerDrawContext layerContext{};

  send(viewtest::pressAt(100, 150));
  EXPECT_EQ(joystick.scale(), 0.25f);
  // The result of draw asks for another frame when it is 1.
  EXPECT_EQ(joystick.draw(&canvas, layerContext), 0);  // held: no extra frames
  // The base disc of radius R - 10 = 10 and the upper chevron's tip at R = 20 above it.
  const auto discs = context.callsOf(uitest::RecordingDrawContext::Op_FillEllipse);
  ASSERT_GE(discs.size(), 2u);
  EXPECT_EQ(discs[0].rect, (UIRect{90, 140, 110, 160}));
  bool tipFound = false;
  for (const auto& line : context.callsOf(uitest::RecordingDrawContext::Op_StrokeLine)) {
    // Just the end point of a line is compared, so one stroke of the chevron has to run towards
    // its tip, at 150 - 20 = 130.
    if (line.to == (UIPoint{100, 130})) tipFound = true;
  }
  EXPECT_TRUE(tipFound);

  send(viewtest::releaseAt(100, 150));
  control.updateFrame(0.016f);
  EXPECT_EQ(joystick.draw(&canvas, layerContext), 1);  // fading
  // 100 passes of 0.016 s are 1.6 s, by which the fade must have reached exactly 0; otherwise draw
  // would go on asking for frames.
  for (int pass = 0; pass < 100; ++pass) control.updateFrame(0.016f);
  EXPECT_EQ(joystick.fade(), 0.0f);
  EXPECT_EQ(joystick.draw(&canvas, layerContext), 0);
}

// The PTZ overlay over one instance showing the whole 1000 x 500 picture.
class PtzStateTest : public ::testing::Test {
 protected:
  // Pane and picture are both 1000 x 500, so view coordinates equal picture pixels. The
  // orientation flag is needed too: without it the overlay ignores a double click.
  void SetUp() override {
    vca = std::make_unique<video::VcaShapeList>();
    *vca = {};
    video.setPicture(1000, 500);
    video.frame.flags = video::DecodedVideoFrame::Flag_Orientation;
    const float block[3] = {1.0f, 0.2f, 1.0f};  // pan, tilt, zoom factor
    std::memcpy(video.frameBlock, block, sizeof block);
    video.vcaFrame = vca.get();
    list.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
    control.setVideo(&video);
    control.setInstanceList(&list);
    control.layout({1000, 500});
    control.addLayer(&overlay, 0);
    control.addLayer(&ptz, 2);
    ptz.setEnabled(true);
  }
  void send(UIInputEvent event) { control.handleEvent(&event, 0xFFFFFFFFu); }

  // Owns the analytics frame; the video holds a bare pointer to it, and tests add objects through
  // this member after set-up.
  std::unique_ptr<video::VcaShapeList> vca;
  FakeViewVideo video;
  viewtest::ScriptedFactory factory;
  video::ViewInstanceList list{&factory};
  video::VideoViewControl control;
  video::VCADisplay overlay;
  // Works on the overlay's selection through this pointer, so the overlay is declared first and
  // outlives it.
  video::VideoViewPTZState ptz{&overlay};
};

TEST_F(PtzStateTest, ADoubleClickOnAnEmptyPointCentresTheCameraThere) {
  // The point lies 250 right of and 125 above the centre (500, 250), so pan falls to about 0.755
  // and tilt rises to about 0.324.
  send(viewtest::pressAt(750, 125, 2));
  ASSERT_EQ(video.ptzCalls.size(), 1u);
  EXPECT_EQ(video.ptzCalls[0].name, "moveToPosition");
  // f = W * zoom = 1000: pan 1 - atan2(250, 1000), tilt 0.2 - atan2(-125, 1000).
  EXPECT_NEAR(video.ptzCalls[0].values[0], 1.0f - std::atan2(250.0f, 1000.0f), 1e-5);
  EXPECT_NEAR(video.ptzCalls[0].values[1], 0.2f + std::atan2(125.0f, 1000.0f), 1e-5);
  EXPECT_EQ(video.ptzCalls[0].values[2], 1.0f);

  // With the sensor values a, b, c the zoom is c / a and f = (a / b) * W * zoom / 2.
  video.frame.metadata.metadata.flags = video::FMD_Sensor;
  // a = 2, b = 1, c = 4 give the zoom 4 / 2 = 2 and f = 2 * 1000 * 2 / 2 = 2000.
  video.frame.metadata.metadata.sensorValue1 = 2;
  video.frame.metadata.metadata.sensorValue2 = 1;
  video.frame.metadata.metadata.sensorValue3 = 4;
  // A click on the centre has no offset, so pan stays at 1 and the new zoom is seen by itself.
  send(viewtest::pressAt(500, 250, 2));
  ASSERT_EQ(video.ptzCalls.size(), 2u);
  EXPECT_NEAR(video.ptzCalls[1].values[0], 1.0f, 1e-6);
  EXPECT_EQ(video.ptzCalls[1].values[2], 2.0f);
  send(viewtest::pressAt(750, 250, 2));
  EXPECT_NEAR(video.ptzCalls[2].values[0], 1.0f - std::atan2(250.0f, 2000.0f), 1e-5);
}

TEST_F(PtzStateTest, PressesOnAnObjectSelectItAndADoubleClickHandsItToTheCamera) {
  video::VcaObject& object = vca->objects[vca->objectCount++];
  object = {};
  object.id = 42;
  // The box covers 100..300 by 50..150 in the view, with the presses below at its middle.
  object.x0 = 0.1f;
  object.y0 = 0.1f;
  object.x1 = 0.3f;
  object.y1 = 0.3f;
  send(viewtest::pressAt(200, 100));
  EXPECT_TRUE(overlay.isSelected(42));
  // The selection lasts as long as the press: a single click ends with nothing selected and no
  // command sent.
  send(viewtest::releaseAt(200, 100));
  EXPECT_EQ(overlay.selectionCount(), 0u);
  EXPECT_TRUE(video.auxCommands.empty());

  // The second tap sends the object's id as an auxiliary command in place of a move to a position.
  send(viewtest::pressAt(200, 100, 2));
  EXPECT_EQ(video.auxCommands, (std::vector<uint32_t>{42}));
  EXPECT_TRUE(video.ptzCalls.empty());
}

TEST_F(PtzStateTest, TwoFingersStopTheCameraAndFramesWithoutOrientationAreIgnored) {
  UIInputEvent two = touchEvent(UET_PointerDown, 100, 100, TP_Began, 1);
  two.pointer.touchCount = 2;
  // Copying the first touch gives the second a valid phase and y; its id and x are then set apart.
  two.pointer.touches[1] = two.pointer.touches[0];
  two.pointer.touches[1].id = 2;
  two.pointer.touches[1].x = 300;
  send(two);
  ASSERT_EQ(video.ptzCalls.size(), 1u);
  EXPECT_EQ(video.ptzCalls[0].name, "moveContinuous");
  EXPECT_EQ(video.ptzCalls[0].values[0], 0.0f);

  // The same double click moves the camera in the first test of this fixture; here the count stays
  // at 1.
  video.frame.flags = 0;
  send(viewtest::pressAt(750, 125, 2));
  EXPECT_EQ(video.ptzCalls.size(), 1u);
}

}  // namespace
