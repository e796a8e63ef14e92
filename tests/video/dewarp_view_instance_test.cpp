/*
 * Drives the dewarp views through a real control and view state, with a faked video and a
 * recording draw style, and checks geometry, gestures and saved state. A test picks a view mode
 * and lays the views out, fetches a view from the state's list by index, then sends pointer or
 * wheel events through the control or calls the view directly. The lens state is shared: what a
 * gesture changes is read back from the state, and a mount type set there changes how the views
 * map and constrain. Mode comes before layout, and views are fetched after the mode is set,
 * because the list's contents follow the mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "fake_view_video.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "video/decode/decoded_video_frame.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_view_instance_original.h"
#include "video/view/dewarp_view_instance_panorama.h"
#include "video/view/dewarp_view_instance_ptz.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/dewarp_view_mode.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "view_events.h"
#include "view_test_parts.h"

namespace {

using video::DewarpViewInstanceOriginal;
using video::DewarpViewInstancePanorama;
using video::DewarpViewInstancePTZ;

constexpr float PI = 3.14159265f;

// Shortens pointer events to what varies here: no modifier key and a fixed last argument. A second
// tap count turns a press into a double press.
UIInputEvent touch(uint32_t type, float x, float y, uint32_t phase, uint16_t taps = 1) {
  return viewtest::pointerEvent(type, x, y, phase, taps, UIInputEvent::DK_None, 9);
}

class DewarpViewInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame is cleared to zero bytes, so it starts with no flags and no sub-streams, and a
    // test turns on just the metadata it needs.
    frame = std::make_unique<video::DecodedVideoFrame>();
    std::memset(frame.get(), 0, sizeof(*frame));
    control.setVideo(&video);
    control.addLayer(&state, 4);
    state.setEnabled(true);
    // The list is handed over once. Later calls of show change the mode without handing it over
    // again.
    control.setInstanceList(state.instanceList());
  }
  void show(uint32_t mode, UISize size) {
    // The mode decides which views exist, so it has to be set before the layout gives them their
    // rectangles.
    state.setViewMode(mode);
    control.layout(size);
  }
  // The cast is unchecked: T must be the type the current mode puts at index i, and i must lie
  // within the list. Fetch again after a change of mode.
  template <typename T>
  T* at(size_t i) {
    return static_cast<T*>((*state.instanceList())[i]);
  }
  // Builds a record without a texture that points at the fixture's frame, so metadata a test
  // writes into the frame is seen by the next record.
  video::VideoDrawRecord record(float width, float height) {
    video::VideoDrawRecord r;
    video::initDrawRecord(&r, {width, height}, nullptr, {0, 0, 1, 1}, frame.get(), {}, 0, 1, 0);
    return r;
  }
  // Takes the event by value so that the control gets a pointer to a modifiable copy.
  void send(UIInputEvent event) { control.handleEvent(&event, 0xFFFFFFFFu); }

  std::unique_ptr<video::DecodedVideoFrame> frame;
  viewtest::FakeViewVideo video;
  video::VideoViewControl control;
  video::DewarpVideoViewState state;
  viewtest::RecordingStyle style;
};

TEST_F(DewarpViewInstanceTest, SourceRegionsFollowTheFramesSubStreams) {
  show(video::DVM_Sectors2x2, {800, 600});
  auto* view = at<DewarpViewInstancePTZ>(1);
  // Sub-stream metadata counts just while requests are on; the end of this test switches them off
  // and gets false back.
  view->setSubviewRequests(true);
  video::VideoFrameInfo& info = frame->metadata;
  UIRect uv, bounds;

  // Bounds: where the sub-stream lies in the texture; region: which part of the picture it holds.
  info.numSubViews = 2;
  info.subViews[1].subviewID = 1;
  info.subViews[1].metadata.flags = video::FMD_Crop | video::FMD_Rectangle;
  // Crop values are fractions of 32768: 16384 to 32768 across and 0 to 16384 down give bounds of
  // 0.5 to 1 and 0 to 0.5.
  info.subViews[1].metadata.cropX0 = 16384;
  info.subViews[1].metadata.cropY0 = 0;
  info.subViews[1].metadata.cropX1 = 32768;
  info.subViews[1].metadata.cropY1 = 16384;
  info.subViews[1].metadata.rectX0 = 0.25f;
  info.subViews[1].metadata.rectY0 = 0.25f;
  info.subViews[1].metadata.rectX1 = 0.75f;
  info.subViews[1].metadata.rectY1 = 0.75f;
  EXPECT_TRUE(view->sourceRegionForFrame(record(1920, 1080), &uv, &bounds));
  EXPECT_EQ(bounds, (UIRect{0.5f, 0, 1, 0.5f}));
  // The uv rectangle is where the whole picture would lie in texture coordinates. The stream's
  // half of the texture holds half of the picture, a scale of 1, so the picture's left edge is 0.5
  // - 0.25 = 0.25 and its top is 0 - 0.25 = -0.25.
  EXPECT_EQ(uv, (UIRect{0.25f, -0.25f, 1.25f, 0.75f}));

  // An entry with another id counts as no sub-stream; then the frame's full region applies.
  info.subViews[1].subviewID = 3;
  frame->flags = video::DecodedVideoFrame::Flag_Region;
  // The four values act as centre and size: 0.25 to 0.75 of the picture fills the whole texture.
  // At a scale of 2 the picture's edge lies at 0 - 0.25 * 2 = -0.5, and the far edge at 1.5.
  const float region[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  std::memcpy(frame->region, region, sizeof(region));
  EXPECT_TRUE(view->sourceRegionForFrame(record(1920, 1080), &uv, &bounds));
  EXPECT_EQ(bounds, (UIRect{0, 0, 1, 1}));
  EXPECT_EQ(uv, (UIRect{-0.5f, -0.5f, 1.5f, 1.5f}));

  // Regions without area are ignored.
  frame->region[2] = 0;
  EXPECT_TRUE(view->sourceRegionForFrame(record(1920, 1080), &uv, &bounds));
  EXPECT_EQ(uv, (UIRect{0, 0, 1, 1}));

  view->setSubviewRequests(false);
  EXPECT_FALSE(view->sourceRegionForFrame(record(1920, 1080), &uv, &bounds));
}

TEST_F(DewarpViewInstanceTest, APanoramaMapsBackAndForthAndClampsItsZoom) {
  show(video::DVM_Panorama, {800, 400});
  auto* panorama = at<DewarpViewInstancePanorama>(0);
  UIPoint points[3] = {{0.2f, 0.3f}, {0.5f, 0.5f}, {0.9f, 0.7f}};
  UIPoint fish[3];
  panorama->viewToSource(points, 3, fish);
  UIPoint back[3];
  // The return value counts the points that could be mapped; here each of the three lies inside
  // the image circle.
  ASSERT_EQ(panorama->sourceToView(fish, 3, back), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(back[i].x, points[i].x, 1e-3) << i;
    EXPECT_NEAR(back[i].y, points[i].y, 1e-3) << i;
  }
  // The wheel zooms in towards 2 / (3 pi) of a round panorama and out to all of it.
  for (int i = 0; i < 50; ++i) send(viewtest::wheelAt(400, 200, 1.0f));
  EXPECT_FLOAT_EQ(panorama->zoom(), DewarpViewInstancePanorama::MIN_ROUND_ZOOM);
  for (int i = 0; i < 50; ++i) send(viewtest::wheelAt(400, 200, -1.0f));
  EXPECT_FLOAT_EQ(panorama->zoom(), 1.0f);

  // A wall panorama zooms in to 0.01; above or below the image circle the mapping ends.
  state.setMountType(video::DM_Wall);
  for (int i = 0; i < 200; ++i) send(viewtest::wheelAt(400, 200, 1.0f));
  EXPECT_FLOAT_EQ(panorama->zoom(), DewarpViewInstancePanorama::MIN_WALL_ZOOM);
  // The first point is the lens centre and maps; the second lies on the picture's top edge and
  // does not, so the count is 1.
  const UIPoint outside[2] = {{0.5f, 0.5f}, {0.5f, 0.0f}};
  UIPoint out[2];
  EXPECT_EQ(panorama->sourceToView(outside, 2, out), 1u);
}

TEST_F(DewarpViewInstanceTest, DraggingARoundPanoramaPastItsEndWrapsAround) {
  show(video::DVM_Panorama, {800, 400});
  auto* panorama = at<DewarpViewInstancePanorama>(0);
  ASSERT_EQ(state.lensState().mountType, video::DM_Ceiling);
  send(touch(UET_PointerDown, 100, 200, TP_Began));
  // Each move covers 480 of 800 pixels, or 0.6 of the width. The second takes the offset from 0.6
  // to 1.2, which wraps to 0.2 instead of stopping at an end.
  send(touch(UET_PointerDrag, 580, 200, TP_Moved));
  EXPECT_NEAR(panorama->offsetX(), 0.6f, 1e-5);
  send(touch(UET_PointerDrag, 1060, 200, TP_Moved));
  EXPECT_NEAR(panorama->offsetX(), 0.2f, 1e-5);
}

TEST_F(DewarpViewInstanceTest, AShapeAroundTheLensCentreCrossesTheSeamOnceAsTwoOpenPieces) {
  show(video::DVM_Panorama, {800, 400});
  auto* panorama = at<DewarpViewInstancePanorama>(0);
  UIPoint ring[12];
  for (int i = 0; i < 12; ++i) {
    // The half step puts the vertices at 15, 45, 75 degrees and so on, which keeps them off the
    // horizontal and vertical lines through the centre.
    const float a = 2 * PI * (static_cast<float>(i) + 0.5f) / 12;
    ring[i] = {0.5f + 0.2f * std::cos(a), 0.5f + 0.2f * std::sin(a)};
  }
  EXPECT_TRUE(panorama->addShape(&style, {video::ViewShape::Type_Polygon, 12, ring, 0xFFFFFFFF, 0, 0, 1}));
  // A round panorama hands the pieces to the style at once instead of queueing the shape. They are
  // open polylines, since closing either piece would draw a line across the view.
  ASSERT_EQ(style.drawn.size(), 2u);
  for (const viewtest::DrawnShape& piece : style.drawn) {
    EXPECT_EQ(piece.shape.type, static_cast<uint32_t>(video::ViewShape::Type_Polyline));
  }
  // One piece ends at an edge of the panorama where the other starts.
  const float end = style.drawn[0].points.back().x;
  const float start = style.drawn[1].points.front().x;
  EXPECT_TRUE((end == 0 && start == 800) || (end == 800 && start == 0)) << end << " " << start;
  // Walking round the 12-point ring takes 13 points, the first one repeated to close it. The cut
  // at the seam adds one point to each piece, so 15 in total.
  EXPECT_EQ(style.drawn[0].points.size() + style.drawn[1].points.size(), 13u + 2u);

  // A wall panorama queues shapes like any other view.
  style.drawn.clear();
  state.setMountType(video::DM_Wall);
  UIPoint line[2] = {{0.4f, 0.5f}, {0.6f, 0.5f}};
  EXPECT_TRUE(panorama->addShape(&style, {video::ViewShape::Type_Polyline, 2, line, 0xFFFFFFFF, 0, 0, 1}));
  EXPECT_TRUE(style.drawn.empty());
  EXPECT_EQ(panorama->queuedShapeCount(), 1u);
}

TEST_F(DewarpViewInstanceTest, AViewsStateGoesThroughAnArchiveIntoANewView) {
  show(video::DVM_DoublePanorama, {800, 600});
  auto* panorama = at<DewarpViewInstancePanorama>(1);
  video::ViewInstanceData* data = panorama->createInstanceData();
  ASSERT_NE(data, nullptr);
  // The view that creates the data object also releases it, before the mode changes and the view
  // pointer goes out of use.
  panorama->saveState(data);
  io::DynamicBufferRWStream stream;
  {
    // The archiver's scope ends before the stream is read, so whatever it writes on destruction is
    // included.
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(data->archive(archiver));
  }
  panorama->releaseInstanceData(data);

  show(video::DVM_Panorama, {800, 600});
  auto* fresh = at<DewarpViewInstancePanorama>(0);
  video::ViewInstanceData* read = fresh->createInstanceData();
  io::BufferRWStream input(static_cast<const void*>(stream.data()), stream.size());
  io::TaggedUnarchiver unarchiver(&input);
  ASSERT_TRUE(read->unarchive(unarchiver));
  fresh->restoreState(read);
  fresh->releaseInstanceData(read);
  // These are the values of the second view of the double panorama, carried over into the single
  // one.
  EXPECT_FLOAT_EQ(fresh->offsetX(), 0.75f);
  EXPECT_FLOAT_EQ(fresh->offsetY(), 0.5f);
  EXPECT_FLOAT_EQ(fresh->zoom(), 0.5f);
}

class CalibrationTest : public DewarpViewInstanceTest {
 protected:
  void SetUp() override {
    DewarpViewInstanceTest::SetUp();
    // The original picture on 2 x 2 cells of a 900 x 600 view: {0, 0, 599, 600}.
    show(video::DVM_Calibration, {900, 600});
    original = at<DewarpViewInstanceOriginal>(0);
    ASSERT_TRUE(state.isCalibrationMode());
    // The image rectangle depends on the picture's size, which arrives with the draw record. A
    // square picture in 599 x 600 is limited by the width, leaving (600 - 599) / 2 = 0.5 above and
    // below.
    control.draw(&style, record(1000, 1000));
    ASSERT_EQ(original->imageRect(), (UIRect{0, 0.5f, 599, 599.5f}));
  }
  // A point of the picture, in view coordinates.
  UIPoint spot(float x, float y) const {
    const UIRect& i = original->imageRect();
    return {i.left + x * i.width(), i.top + y * i.height()};
  }
  // Runs a whole gesture. The button mask is applied to the release alone, so press and move are
  // the same for each kind of drag.
  void drag(UIPoint from, UIPoint to, uint32_t buttons = UIInputEvent::B_Left) {
    send(touch(UET_PointerDown, from.x, from.y, TP_Began));
    send(touch(UET_PointerDrag, to.x, to.y, TP_Moved));
    UIInputEvent up = touch(UET_PointerUp, to.x, to.y, TP_Ended);
    up.pointer.buttons = buttons;
    send(up);
  }

  DewarpViewInstanceOriginal* original = nullptr;
};

TEST_F(CalibrationTest, PressesMoveResizeScaleAndTurnTheLens) {
  // A reference to the live calibration: it shows the effect of each drag, and each step below
  // starts from the lens the previous one left.
  const dewarp::LensCalibration& lens = state.lensState().calibration;
  // Half the radius below the centre: the circle moves.
  drag(spot(0.5f, 0.75f), spot(0.55f, 0.75f));
  EXPECT_NEAR(lens.offset[0], 0.05f, 2e-3);
  EXPECT_NEAR(lens.offset[1], 0.0f, 2e-3);

  // On the rim: it resizes.
  drag(spot(0.05f + 0.002f, 0.5f), spot(0.15f, 0.5f));
  EXPECT_NEAR(lens.radius, 0.4f, 5e-3);

  // On the grip (left of the centre at radius * lens scale): the lens scale changes.
  const float grip = 0.55f - lens.radius * lens.lensScale;
  const float scale = lens.lensScale;
  drag(spot(grip, 0.5f), spot(grip - 0.05f, 0.5f));
  // The scale grows by the distance dragged in picture widths, not by that distance over the
  // radius, which would be 0.05 / 0.4 = 0.125.
  EXPECT_NEAR(lens.lensScale, scale + 0.05f, 5e-3);

  // Between the centre and the grip: the ring turns about the second axis.
  drag(spot(0.45f, 0.5f), spot(0.45f, 0.4f));
  EXPECT_GT(std::fabs(lens.cameraTransform[2]), 1e-3f);

  // A release with button bit 2 resets the ring.
  drag(spot(0.45f, 0.5f), spot(0.45f, 0.45f), 4);
  // The neutral ring transform has -1 in the middle, so it is not a plain identity matrix. The
  // turn made by this drag itself is discarded as well.
  const float identity[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(lens.cameraTransform[i], identity[i]) << i;
}

TEST_F(CalibrationTest, TheWheelTurnsAndCommitsAtOnceWhenIdle) {
  const float before = state.lensState().calibration.cameraTransform[5];
  // No press precedes the wheel, so the changed transform has to be visible in the shared state
  // right after this one event.
  send(viewtest::wheelAt(300, 300, 1.0f));
  EXPECT_NE(state.lensState().calibration.cameraTransform[5], before);

  // Outside calibration mode the view takes no events.
  state.setCalibrationMode(false);
  UIInputEvent press = touch(UET_PointerDown, 300, 450, TP_Began);
  // Asks the view directly, bypassing the control. The point is half a radius below the centre,
  // where a press in calibration mode would move the circle.
  EXPECT_FALSE(original->handleEvent(&press, {300, 450}, nullptr));
}

class VirtualPtzTest : public DewarpViewInstanceTest {
 protected:
  DewarpViewInstancePTZ* view(uint8_t mount) {
    show(video::DVM_Sectors2x2, {800, 600});
    state.setMountType(mount);
    return at<DewarpViewInstancePTZ>(0);
  }
};

TEST_F(VirtualPtzTest, AnglesRoundTripOnAWallAndZoomSpansTheFieldOfView) {
  DewarpViewInstancePTZ* ptz = view(video::DM_Wall);
  ASSERT_TRUE(ptz->setPtzAngles(0.3f, 0.2f, 0.5f));
  float pan, tilt, zoom;
  ASSERT_TRUE(ptz->getPtzAngles(&pan, &tilt, &zoom));
  EXPECT_NEAR(pan, 0.3f, 1e-4);
  EXPECT_NEAR(tilt, 0.2f, 1e-4);
  EXPECT_NEAR(zoom, 0.5f, 1e-4);

  ptz->setPtzAngles(0, 0.1f, 0);
  // A larger zoom value means a wider view: 0 gives 45 degrees and 1 gives 135 degrees.
  EXPECT_NEAR(dewarp::cameraFov(ptz->camera()), PI / 4, 1e-4);
  ptz->setPtzAngles(0, 0.1f, 1);
  EXPECT_NEAR(dewarp::cameraFov(ptz->camera()), 3 * PI / 4, 1e-4);
}

TEST_F(VirtualPtzTest, ATiltTooCloseToTheLensAxisIsMovedOffIt) {
  const struct {
    uint8_t mount;
    float tilt;
  } cases[] = {{video::DM_Ceiling, 0.01f}, {video::DM_Floor, -0.01f}};
  for (const auto& c : cases) {
    DewarpViewInstancePTZ* ptz = view(c.mount);
    ASSERT_TRUE(ptz->setPtzAngles(0, 0, 0.5f));
    float pan, tilt, zoom;
    ptz->getPtzAngles(&pan, &tilt, &zoom);
    EXPECT_NEAR(tilt, c.tilt, 1e-4) << int(c.mount);
  }
}

TEST_F(VirtualPtzTest, AnIdleJoystickLeavesTheViewWhileAStepStillConstrains) {
  DewarpViewInstancePTZ* ptz = view(video::DM_Ceiling);
  // A copy, because camera() refers to the view's live camera. The comparison is bytewise, so even
  // a recomputed camera with tiny rounding differences would fail.
  const dewarp::VirtualCamera before = ptz->camera();
  EXPECT_FALSE(ptz->movePtz(0, 0, 0, true));
  EXPECT_EQ(std::memcmp(&before, &ptz->camera(), sizeof(before)), 0);
  EXPECT_TRUE(state.movePtzStep(0, 0, 0, 0));

  // A deflection to the right turns the pan by the speed rule.
  float pan0, tilt0, zoom0, pan1, tilt1, zoom1;
  ptz->getPtzAngles(&pan0, &tilt0, &zoom0);
  EXPECT_TRUE(ptz->movePtz(1, 0, 0, true));
  ptz->getPtzAngles(&pan1, &tilt1, &zoom1);
  EXPECT_GT(std::fabs(pan1 - pan0), 1e-4f);
  EXPECT_NEAR(tilt1, tilt0, 1e-3);
}

TEST_F(VirtualPtzTest, ADoublePressTurnsTowardsThePointAndItsDragDoesNothing) {
  DewarpViewInstancePTZ* ptz = view(video::DM_Ceiling);
  const UIRect r = *ptz->rect();
  float f0[3] = {ptz->camera().forward[0], ptz->camera().forward[1], ptz->camera().forward[2]};
  // Two pixels inside the corner is far from the view's middle, so turning towards the point
  // changes the direction clearly.
  send(touch(UET_PointerDown, r.left + 2, r.top + 2, TP_Began, 2));
  const dewarp::VirtualCamera turned = ptz->camera();
  EXPECT_GT(std::fabs(turned.forward[0] - f0[0]) + std::fabs(turned.forward[1] - f0[1]), 1e-3f);
  send(touch(UET_PointerDrag, r.left + 100, r.top + 100, TP_Moved));
  EXPECT_EQ(std::memcmp(&turned, &ptz->camera(), sizeof(turned)), 0);
  // The release ends the double-press gesture; the next press starts one of its own and may drag.
  send(touch(UET_PointerUp, r.left + 100, r.top + 100, TP_Ended));

  // A single press drags the view.
  send(touch(UET_PointerDown, r.left + 200, r.top + 150, TP_Began));
  send(touch(UET_PointerDrag, r.left + 220, r.top + 150, TP_Moved));
  EXPECT_NE(std::memcmp(&turned, &ptz->camera(), sizeof(turned)), 0);
}

TEST_F(VirtualPtzTest, ACeilingViewStopsWhereItsEdgeReachesTheHorizon) {
  DewarpViewInstancePTZ* ptz = view(video::DM_Ceiling);
  for (int i = 0; i < 400; ++i) state.movePtzStep(0, 0, 1, 0);
  // The middle of the top edge in view fractions. Tilt is measured from the lens axis, so the
  // horizon is at a quarter turn.
  const float edge[2] = {0.5f, 0.0f};
  dewarp::Angles a;
  dewarp::screenToAngles(edge, ptz->camera(), &state.lensState().calibration, &a);
  EXPECT_LE(a.tilt, PI / 2 + 1e-3f);
  // The lower bound proves that the steps ran up to the horizon rather than stopping well short of
  // it.
  EXPECT_GT(a.tilt, PI / 2 - 0.05f);
}

}  // namespace
