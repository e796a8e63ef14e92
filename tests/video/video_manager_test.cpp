#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/platform/counter.h"
#include "session_test_site.h"
#include "video/decode/decoded_video_frame.h"
#include "video/session/video_connection_state.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "video/session/session_record.h"
#include "video/talkback/i_video_talkback_channel.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"

using namespace video;

namespace {

struct StateLog {
  std::vector<uint32_t> kinds;
  std::vector<VideoStatusEvent> events;
  static void callback(void* context, IVideo*, const VideoStatusEvent& e) {
    static_cast<StateLog*>(context)->kinds.push_back(e.kind);
    static_cast<StateLog*>(context)->events.push_back(e);
  }
  bool has(uint32_t kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }
};

class VideoManagerTest : public SessionTestSite {
 protected:
  void TearDown() override {
    if (video_) disconnectVideo(video_);
    if (videos_) destroyVideoManager(videos_);
    SessionTestSite::TearDown();
  }
  void makeManager(const TalkbackHooks& talkback = {}) {
    VideoManagerDesc desc;
    desc.heap = utils::defaultHeap();
    desc.texturePool = dev_.pool;
    desc.device = dev_.device;
    desc.deviceManager = manager_;
    desc.decoderFlags = 1;
    desc.talkback = talkback;
    videos_ = createVideoManager(desc);
    ASSERT_NE(videos_, nullptr);
  }
  IVideo* connect(Device* camera, uint32_t state) {
    StreamSetting setting;
    setting.camera = camera;
    video_ = connectVideo(videos_, setting, StreamMode{StreamMode::Mode_2, 1.0f, 0});
    video_->setStateCallback(&StateLog::callback, &log_);
    video_->setStreamMode(state, StreamMode{StreamMode::Mode_2, 1.0f, 0});
    return video_;
  }
  // The main loop: tasks, then one video manager pass.
  bool loopUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      updateVideoManager(videos_);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }

  VideoManager* videos_ = nullptr;
  IVideo* video_ = nullptr;
  StateLog log_;
};

TEST_F(VideoManagerTest, AReadyCameraGetsItsSessionAtOnceAndItsFramesReachTheScheduler) {
  startSimulator();
  Device* camera = addCamera();
  manager_->addDevice(camera);
  ASSERT_TRUE(pumpUntil([&] { return camera->getState() == DS_Ready; }));
  makeManager();
  IVideo* video = connect(camera, 0);
  ASSERT_TRUE(loopUntil([&] {
    const DecodedVideoFrame* f = video->getCurrentFrame();
    return f && f->width == 320 && f->height == 180;
  }));
  EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_Waiting));
  EXPECT_TRUE(log_.has(VideoStatusEvent::Kind_Connected));
  EXPECT_EQ(video->getConnectionState(nullptr), 0u);
  EXPECT_TRUE(video->isSessionFlagSet());
  FeedStatistics stats;
  EXPECT_TRUE(video->getStreamStatistics(&stats));
  EXPECT_GT(stats.packets, 0u);
}

TEST_F(VideoManagerTest, AConnectingCameraWaitsThenGetsItsSessionWithTheSavedState) {
  // Slow replies keep the camera connecting while the video is made.
  devicesim::Faults slow;
  slow.replyDelayMs = 2000;
  startSimulator(slow);
  Device* camera = addCamera();
  manager_->addDevice(camera);
  makeManager();
  IVideo* video = connect(camera, 0);
  ASSERT_TRUE(loopUntil([&] { return log_.has(VideoStatusEvent::Kind_Waiting); }));
  // Facade calls without a session are harmless.
  EXPECT_EQ(video->getConnectionState(nullptr), 2u);
  EXPECT_EQ(video->getCurrentFrame(), nullptr);
  EXPECT_EQ(video->getSessionId(), 0u);
  EXPECT_FALSE(video->supportsDeviceExport());
  EXPECT_TRUE(video->setTrackCount(2));
  EXPECT_FALSE(video->setTrackCount(5));
  const RegionOfInterest none = video->getRegionOfInterest(0);
  EXPECT_FLOAT_EQ(none.values[2], -1.0f);
  // A saved state given now is applied once the session exists: it asks for replay.
  {
    SessionRecord record;
    std::memset(&record, 0, sizeof record);
    record.position90k = 90000ull * (static_cast<uint64_t>(std::time(nullptr)) - 300);
    record.state = 1;
    record.speed = 100;
    record.valid = 1;
    record.mode.mode = StreamMode::Mode_2;
    record.mode.tweakParam = 1.0f;
    IVideoConnectionState* saved = createVideoConnectionState(utils::defaultHeap());
    io::TaggedArchiver archiver(&saved->stream());
    archiver.writeData(io::fourCC("sess"), &record, sizeof record, io::ADT_Raw);
    ASSERT_TRUE(video->restoreState(*saved));
    destroyVideoConnectionState(saved);
  }
  sim_->setFaults(devicesim::Faults{});
  ASSERT_TRUE(loopUntil([&] { return log_.has(VideoStatusEvent::Kind_SessionAttached); }));
  ASSERT_TRUE(loopUntil([&] {
    const DecodedVideoFrame* f = video->getCurrentFrame();
    return f && f->width == 320;
  }));
  EXPECT_EQ(video->getConnectionState(nullptr), 1u);
  EXPECT_EQ(video->getPlaybackSpeed(), 100);
}

TEST_F(VideoManagerTest, TalkbackSwitchesArePostedAsEvent24) {
  struct FakeChannel final : IVideoTalkbackChannel {
    bool onAudioData(const void*, uint32_t, uint32_t, uint32_t) override { return true; }
  };
  static int opened = 0;
  static int closed = 0;
  TalkbackHooks hooks;
  hooks.open = [](utils::IHeap*, void*, Device*) -> IVideoTalkbackChannel* {
    ++opened;
    return new FakeChannel;
  };
  hooks.close = [](IVideoTalkbackChannel* c) {
    ++closed;
    delete c;
  };
  startSimulator();
  Device* camera = addCamera();
  manager_->addDevice(camera);
  ASSERT_TRUE(pumpUntil([&] { return camera->getState() == DS_Ready; }));
  makeManager(hooks);
  IVideo* video = connect(camera, 0);
  video->setTalkback(true);
  video->setTalkback(true);
  EXPECT_TRUE(video->isTalkbackOpen());
  video->setTalkback(false);
  EXPECT_FALSE(video->isTalkbackOpen());
  ASSERT_TRUE(loopUntil([&] { return std::count(log_.kinds.begin(), log_.kinds.end(), 24u) == 2; }));
  std::vector<uint8_t> switches;
  for (const VideoStatusEvent& e : log_.events) {
    if (e.kind == VideoStatusEvent::Kind_Talkback) switches.push_back(e.get<uint8_t>(0));
  }
  EXPECT_EQ(switches, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 1);
}

}  // namespace
