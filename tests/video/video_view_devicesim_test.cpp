// The video view control against devicesim's camera through the video facade: the analytics
// overlay outlines the camera's objects where they are.
#include <gtest/gtest.h>

#include <functional>

#include "session_test_site.h"
#include "video/vca/vca_shape_list.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"
#include "video/view/vca_display.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/view_instance_list.h"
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
  void connect(bool analytics) {
    startSimulator({}, analytics);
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
  video::VCADisplay overlay_;
  video::VideoViewControl control_;
};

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

}  // namespace
