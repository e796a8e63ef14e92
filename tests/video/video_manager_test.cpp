#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "devicesim/vca_scene.h"
#include "injected_audio.h"
#include "video/vca/vca_shape_list.h"
#include "xcmplus/xcm_protocol.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"
#include "video/video_manager/video_manager_impl.h"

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
  void makeManager(audio::IAudioManager* audio = nullptr) {
    VideoManagerDesc desc;
    desc.heap = utils::defaultHeap();
    desc.texturePool = dev_.pool;
    desc.device = dev_.device;
    desc.deviceManager = manager_;
    desc.decoderFlags = 1;
    desc.audioManager = audio;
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
  bool loopUntil(const std::function<bool()>& done, int passes = 4000) {
    for (int i = 0; i < passes; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      updateVideoManager(videos_);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }

  // A device of the simulator (index), or of an address where nothing listens (index -1), logging on with
  // the password; a camera that names the managing device when one is given.
  Device* addSiteDevice(int index, const char* password, uint8_t id, Device* managing) {
    NetworkAccess access;
    access.init();
    access.localIPv4 = 0x7f000001;
    access.localHttpPort = 9;
    DeviceDesc desc;
    if (index >= 0) {
      const devicesim::DeviceInfo info = sim_->device(static_cast<size_t>(index));
      access.localIPv4 = ipv4Of(info.address);
      access.localHttpPort = info.protocolPort;
      std::memcpy(desc.expectedMac, info.mac, 6);
      desc.expectedType = info.recorder ? 4 : 1;
    }
    std::snprintf(access.user, sizeof access.user, "live");
    std::snprintf(access.password, sizeof access.password, "%s", password);
    desc.deviceId.bytes[7] = id;
    desc.networkAccess = &access;
    desc.line = 1;
    if (managing) {
      desc.managementInfo.type = DeviceManagementInfo::MST_Kyvo;
      desc.managementInfo.cameraNumber = 1;
      desc.managementInfo.manager = managing;
    }
    Device* device = manager_->createDevice(desc);
    device->setPermissions(~0u, ~0u);
    manager_->addDevice(device);
    return device;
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
  // The stream's first picture can come out before the main thread has read the connect reply:
  // both are awaited.
  ASSERT_TRUE(loopUntil([&] {
    const DecodedVideoFrame* f = video->getCurrentFrame();
    return f && f->width == 320 && f->height == 180 && log_.has(VideoStatusEvent::Kind_Connected);
  }));
  EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_Waiting));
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
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    // Five minutes ago in 90 kHz ticks since 2000-01-01, as the device counts.
    record.position90k = 90000ull * (static_cast<uint64_t>(std::time(nullptr)) - 946684800 - 300);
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

// A video on the waiting list hears 7 after 1 only while the camera and its managing device, when it
// has one, both refuse the logon.
TEST_F(VideoManagerTest, AWaitingVideoHearsTheRefusedLogonOfCameraAndRecorder) {
  startSimulator({}, false, true);
  Device* refusingRecorder = addSiteDevice(1, "wrong", 1, nullptr);
  Device* unreachable = addSiteDevice(-1, "live", 2, nullptr);
  const struct {
    const char* name;
    bool cameraRefuses;   // else the camera cannot be reached
    Device* managing;
    std::vector<uint32_t> kinds;
  } cases[] = {
      {"no managing device", true, nullptr, {VideoStatusEvent::Kind_Waiting, VideoStatusEvent::Kind_LoginRefused}},
      {"a refusing recorder", true, refusingRecorder,
       {VideoStatusEvent::Kind_Waiting, VideoStatusEvent::Kind_LoginRefused}},
      {"an unreachable recorder", true, unreachable, {VideoStatusEvent::Kind_Waiting}},
      {"an unreachable camera behind a refusing recorder", false, refusingRecorder, {VideoStatusEvent::Kind_Waiting}},
  };
  uint8_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device* camera = c.cameraRefuses ? addSiteDevice(0, "wrong", id++, c.managing)
                                     : addSiteDevice(-1, "live", id++, c.managing);
    const uint32_t cameraState = c.cameraRefuses ? DS_AccessDenied : DS_Disconnected;
    ASSERT_TRUE(pumpUntil([&] {
      return camera->getState() == cameraState && refusingRecorder->getState() == DS_AccessDenied &&
             unreachable->getState() == DS_Disconnected;
    }));
    makeManager();
    connect(camera, 0);
    ASSERT_TRUE(loopUntil([&] { return log_.has(VideoStatusEvent::Kind_Waiting); }));
    loopUntil([] { return false; }, 20);
    EXPECT_EQ(log_.kinds, c.kinds);
    EXPECT_EQ(videos_->sessionCount(), 0u);
    disconnectVideo(video_);
    video_ = nullptr;
    destroyVideoManager(videos_);
    videos_ = nullptr;
    log_ = StateLog{};
  }
}

// A camera that cannot be reached itself (route 2) but whose recorder is ready streams through the
// recorder at once, without waiting.
TEST_F(VideoManagerTest, ACameraBehindAReadyRecorderGetsItsSessionAtOnce) {
  startSimulator({}, false, true);
  Device* recorder = addSiteDevice(1, "live", 1, nullptr);
  Device* camera = addSiteDevice(-1, "live", 2, recorder);
  ASSERT_TRUE(pumpUntil([&] { return recorder->getState() == DS_Ready && camera->getState() == DS_Disconnected; }));
  ASSERT_EQ(camera->getConnectionRoute(nullptr), 2u);
  makeManager();
  connect(camera, 0);
  EXPECT_EQ(videos_->sessionCount(), 1u);
  ASSERT_TRUE(loopUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_Waiting));
  EXPECT_GE(sim_->commandCount(1, xcmplus::protocol::CMD_VIDEO_CONNECT), 1u);
  EXPECT_EQ(sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT), 0u);
}

// A pane that closes its video when the camera refuses the stream does it from the video's own state
// callback, that is inside the session's dispatch of that event.
TEST_F(VideoManagerTest, AVideoClosedFromItsOwnStateCallbackGoes) {
  startSimulator();
  Device* camera = addCamera();
  manager_->addDevice(camera);
  ASSERT_TRUE(pumpUntil([&] { return camera->getState() == DS_Ready; }));
  camera->setPermissions(~1u, ~1u);   // no live right: the stream ends with event 6
  makeManager();
  struct Closer {
    IVideo** video;
    bool closed = false;
    static void callback(void* context, IVideo* video, const VideoStatusEvent& e) {
      auto* self = static_cast<Closer*>(context);
      if (e.kind != VideoStatusEvent::Kind_AccessDenied) return;
      disconnectVideo(video);
      *self->video = nullptr;
      self->closed = true;
    }
  } closer{&video_};
  StreamSetting setting;
  setting.camera = camera;
  video_ = connectVideo(videos_, setting, StreamMode{StreamMode::Mode_2, 1.0f, 0});
  video_->setStateCallback(&Closer::callback, &closer);
  video_->setStreamMode(0, StreamMode{StreamMode::Mode_2, 1.0f, 0});
  ASSERT_TRUE(loopUntil([&] { return closer.closed; }));
  EXPECT_EQ(videos_->sessionCount(), 0u);
  // The loop goes on without it.
  loopUntil([] { return false; }, 20);
}

// The video opens the camera's talkback channel on the audio manager's microphone: the
// injected recorder's tone reaches devicesim's receiver, and each switch is posted as event 24.
TEST_F(VideoManagerTest, TalkbackThroughTheVideoSendsTheMicrophoneToTheCamera) {
  InjectedRecorder recorder;
  InjectedAudioManager audio(&recorder);
  startSimulator();
  Device* camera = addCamera();
  manager_->addDevice(camera);
  ASSERT_TRUE(pumpUntil([&] { return camera->getState() == DS_Ready; }));
  makeManager(&audio);
  IVideo* video = connect(camera, 0);
  video->setTalkback(true);
  video->setTalkback(true);
  ASSERT_TRUE(video->isTalkbackOpen());
  EXPECT_EQ(audio.created, 1);
  ASSERT_TRUE(loopUntil([&] { return recorder.running(); }));
  std::vector<uint8_t> block(640);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i & 1 ? 0x80 : 0x00);
  // The camera has to answer the channel's connect before a packet can go out.
  ASSERT_TRUE(loopUntil([&] {
    if (sim_->talkback(0).packets > 0) return true;
    recorder.deliver(block);
    return false;
  }));
  EXPECT_EQ(sim_->talkback(0).badPackets, 0u);
  video->setTalkback(false);
  EXPECT_FALSE(video->isTalkbackOpen());
  EXPECT_EQ(audio.destroyed, 1);
  EXPECT_EQ(recorder.stops.load(), 1);
  ASSERT_TRUE(loopUntil([&] { return std::count(log_.kinds.begin(), log_.kinds.end(), 24u) == 2; }));
  std::vector<uint8_t> switches;
  for (const VideoStatusEvent& e : log_.events) {
    if (e.kind == VideoStatusEvent::Kind_Talkback) switches.push_back(e.get<uint8_t>(0));
  }
  EXPECT_EQ(switches, (std::vector<uint8_t>{1, 0}));
}

// Without an audio manager, or without a microphone, talkback stays closed and nothing is posted.
TEST_F(VideoManagerTest, TalkbackStaysClosedWithoutMicrophone) {
  InjectedAudioManager silent(nullptr);
  startSimulator();
  Device* camera = addCamera();
  manager_->addDevice(camera);
  ASSERT_TRUE(pumpUntil([&] { return camera->getState() == DS_Ready; }));
  for (audio::IAudioManager* audio : {static_cast<audio::IAudioManager*>(nullptr),
                                      static_cast<audio::IAudioManager*>(&silent)}) {
    makeManager(audio);
    IVideo* video = connect(camera, 0);
    video->setTalkback(true);
    EXPECT_FALSE(video->isTalkbackOpen());
    ASSERT_TRUE(loopUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
    EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_Talkback));
    disconnectVideo(video_);
    video_ = nullptr;
    destroyVideoManager(videos_);
    videos_ = nullptr;
    log_ = StateLog{};
  }
  EXPECT_EQ(silent.created, 1);
}

// The scene devicesim's analytics sees in one frame of its 25-frame loop, as the list holds it.
bool showsScene(const VcaShapeList& list) {
  if (list.width != 320 || list.height != 180 || list.objectCount == 0) return false;
  for (uint32_t index = 0; index < 25; ++index) {
    for (uint64_t ms : {uint64_t{0}, uint64_t{5000}}) {
      const devicesim::VcaSceneFrame scene = devicesim::VcaScene::frame(320, 180, index, 25, ms);
      if (scene.objects.size() != list.objectCount) continue;
      bool same = true;
      for (uint32_t i = 0; i < list.objectCount && same; ++i) {
        const devicesim::VcaSceneObject& e = scene.objects[i];
        const VcaObject& o = list.objects[i];
        const auto near = [](float a, float b) { return std::fabs(a - b) < 1e-5f; };
        same = o.id == e.id && near(o.x0, e.x / 320.0f) && near(o.y0, e.y / 180.0f) &&
               near(o.x1, (e.x + int32_t(e.width)) / 320.0f) && near(o.y1, (e.y + int32_t(e.height)) / 180.0f) &&
               o.pointCount == e.outline.size();
      }
      if (same) return true;
    }
  }
  return false;
}

// A camera that streams analytics metadata gives its objects through the video with no wiring by
// the application.
TEST_F(VideoManagerTest, AnalyticsOfACameraReachTheVideo) {
  startSimulator({}, true);
  Device* camera = addCamera();
  manager_->addDevice(camera);
  ASSERT_TRUE(pumpUntil([&] { return camera->getState() == DS_Ready; }));
  makeManager();
  IVideo* video = connect(camera, 0);
  uint32_t shown = 0, lastFrame = 0;
  ASSERT_TRUE(loopUntil([&] {
    const VcaShapeList* list = video->takeVcaFrame();
    if (list && list->objectCount > 0 && list->frameNumber != lastFrame) {
      lastFrame = list->frameNumber;
      EXPECT_TRUE(showsScene(*list)) << "frame " << list->frameNumber;
      ++shown;
    }
    return shown >= 5;
  }));
}

// A forensic search through the video, asked before the session is connected, runs once it is
// and reports devicesim's visitor intervals with the progress reaching 1.
TEST_F(VideoManagerTest, ForensicSearchThroughTheVideo) {
  struct Seen {
    std::vector<ForensicSearchEventReport> reports;
    size_t results = 0;
  } seen;
  startSimulator();
  Device* camera = addCamera();
  manager_->addDevice(camera);
  ASSERT_TRUE(pumpUntil([&] { return camera->getState() == DS_Ready; }));
  makeManager();
  IVideo* video = connect(camera, 0);
  video->setVcaResultCallback(
      [](void* context, const ForensicSearchEventReport& r) {
        auto* s = static_cast<Seen*>(context);
        s->reports.push_back(r);
        s->results += r.resultCount;
      },
      &seen);
  const uint32_t start = 1800000003;
  ASSERT_TRUE(video->startVcaSearch(start + 400, start, "person"));
  EXPECT_EQ(video->getVcaResultCount(), 1u);
  ASSERT_TRUE(loopUntil([&] { return video->getVcaResultCount() == 0; }));
  ASSERT_FALSE(seen.reports.empty());
  EXPECT_EQ(seen.reports.front().type, ForensicSearchEventReport::TYPE_ACCEPTED);
  EXPECT_EQ(seen.reports.back().type, ForensicSearchEventReport::TYPE_LAST_RESULTS);
  EXPECT_FLOAT_EQ(seen.reports.back().progress, 1.0f);
  // A stay of the visitor in every 10 seconds: 1800000003..004, then 40 more up to ..403.
  EXPECT_EQ(seen.results, 41u);
  // A search that is stopped leaves nothing running.
  ASSERT_TRUE(video->startVcaSearch(start, start + 100, ""));
  video->stopVcaSearch();
  EXPECT_EQ(video->getVcaResultCount(), 0u);
}

}  // namespace
