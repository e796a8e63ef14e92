// The video view control against devicesim's camera through the video facade: the analytics
// overlay outlines the camera's objects where they are, and the region of interest, the field
// search and the PTZ overlay reach the camera and get its answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "devicesim/vca_scene.h"
#include "session_test_site.h"
#include "video/decode/decoded_video_frame.h"
#include "video/region/xcm_region_of_interest_controller.h"
#include "video/vca/forensic_search_event_report.h"
#include "video/vca/vca_shape_list.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"
#include "video/view/search_kind.h"
#include "video/view/vca_display.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_ptz_state.h"
#include "video/view/video_view_roi_state.h"
#include "video/view/video_view_search_state.h"
#include "video/view/view_instance_list.h"
#include "view_events.h"
#include "view_test_parts.h"

namespace {

class VideoViewDevicesimTest : public SessionTestSite {
 protected:
  void TearDown() override {
    control_.setVideo(nullptr);
    control_.setInstanceList(nullptr);
    if (video_) video::disconnectVideo(video_);
    if (videos_) video::destroyVideoManager(videos_);
    SessionTestSite::TearDown();
  }
  void connect(bool analytics, bool ptz = false) {
    startSimulator({}, analytics, false, ptz);
    video::Device* camera = addCamera();
    manager_->addDevice(camera);
    ASSERT_TRUE(pumpUntil([&] { return camera->getState() == video::DS_Ready; }));
    video::VideoManagerDesc desc;
    desc.heap = utils::defaultHeap();
    desc.texturePool = dev_.pool;
    desc.device = dev_.device;
    desc.deviceManager = manager_;
    desc.decoderFlags = 1;
    videos_ = video::createVideoManager(desc);
    ASSERT_NE(videos_, nullptr);
    video::StreamSetting setting;
    setting.camera = camera;
    video_ = video::connectVideo(videos_, setting, video::StreamMode{video::StreamMode::Mode_2, 1.0f, 0});
    video_->setStreamMode(0, video::StreamMode{video::StreamMode::Mode_2, 1.0f, 0});
  }
  // The main loop with the view's time step.
  bool loopUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      video::updateVideoManager(videos_);
      control_.updateFrame(0.005f);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }

  video::VideoManager* videos_ = nullptr;
  video::IVideo* video_ = nullptr;
  viewtest::ScriptedFactory factory_;
  video::ViewInstanceList plainList_{&factory_};
  video::ViewInstanceList defaultList_;  // a pane's default view: one region-of-interest instance
  video::VCADisplay overlay_;
  video::VideoViewSearchState search_;
  video::VideoViewPTZState ptz_{&overlay_};
  video::VideoViewControl control_;
};

// The region requests the camera received, oldest first.
std::vector<devicesim::ReceivedCommand> regionRequests(const devicesim::Simulator& sim) {
  std::vector<devicesim::ReceivedCommand> out;
  for (const devicesim::ReceivedCommand& c : sim.receivedCommands(0)) {
    if (c.command == video::XcmRegionOfInterestController::REGION_COMMAND) out.push_back(c);
  }
  return out;
}

uint16_t wireValue(const std::vector<uint8_t>& payload, size_t i) {
  return static_cast<uint16_t>(payload[2 * i] << 8 | payload[2 * i + 1]);
}

TEST_F(VideoViewDevicesimTest, TheOverlayOutlinesTheCamerasObjectsWhereTheyAre) {
  connect(true);
  plainList_.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
  overlay_.setEnabled(true);
  control_.setVideo(video_);
  control_.setInstanceList(&plainList_);
  control_.layout({640, 360});
  control_.addLayer(&overlay_, 0);
  viewtest::RecordingStyle style;
  video::VideoDrawRecord record;
  video::initDrawRecord(&record, {320, 180}, nullptr, {0, 0, 1, 1}, nullptr, {}, 0, 1, 0);
  int checked = 0;
  ASSERT_TRUE(loopUntil([&] {
    // What the overlay draws comes from the frame the video holds at the time.
    const video::VcaShapeList* frame = video_->takeVcaFrame();
    if (!frame || frame->objectCount == 0) return false;
    video::VcaShapeList objects = *frame;
    style.drawn.clear();
    control_.draw(&style, record);
    EXPECT_EQ(style.drawn.size(), objects.objectCount);
    for (size_t i = 0; i < style.drawn.size() && i < objects.objectCount; ++i) {
      const video::VcaObject& o = objects.objects[i];
      for (const UIPoint& p : style.drawn[i].points) {
        EXPECT_GE(p.x, o.x0 * 640 - 0.5f);
        EXPECT_LE(p.x, o.x1 * 640 + 0.5f);
        EXPECT_GE(p.y, o.y0 * 360 - 0.5f);
        EXPECT_LE(p.y, o.y1 * 360 + 0.5f);
      }
    }
    return ++checked >= 5;
  }));
}

// Zooming the pane's picture tells the camera which region the session shows: the request carries
// the view's centre and scale, and the camera's answer lets the next zoom go out too.
TEST_F(VideoViewDevicesimTest, TheZoomedRegionReachesTheCamera) {
  connect(false);
  auto* roi = static_cast<video::VideoViewROIState*>(defaultList_.createInstance({2, 0, 0, 1, 1, {}}, nullptr));
  ASSERT_NE(roi, nullptr);
  control_.setVideo(video_);
  control_.setInstanceList(&defaultList_);
  control_.layout({640, 360});
  ASSERT_TRUE(loopUntil([&] {
    video::DecodedVideoFrame frame;
    return video_->getFrameInfo(&frame) && frame.width > 0;
  }));
  const struct {
    float x, y, width, height;
    float centreX, centreY;
  } zooms[] = {{0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.75f}};
  for (const auto& z : zooms) {
    SCOPED_TRACE(testing::Message() << "centre " << z.centreX << ", " << z.centreY);
    const size_t before = regionRequests(*sim_).size();
    ASSERT_TRUE(roi->zoomToRect(z.x, z.y, z.width, z.height));
    // The view's springs take a few frames to settle; the last request holds where they stop.
    ASSERT_TRUE(loopUntil([&] { return regionRequests(*sim_).size() > before && !roi->viewport().isInteracting(); }));
    ASSERT_TRUE(loopUntil([&] {
      const video::RegionOfInterest shown = video_->getRegionOfInterest(0);
      const std::vector<uint8_t> sent = regionRequests(*sim_).back().payload;
      return sent.size() == 8 && wireValue(sent, 0) == static_cast<uint16_t>(shown.values[0] * 32768) &&
             wireValue(sent, 2) == static_cast<uint16_t>(shown.values[2] * 32768);
    }));
    const devicesim::ReceivedCommand last = regionRequests(*sim_).back();
    EXPECT_EQ(last.line, 1);  // region 0
    EXPECT_NEAR(wireValue(last.payload, 0) / 32768.0, z.centreX, 0.01);
    EXPECT_NEAR(wireValue(last.payload, 1) / 32768.0, z.centreY, 0.01);
    EXPECT_GT(wireValue(last.payload, 2), 0);
    EXPECT_LT(wireValue(last.payload, 2), 32768);  // zoomed in: less than the whole picture
    EXPECT_EQ(wireValue(last.payload, 3), 0);
  }
  EXPECT_TRUE(video_->setRegionOfInterest(video_->getRegionOfInterest(0), false, 0));  // not refused
}

// The search for an object in a field, run by the camera over its analytics: its visitor stands in
// the picture's upper left for four seconds of every ten, so the proposed field (the middle of the
// picture) finds nothing and a field drawn around the visitor finds each of its stays.
TEST_F(VideoViewDevicesimTest, AFieldSearchFindsTheVisitorOnlyInsideItsField) {
  connect(false);
  plainList_.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
  control_.setVideo(video_);
  control_.setInstanceList(&plainList_);
  control_.layout({640, 360});
  control_.addLayer(&search_, 65535);
  struct Found {
    uint32_t results = 0;
    bool last = false;
  } found;
  video_->setVcaResultCallback(
      [](void* context, const video::ForensicSearchEventReport& report) {
        auto* f = static_cast<Found*>(context);
        f->results += report.resultCount;
        f->last |= report.type == video::ForensicSearchEventReport::TYPE_LAST_RESULTS;
      },
      &found);
  search_.setSearchMode(video::SK_ObjectInField);
  search_.setEditable(true);
  viewtest::RecordingStyle style;
  video::VideoDrawRecord record;
  video::initDrawRecord(&record, {320, 180}, nullptr, {0, 0, 1, 1}, nullptr, {}, 0, 1, 0);
  control_.draw(&style, record);

  const uint32_t start = 1800000000;  // forty seconds from a stay's start: four stays
  auto search = [&] {
    found = {};
    search_.startSearch(start, start + 40);
    EXPECT_TRUE(loopUntil([&] { return found.last; }));
    return found.results;
  };
  EXPECT_EQ(search(), 0u) << search_.buildSearchTaskScript();

  auto send = [&](UIInputEvent event) { control_.handleEvent(&event, 0xFFFFFFFFu); };
  send(viewtest::pressAt(10, 10));
  send(viewtest::dragTo(200, 10));
  send(viewtest::dragTo(200, 300));
  send(viewtest::dragTo(10, 300));
  send(viewtest::releaseAt(10, 300));
  ASSERT_EQ(search_.currentShape()->flags & video::EditorShape::Flag_Placeholder, 0u);
  EXPECT_EQ(search(), 4u) << search_.buildSearchTaskScript();
}

// The PTZ overlay steers the camera's head: a double click centres the picture on the point, a
// double click on an analytics object hands the object to the camera, two fingers stop a move.
TEST_F(VideoViewDevicesimTest, ThePtzOverlayCentresHandsOverAndStops) {
  connect(true, true);
  plainList_.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
  control_.setVideo(video_);
  control_.setInstanceList(&plainList_);
  control_.layout({640, 360});
  overlay_.setEnabled(true);
  control_.addLayer(&overlay_, 0);
  control_.addLayer(&ptz_, 2);
  ptz_.setEnabled(true);
  auto send = [&](UIInputEvent event) { control_.handleEvent(&event, 0xFFFFFFFFu); };
  // The pictures report where the head looks.
  ASSERT_TRUE(loopUntil([&] {
    video::DecodedVideoFrame frame;
    return video_->getFrameInfo(&frame) && (frame.flags & video::DecodedVideoFrame::Flag_Orientation);
  }));
  ASSERT_EQ(sim_->ptzPosition(0).pan, 0);

  // The analytics object under a point of the picture (0: none): a double click there hands it
  // over instead of centring.
  auto objectAt = [&](float x, float y) -> uint32_t {
    const video::VcaShapeList* frame = video_->takeVcaFrame();
    for (uint32_t i = 0; frame && i < frame->objectCount; ++i) {
      const video::VcaObject& o = frame->objects[i];
      if (x >= o.x0 - 0.02f && x <= o.x1 + 0.02f && y >= o.y0 - 0.02f && y <= o.y1 + 0.02f) return o.id;
    }
    return 0;
  };

  // A quarter of the view right of the centre: with the camera's 60 degree field of view at zoom 1
  // (focal length (100 / 58) x 640 / 2 view pixels) the head pans atan(160 / f) to the right.
  ASSERT_TRUE(loopUntil([&] { return video_->takeVcaFrame() && objectAt(0.75f, 0.5f) == 0; }));
  send(viewtest::pressAt(480, 180, 2));
  ASSERT_TRUE(loopUntil([&] { return sim_->ptzPosition(0).pan != 0; }));
  const double expected = std::atan(160 / (100.0 / 58 * 640 / 2)) * 18000 / 3.14159265358979;
  const devicesim::PtzPosition centred = sim_->ptzPosition(0);
  EXPECT_NEAR(centred.pan, expected, 30);
  EXPECT_EQ(centred.tilt, 9000);
  EXPECT_EQ(centred.zoom, 100);

  // The visitor, standing still, clear of the moving bar: a double click on it hands it over.
  auto auxValues = [&] {
    std::vector<uint32_t> values;
    for (const devicesim::ReceivedCommand& c : sim_->receivedCommands(0)) {
      if (c.command == 0x0b2d0831 && c.payload.size() == 4) {
        values.push_back(uint32_t{c.payload[0]} << 24 | c.payload[1] << 16 | c.payload[2] << 8 | c.payload[3]);
      }
    }
    return values;
  };
  UIPoint visitor{};
  ASSERT_TRUE(loopUntil([&] {
    const video::VcaShapeList* frame = video_->takeVcaFrame();
    if (!frame) return false;
    const video::VcaObject* bar = nullptr;
    const video::VcaObject* person = nullptr;
    for (uint32_t i = 0; i < frame->objectCount; ++i) {
      if (frame->objects[i].id == devicesim::VcaScene::BAR_ID) bar = &frame->objects[i];
      if (frame->objects[i].id == devicesim::VcaScene::VISITOR_ID) person = &frame->objects[i];
    }
    if (!bar || !person || (bar->x1 >= person->x0 - 0.05f && bar->x0 <= person->x1 + 0.05f)) return false;
    visitor = {(person->x0 + person->x1) / 2 * 640, (person->y0 + person->y1) / 2 * 360};
    return true;
  }));
  send(viewtest::pressAt(visitor.x, visitor.y, 2));
  ASSERT_TRUE(loopUntil([&] { return !auxValues().empty(); }));
  EXPECT_EQ(auxValues(), std::vector<uint32_t>{devicesim::VcaScene::VISITOR_ID});
  EXPECT_EQ(sim_->ptzPosition(0).pan, centred.pan);  // the head stays

  // A continuous pan moves the head until two fingers stop it.
  video_->ptzMoveContinuous(0.5f, 0, 0, false);
  ASSERT_TRUE(loopUntil([&] { return sim_->ptzPosition(0).pan != centred.pan; }));
  UIInputEvent two = viewtest::pointerEvent(UET_PointerDown, 100, 100, TP_Began, 1, UIInputEvent::DK_None, 1);
  two.pointer.touchCount = 2;
  two.pointer.touches[1] = two.pointer.touches[0];
  two.pointer.touches[1].id = 2;
  two.pointer.touches[1].x = 300;
  const uint64_t continuousBefore = sim_->commandCount(0, 0x09a50c31);
  send(two);
  ASSERT_TRUE(loopUntil([&] { return sim_->commandCount(0, 0x09a50c31) > continuousBefore; }));
  // The command is recorded just before the head takes it: wait until the head holds still.
  devicesim::PtzPosition stopped{};
  ASSERT_TRUE(loopUntil([&] {
    stopped = sim_->ptzPosition(0);
    sys::sleepMs(50);
    return sim_->ptzPosition(0).pan == stopped.pan;
  }));
  sys::sleepMs(200);
  EXPECT_EQ(sim_->ptzPosition(0).pan, stopped.pan);
  EXPECT_NE(stopped.pan, centred.pan);
}

}  // namespace
