#include "video/view/video_view_roi_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_view_video.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/canvas_adaptor.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_roi_state_draw_style_default.h"
#include "video/view/view_instance_list.h"
#include "view_events.h"
#include "view_test_parts.h"

namespace {

using video::VideoViewROIState;

constexpr float FRAME_TIME = 1.0f / 60.0f;

// A pane's default view: one region-of-interest instance filling the control, centred.
class VideoViewROIStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roi = static_cast<VideoViewROIState*>(list.createInstance({2, 0, 0, 1, 1, {}}, nullptr));
    ASSERT_NE(roi, nullptr);
    roi->viewport().setAlignment(0, 0, false);
    roi->setDrawStyle(&overviewStyle);
    video.setPicture(1920, 1080);
    control.setVideo(&video);
    control.setInstanceList(&list);
    control.layout({800, 600});
  }
  void run(float seconds) {
    for (float t = 0; t < seconds - 1e-4f; t += FRAME_TIME) control.updateFrame(FRAME_TIME);
  }
  int32_t draw() {
    style.videoRects.clear();
    video::VideoDrawRecord record;
    video::initDrawRecord(&record, {1920, 1080}, nullptr, {0, 0, 1, 1}, 0, {}, 0, 0, 0);
    return control.draw(&style, record);
  }
  void send(UIInputEvent event) { control.handleEvent(&event, 0xFFFFFFFFu); }

  viewtest::FakeViewVideo video;
  video::ViewInstanceList list;
  video::VideoViewControl control;
  viewtest::RecordingStyle style;
  video::VideoViewROIStateDrawStyleDefault overviewStyle;
  VideoViewROIState* roi = nullptr;
};

TEST_F(VideoViewROIStateTest, TheFittedPictureIsCentredAndMapsStraightThrough) {
  run(FRAME_TIME);
  EXPECT_EQ(draw(), 0);
  ASSERT_EQ(style.videoRects.size(), 1u);
  const UIRect drawn = style.videoRects[0];
  EXPECT_NEAR(drawn.left, 0, 1e-3);
  EXPECT_NEAR(drawn.top, 75, 1e-3);
  EXPECT_NEAR(drawn.right, 800, 1e-3);
  EXPECT_NEAR(drawn.bottom, 525, 1e-3);
  UIPoint centre{0.5f, 0.5f};
  roi->viewToSource(&centre, 1, &centre);
  EXPECT_NEAR(centre.x, 0.5f, 1e-5);
  EXPECT_NEAR(centre.y, 0.5f, 1e-5);
  EXPECT_NEAR(roi->viewport().zoomX(), 800.0f / 1920.0f, 1e-5);
  // Unzoomed, the camera is offered the whole picture.
  ASSERT_FALSE(video.regions.empty());
  EXPECT_FLOAT_EQ(video.regions.back().values[2], 1.0f);
}

TEST_F(VideoViewROIStateTest, ThePixelAspectWidensTheContent) {
  // Pixels of 4 / 3: the picture shows at 960 : 576.
  video.setPicture(720, 576, 960, 576);
  run(FRAME_TIME);
  const UISize content = roi->viewport().scaledContentSize();
  EXPECT_NEAR(content.width / roi->viewport().zoomX(), 960, 1e-2);
  EXPECT_NEAR(content.height / roi->viewport().zoomY(), 576, 1e-2);
}

// The pixel aspect is the stream's: one that makes the picture narrower than a pixel, or wider
// than a size holds, counts as no frame description. The zoomed view stays as it was and the
// camera is offered no region of NaNs.
TEST_F(VideoViewROIStateTest, AnAspectThatLeavesNoPictureKeepsThePictureSize) {
  const struct {
    uint32_t aspectX, aspectY;
  } cases[] = {{1, 1000}, {1, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aspectY);
    video.setPicture(640, 480);
    roi->resetZoom();
    run(FRAME_TIME);
    ASSERT_TRUE(roi->zoomToRect(0.25f, 0.25f, 0.5f, 0.5f));
    run(0.5f);
    const float zoom = roi->viewport().zoomX();
    video.regions.clear();
    video.setPicture(640, 480, c.aspectX, c.aspectY);
    run(0.5f);
    EXPECT_EQ(roi->viewport().zoomX(), zoom);
    for (const video::RegionOfInterest& region : video.regions) {
      for (float value : region.values) EXPECT_TRUE(std::isfinite(value));
    }
    draw();
    ASSERT_FALSE(style.videoRects.empty());
    const UIRect drawn = style.videoRects.back();
    for (float edge : {drawn.left, drawn.top, drawn.right, drawn.bottom}) EXPECT_TRUE(std::isfinite(edge));
    // A usable aspect again is taken up.
    video.setPicture(640, 480, 960, 480);
    run(FRAME_TIME);
    EXPECT_NEAR(roi->viewport().scaledContentSize().width / roi->viewport().zoomX(), 960, 1e-2);
  }
}

// A zoomed pane laid out without area (collapsed, or before its frame is known) and then at its
// size again: nothing was shown to keep, and the view goes on from a finite zoom.
TEST_F(VideoViewROIStateTest, AZoomedPaneLaidOutWithoutAreaComesBackFinite) {
  const UISize collapsed[] = {{0, 0}, {800, 0}, {0, 600}};
  for (const UISize& size : collapsed) {
    SCOPED_TRACE(size.width);
    SCOPED_TRACE(size.height);
    roi->resetZoom();
    control.layout({800, 600});
    run(FRAME_TIME);
    ASSERT_TRUE(roi->zoomToRect(0.25f, 0.25f, 0.5f, 0.5f));
    run(0.5f);
    control.layout(size);
    run(0.5f);
    control.layout({800, 600});
    video.regions.clear();
    run(0.5f);
    EXPECT_TRUE(std::isfinite(roi->viewport().zoomX()));
    EXPECT_GT(roi->viewport().zoomX(), 0.0f);
    ASSERT_FALSE(video.regions.empty());
    for (const video::RegionOfInterest& region : video.regions) {
      for (float value : region.values) EXPECT_TRUE(std::isfinite(value));
    }
    draw();
    ASSERT_FALSE(style.videoRects.empty());
    const UIRect drawn = style.videoRects.back();
    for (float edge : {drawn.left, drawn.top, drawn.right, drawn.bottom}) EXPECT_TRUE(std::isfinite(edge));
  }
}

TEST_F(VideoViewROIStateTest, TwiceTheFitOffersTheCentreWithTheFillOverTheZoom) {
  run(FRAME_TIME);
  EXPECT_TRUE(roi->zoomToRect(0.25f, 0.25f, 0.5f, 0.5f));
  run(FRAME_TIME);
  EXPECT_NEAR(roi->viewport().zoomX(), 2 * 800.0f / 1920.0f, 1e-4);
  ASSERT_FALSE(video.regions.empty());
  const video::RegionOfInterest& region = video.regions.back();
  EXPECT_NEAR(region.values[0], 0.5f, 1e-3);
  EXPECT_NEAR(region.values[1], 0.5f, 1e-3);
  EXPECT_NEAR(region.values[2], 0.6667f, 1e-3);
  EXPECT_EQ(region.values[3], 0.0f);

  EXPECT_TRUE(roi->zoomToRect(0, 0, 1, 1));
  EXPECT_NEAR(roi->viewport().zoomX(), 800.0f / 1920.0f, 1e-5);
}

TEST_F(VideoViewROIStateTest, TheOverviewAndTheActiveStateEndAfterTheLastInput) {
  run(FRAME_TIME);
  // A notch away from the centre: the springs pull the zoomed picture back towards its alignment.
  send(viewtest::wheelAt(100, 100, 1.0f));
  EXPECT_EQ(control.activeInstance(), roi);
  run(FRAME_TIME);
  EXPECT_GT(roi->overviewAlpha(), 1.0f);
  EXPECT_EQ(draw(), 1);

  uitest::RecordingDrawContext context;
  context.beginFrame(800, 600, 1);
  CanvasAdaptor canvas(&context);
  style.setCanvas(&canvas);
  draw();
  // The frame's outline, the visible part filled and outlined.
  const auto outlines = context.callsOf(uitest::RecordingDrawContext::Op_StrokeRect);
  ASSERT_EQ(outlines.size(), 2u);
  EXPECT_NEAR(outlines[0].rect.left, 0.33f * 800, 1e-2);
  EXPECT_NEAR(outlines[0].rect.bottom, 600 - 0.33f * 600, 1e-2);
  EXPECT_EQ(context.count(uitest::RecordingDrawContext::Op_FillRect), 1u);
  style.setCanvas(nullptr);

  // The springs settle within a few frames; 1.5 s later the overview and the activity are gone.
  int frames = 0;
  while (roi->viewport().isInteracting() && frames < 600) {
    control.updateFrame(FRAME_TIME);
    ++frames;
  }
  ASSERT_LT(frames, 600);
  run(1.4f);
  EXPECT_EQ(control.activeInstance(), roi);
  run(0.2f);
  EXPECT_LE(roi->overviewAlpha(), 0.0f);
  EXPECT_EQ(control.activeInstance(), nullptr);
  EXPECT_EQ(draw(), 0);
}

TEST_F(VideoViewROIStateTest, AHeldTouchKeepsTheInstanceActive) {
  run(FRAME_TIME);
  send(viewtest::wheelAt(100, 100, 1.0f));
  run(FRAME_TIME);
  send(viewtest::pressAt(400, 300));
  run(2.0f);
  EXPECT_EQ(control.activeInstance(), roi);
}

TEST_F(VideoViewROIStateTest, WithoutAVideoTheViewportIsNotAdvanced) {
  run(FRAME_TIME);
  roi->zoomToRect(0.25f, 0.25f, 0.5f, 0.5f);
  run(FRAME_TIME);
  const size_t offered = video.regions.size();
  control.setVideo(nullptr);
  run(0.5f);
  EXPECT_EQ(video.regions.size(), offered);
  // A change of video returns to the fit.
  EXPECT_NEAR(roi->viewport().zoomX(), 800.0f / 1920.0f, 1e-5);
}

}  // namespace
