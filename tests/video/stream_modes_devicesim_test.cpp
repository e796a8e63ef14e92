// The stream modes of devicesim's camera through the video facade: the modes on offer when a
// stream starts, a status record after every change with the transcoding quality the camera took,
// snapshots, and a camera out of transcoder sessions that refuses transcoding but keeps its modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "session_test_site.h"
#include "video/decode/decoded_video_frame.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"

using namespace video;

namespace {

constexpr uint16_t ALL_MODES = StreamMode::Mode_Jpeg | StreamMode::Mode_2 | StreamMode::Mode_4 | StreamMode::Mode_8000;

struct EventLog {
  std::vector<VideoStatusEvent> events;
  static void callback(void* context, IVideo*, const VideoStatusEvent& e) {
    static_cast<EventLog*>(context)->events.push_back(e);
  }
  const VideoStatusEvent* last(uint32_t kind) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->kind == kind) return &*it;
    }
    return nullptr;
  }
};

// The level the camera's quality commands carry for a quality value, as the feed computes it.
uint32_t levelOf(float s) { return static_cast<uint32_t>((s * s * s + s * s) / 2.0f * 1990.0f + 10.0f); }

class StreamModesDevicesimTest : public SessionTestSite {
 protected:
  void SetUp() override {
    SessionTestSite::SetUp();
    startSimulator();
    camera_ = addCamera();
    manager_->addDevice(camera_);
    ASSERT_TRUE(pumpUntil([&] { return camera_->getState() == DS_Ready; }));
    VideoManagerDesc desc;
    desc.heap = utils::defaultHeap();
    desc.texturePool = dev_.pool;
    desc.device = dev_.device;
    desc.deviceManager = manager_;
    desc.decoderFlags = 1;
    videos_ = createVideoManager(desc);
    StreamSetting setting;
    setting.camera = camera_;
    video_ = connectVideo(videos_, setting, StreamMode{StreamMode::Mode_2, 1.0f, 0});
    video_->setStateCallback(&EventLog::callback, &log_);
  }
  void TearDown() override {
    if (video_) disconnectVideo(video_);
    if (videos_) destroyVideoManager(videos_);
    SessionTestSite::TearDown();
  }
  bool loopUntil(const std::function<bool()>& done, int passes = 4000) {
    for (int i = 0; i < passes; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      updateVideoManager(videos_);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  // A status record of the mode has come since the log was cleared.
  bool reported(uint16_t mode) {
    const VideoStatusEvent* e = log_.last(VideoStatusEvent::Kind_StreamMode);
    return e && StreamMode::fromStatusRecord(*e).mode == mode;
  }
  bool liveSessionWhere(const std::function<bool(const devicesim::VideoSessionInfo&)>& pred) {
    for (const devicesim::VideoSessionInfo& s : sim_->videoSessions(0)) {
      if (!s.replay && pred(s)) return true;
    }
    return false;
  }
  bool newFrame() {
    const DecodedVideoFrame* f = video_->getCurrentFrame();
    if (!f || f->id == seenFrame_) return false;
    seenFrame_ = f->id;
    return true;
  }

  Device* camera_ = nullptr;
  VideoManager* videos_ = nullptr;
  IVideo* video_ = nullptr;
  EventLog log_;
  uint64_t seenFrame_ = ~0ull;
};

TEST_F(StreamModesDevicesimTest, TheCameraOffersItsModesAndReportsEveryChange) {
  video_->setStreamMode(0, StreamMode{StreamMode::Mode_2, 1.0f, 0});
  ASSERT_TRUE(loopUntil([&] { return log_.last(VideoStatusEvent::Kind_Connected) && reported(StreamMode::Mode_2); }));
  const VideoStatusEvent* connected = log_.last(VideoStatusEvent::Kind_Connected);
  EXPECT_EQ(connected->get<uint32_t>(0), 0u);
  EXPECT_EQ(connected->get<uint16_t>(4), ALL_MODES);
  EXPECT_EQ(connected->get<uint16_t>(6) & (StreamMode::Mode_Jpeg | StreamMode::Mode_4),
            StreamMode::Mode_Jpeg | StreamMode::Mode_4);
  EXPECT_TRUE(liveSessionWhere([](const auto& s) { return !s.transcoded; }));

  // Transcoded at 0.5 (a new stream), then at 0.1 within the mode (the same stream): each commit
  // reaches the camera and comes back as a record with its quality; pictures keep coming.
  const struct {
    float quality;
    uint32_t grade;
  } steps[] = {{0.5f, 1}, {0.1f, 3}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.quality);
    log_.events.clear();
    ASSERT_TRUE(video_->applyStreamMode(StreamMode{StreamMode::Mode_4, step.quality, 0}));
    ASSERT_TRUE(loopUntil([&] {
      const VideoStatusEvent* e = log_.last(VideoStatusEvent::Kind_StreamMode);
      return e && StreamMode::fromStatusRecord(*e).mode == StreamMode::Mode_4 &&
             std::fabs(StreamMode::fromStatusRecord(*e).tweakParam - step.quality) < 0.001f;
    }));
    EXPECT_TRUE(liveSessionWhere([&](const auto& s) {
      return s.transcoded && s.qualityLevel == levelOf(step.quality) && s.qualityGrade == step.grade;
    }));
    EXPECT_TRUE(loopUntil([&] { return newFrame(); }));
  }
  // Snapshots: the record, and the camera's pictures over HTTP.
  log_.events.clear();
  video_->setStreamMode(0, StreamMode{StreamMode::Mode_Jpeg, 1.0f, 0});
  ASSERT_TRUE(loopUntil([&] { return reported(StreamMode::Mode_Jpeg); }));
  EXPECT_EQ(log_.last(VideoStatusEvent::Kind_Connected)->get<uint16_t>(4), ALL_MODES);
  EXPECT_TRUE(loopUntil([&] { return newFrame(); }));
}

TEST_F(StreamModesDevicesimTest, OutOfTranscoderSessionsRefusesTranscodingWithTheModesStillOnOffer) {
  video_->setStreamMode(0, StreamMode{StreamMode::Mode_2, 1.0f, 0});
  ASSERT_TRUE(loopUntil([&] { return reported(StreamMode::Mode_2); }));
  devicesim::Faults busy;
  busy.outOfTranscoderSessions = true;
  sim_->setFaults(busy);
  log_.events.clear();
  video_->setStreamMode(0, StreamMode{StreamMode::Mode_4, 0.5f, 0});
  ASSERT_TRUE(loopUntil([&] { return log_.last(VideoStatusEvent::Kind_Busy) != nullptr; }));
  const VideoStatusEvent* refused = log_.last(VideoStatusEvent::Kind_Busy);
  EXPECT_EQ(refused->get<uint32_t>(0), 0u);
  EXPECT_EQ(refused->get<uint16_t>(4), ALL_MODES);
  EXPECT_FALSE(log_.last(VideoStatusEvent::Kind_Connected));
  EXPECT_FALSE(liveSessionWhere([](const auto& s) { return s.transcoded; }));
  // The original stream is still there for the asking; with sessions free again, transcoding too.
  video_->setStreamMode(0, StreamMode{StreamMode::Mode_2, 1.0f, 0});
  ASSERT_TRUE(loopUntil([&] { return log_.last(VideoStatusEvent::Kind_Connected) && newFrame(); }));
  sim_->setFaults(devicesim::Faults{});
  log_.events.clear();
  video_->setStreamMode(0, StreamMode{StreamMode::Mode_4, 0.5f, 0});
  ASSERT_TRUE(loopUntil([&] { return reported(StreamMode::Mode_4); }));
  EXPECT_TRUE(liveSessionWhere([](const auto& s) { return s.transcoded; }));
}

}  // namespace
