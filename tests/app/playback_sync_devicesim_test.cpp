// Two devicesim cameras replayed in step by the multi-view controller across the recording's gap.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <vector>

#include "app/platform/app_services.h"
#include "app/video/multi_view_playback_controller.h"
#include "app/video/video_session_controller.h"
#include "device_test_site.h"
#include "foundation/platform/thread.h"
#include "timeline/event_tree.h"
#include "video/decode/decoded_video_frame.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"
#include "video_test_device.h"

namespace {

using app::MultiViewPlaybackController;
using app::VideoSessionController;
// Ticks per second of the playback times; recording bounds come in whole seconds and are
// multiplied by it.
constexpr uint64_t SECOND = 90000;

// Builds the whole chain for two simulated cameras: simulator, device manager, video manager, and
// the services that the session controllers take. The tests then turn the main loop themselves
// through pass(), since nothing here runs it in the background.
class PlaybackSyncDevicesimTest : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    sys::setMainTaskQueue(queue_);
    devicesim::SimulatorOptions o;
    o.cameras = 2;
    // Port 0 lets the system pick a free one; the port actually used is read back from the device
    // info below.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 25;
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    manager_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    for (size_t i = 0; i < 2; ++i) {
      const devicesim::DeviceInfo info = sim_->device(i);
      video::NetworkAccess access;
      access.init();
      access.localIPv4 = ipv4Of(info.address);
      access.localHttpPort = info.protocolPort;
      std::snprintf(access.user, sizeof access.user, "live");
      std::snprintf(access.password, sizeof access.password, "live");
      video::DeviceDesc desc;
      // Gives the cameras the distinct ids 1 and 2.
      desc.deviceId.bytes[7] = static_cast<uint8_t>(i + 1);
      // access lives only for this turn of the loop, so the description must not be used after it.
      desc.networkAccess = &access;
      std::memcpy(desc.expectedMac, info.mac, 6);
      desc.line = 1;
      desc.expectedType = 1;
      cameras_[i] = manager_->createDevice(desc);
      cameras_[i]->setPermissions(~0u, ~0u);
      manager_->addDevice(cameras_[i]);
    }
    // The video manager is set up only once both cameras are connected and ready.
    ASSERT_TRUE(pumpUntil([&] { return cameras_[0]->getState() == video::DS_Ready && cameras_[1]->getState() == video::DS_Ready; }));
    video::VideoManagerDesc vd;
    vd.heap = utils::defaultHeap();
    vd.texturePool = dev_.pool;
    vd.device = dev_.device;
    vd.deviceManager = manager_;
    vd.decoderFlags = 1;
    videos_ = video::createVideoManager(vd);
    services_.heap = utils::defaultHeap();
    services_.mainTaskQueue = queue_;
    services_.videoManager = videos_;
    services_.deviceManager = manager_;
  }
  void TearDown() override {
    // Users go before what they use: sessions, then the video manager, then the device manager.
    // The null checks matter because gtest also calls TearDown after an assertion has ended SetUp
    // early.
    for (auto& s : sessions_) s.reset();
    if (videos_) video::destroyVideoManager(videos_);
    if (manager_) video::destroyDeviceManager(manager_);
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
  }
  // One pass of the main loop: tasks, videos, sessions, the controller.
  void pass(MultiViewPlaybackController& multi) {
    // The controller comes last so that it judges the sessions by their state of this same pass.
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    video::updateVideoManager(videos_);
    for (auto& s : sessions_) s->onRunLoopUpdate(20, 0);
    multi.update(20);
  }

  VideoTestDevice dev_{48, 320, 192};
  video::DeviceManager* manager_ = nullptr;
  video::VideoManager* videos_ = nullptr;
  video::Device* cameras_[2] = {};
  app::AppServices services_{};
  std::unique_ptr<VideoSessionController> sessions_[2];
};

TEST_F(PlaybackSyncDevicesimTest, BothCamerasJumpTheGapTogether) {
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr) - 946684800);
  for (int i = 0; i < 2; ++i) {
    sessions_[i] = std::make_unique<VideoSessionController>(&services_);
    const video::StreamMode mode{video::StreamMode::Mode_2, 1.0f, 0};
    ASSERT_NE(sessions_[i]->connect({cameras_[i], 1, 0}, 1, &mode, false), nullptr);
    // Two hours back to one hour ahead; the range has to take in the gap that the test plays
    // across.
    sessions_[i]->setTimeRange(sessions_[i]->addTimeRange(), now - 7200, now + 3600);
  }
  MultiViewPlaybackController multi;
  // An active video is not enough: the slice tree must have nodes, as the recorded slices are what
  // tell the controller where a gap lies.
  auto ready = [&] {
    for (auto& s : sessions_) {
      if (!s->isVideoActive() || s->getSliceTree()->nodeCount() == 0) return false;
    }
    return true;
  };
  // Up to 4000 passes with 5 ms of sleep, at least 20 s before giving up. The controller has no
  // sessions yet.
  for (int i = 0; i < 4000 && !ready(); ++i) {
    pass(multi);
    sys::sleepMs(5);
  }
  ASSERT_TRUE(ready());
  const std::vector<devicesim::RecordedSegment> recording = sim_->recording(0);
  // The gap lies between the first two segments, so there must be two.
  ASSERT_GE(recording.size(), 2u);
  // Widened before multiplying: in 32 bits the product would overflow from 47722 s on.
  const uint64_t gapStart = uint64_t{recording[0].end} * SECOND;
  const uint64_t gapEnd = uint64_t{recording[1].start} * SECOND;
  // Three seconds before the gap, so both cameras have to play up to it first.
  multi.startAt(nullptr, gapStart - 3 * SECOND);
  for (auto& s : sessions_) multi.addSession(s.get());
  EXPECT_EQ(multi.syncedSessionCount(), 2u);
  EXPECT_FALSE(multi.hasMaster());
  bool jumped = false, bothNear = false;
  for (int i = 0; i < 2000 && !bothNear; ++i) {
    pass(multi);
    uint64_t t = 0;
    multi.currentTime(&t);
    // Stays set once the common time has reached the far side of the gap.
    if (t >= gapEnd) jumped = true;
    if (jumped && multi.runState() == MultiViewPlaybackController::Run_Running &&
        multi.entryState(sessions_[0].get()) == MultiViewPlaybackController::Entry_Playing &&
        multi.entryState(sessions_[1].get()) == MultiViewPlaybackController::Entry_Playing) {
      // Each shown frame within the playing window (1.5 s at normal speed) of the common time.
      bool near = true;
      for (auto& s : sessions_) {
        uint64_t shown = 0;
        s->currentTime(&shown);
        // The larger minus the smaller, as unsigned times would wrap the other way round.
        const uint64_t d = shown > t ? shown - t : t - shown;
        // 1.5 * 90000 = 135000 ticks. The bound on gapEnd also rejects a picture from before the
        // gap that is still on screen.
        near &= shown >= gapEnd && d <= 135000;
      }
      // Both cameras have to meet the condition in the same pass; near starts afresh each time.
      bothNear = near;
    }
    // Matches the 20 ms that pass() reports, so playback runs at roughly real speed.
    sys::sleepMs(20);
  }
  EXPECT_TRUE(jumped);
  EXPECT_TRUE(bothNear);
  for (auto& s : sessions_) multi.removeSession(s.get());
}

}  // namespace
