// A compact playback bar driving one devicesim camera's replay through a single-view controller.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/platform/app_services.h"
#include "app/timeline/d2d_timeline_view.h"
#include "app/video/single_view_playback_controller.h"
#include "app/video/ui_playback_view.h"
#include "app/video/video_session_controller.h"
#include "device_test_site.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/thread.h"
#include "kit/view_manager_harness.h"
#include "timeline/event_tree.h"
#include "timeline/timeline_engine.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/video_manager/speed_codes.h"
#include "video/video_manager/video_manager.h"
#include "video_test_device.h"
#include "xcmplus/video_session_commands.h"

namespace {

using app::UIPlaybackView;
using app::VideoSessionController;
constexpr uint64_t kSecond = 90000;

// Each test here runs against a simulated camera reached over the network protocol, with a real
// device manager, video manager and session. SetUp builds them in dependency order and TearDown
// undoes that order. Only the session exists after SetUp; a test makes the controller and the bar
// itself, which is why loopUntil and TearDown check both for null.
class PlaybackViewDevicesimTest : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    sys::setMainTaskQueue(queue_);
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    // The ports are left at 0 here, and the one the camera is reached through is read back from
    // sim_->device(0) below, so no fixed port number is assumed.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 25;
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    manager_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    const devicesim::DeviceInfo info = sim_->device(0);
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "live");
    std::snprintf(access.password, sizeof access.password, "live");
    video::DeviceDesc desc;
    desc.deviceId.bytes[7] = 1;
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 1;
    camera_ = manager_->createDevice(desc);
    camera_->setPermissions(~0u, ~0u);
    manager_->addDevice(camera_);
    // The device must be ready before a session connects to it. If it never is, the assert leaves
    // SetUp early with videos_ and session_ still null, which TearDown allows for.
    ASSERT_TRUE(pumpUntil([&] { return camera_->getState() == video::DS_Ready; }));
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
    session_ = std::make_unique<VideoSessionController>(&services_);
  }
  // The order matters because these objects hold raw pointers to each other. The bar lets go of
  // the session first, then the controller lets go of the bar and the session, and only then is
  // the session destroyed. The video manager was given manager_, so it goes before the device
  // manager.
  void TearDown() override {
    if (bar_) {
      bar_->removeAllDataProviders();
      bar_->removeFromParent(true);
      bar_.reset();
    }
    if (controller_) {
      controller_->setViewDelegate(nullptr);
      controller_->removeSession(session_.get());
    }
    session_.reset();
    if (videos_) video::destroyVideoManager(videos_);
    if (manager_) video::destroyDeviceManager(manager_);
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
  }
  // The main loop: tasks, the videos, the session, the controller, the bar's frame.
  bool loopUntil(const std::function<bool()>& done, int limit = 4000) {
    // With 5 ms of sleep a pass, the default 4000 passes give at least 20 seconds before the wait
    // fails. The condition is tested after a full pass, so it sees that pass's results.
    for (int i = 0; i < limit; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      video::updateVideoManager(videos_);
      // The 5 given to the session and the controller matches the sleep at the end of the pass;
      // time spent working is not added to it.
      session_->onRunLoopUpdate(5, 0);
      if (controller_) controller_->update(5);
      if (bar_) frame();
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  void frame() {
    const uint32_t pixels[2] = {800, 600};
    harness_.root->updateLayout(false);
    harness_.draw.prepareFrame(0.005f, pixels, 1.0f);
    harness_.root->updateSurfaceCaches(&harness_.draw);
    harness_.draw.beginDisplay(UIRect::none());
    const UIPoint zero{};
    harness_.root->display(&harness_.draw, &zero);
    harness_.draw.endDraw();
    harness_.draw.clear();
  }
  // The result stays 0 when the session writes no time, and the wait after the tap treats 0 as
  // nothing shown yet.
  uint64_t shown() {
    uint64_t t = 0;
    session_->currentTime(&t);
    return t;
  }
  // The whole command log is decoded again on each call and kept in the order received, so back()
  // is the latest speed asked of the camera.
  std::vector<int32_t> speedCommands() {
    std::vector<int32_t> codes;
    for (const devicesim::ReceivedCommand& c : sim_->receivedCommands(0)) {
      // Four bytes are indexed below, so a shorter payload has to be skipped.
      if (c.command != xcmplus::session::CMD_SPEED || c.payload.size() < 4) continue;
      // The protocol's integers are big-endian.
      codes.push_back(static_cast<int32_t>(uint32_t{c.payload[0]} << 24 | uint32_t{c.payload[1]} << 16 |
                                           uint32_t{c.payload[2]} << 8 | c.payload[3]));
    }
    return codes;
  }

  uitest::ViewManagerHarness harness_;
  VideoTestDevice dev_{48, 320, 192};
  video::DeviceManager* manager_ = nullptr;
  video::VideoManager* videos_ = nullptr;
  video::Device* camera_ = nullptr;
  // The session and the bar are given this object's address, so it is declared before them and
  // destroyed after them.
  app::AppServices services_{};
  std::unique_ptr<VideoSessionController> session_;
  std::unique_ptr<app::SingleViewPlaybackController> controller_;
  std::shared_ptr<UIPlaybackView> bar_;
};

TEST_F(PlaybackViewDevicesimTest, TapSeeksTheCameraAndTheLeverSetsItsSpeed) {
  const video::StreamMode mode{video::StreamMode::Mode_2, 1.0f, 0};
  ASSERT_NE(session_->connect({camera_, 1, 0}, 1, &mode, false), nullptr);
  const std::vector<devicesim::RecordedSegment> recording = sim_->recording(0);
  ASSERT_FALSE(recording.empty());
  const uint32_t last = recording.back().end;
  // The range is in whole seconds, three hours in all: two before the recording's end and one
  // after it.
  session_->setTimeRange(session_->addTimeRange(), last - 7200, last + 3600);
  // The tap needs a running video to seek and the recording's slices to be known, so both are
  // awaited.
  ASSERT_TRUE(loopUntil([&] { return session_->isVideoActive() && session_->getSliceTree()->nodeCount() > 0; }));

  controller_ = std::make_unique<app::SingleViewPlaybackController>();
  controller_->addSession(session_.get());
  bar_ = std::make_shared<UIPlaybackView>(&services_, UIPoint{0, 0}, UISize{600, 60}, 2);
  harness_.manager->getContentLayer()->addSubview(bar_);
  controller_->setViewDelegate(bar_.get());
  bar_->setPlaybackController(controller_.get(), false);
  ASSERT_NE(bar_->addDataProvider(session_.get()), nullptr);
  // One frame lays the bar out, so the timeline has its width before times are turned into pixels.
  frame();

  // Ten minutes before the recording's end, on a timeline showing the hour around it.
  const uint64_t target = (uint64_t{last} - 600) * kSecond;
  Timeline::TimelineEngine* engine = bar_->timeline()->timeAxis();
  // Following is switched off so that the moving cursor doesn't scroll the range set on the next
  // line.
  bar_->timeline()->suspendFollowing(-1.0f);
  engine->setRange(target - 1800 * kSecond, target + 1800 * kSecond, true);
  frame();
  const float x = engine->timeToPixel(target, false);
  UIPoint p;
  // Input events are in window coordinates, while x counts from the timeline's own left edge.
  bar_->timeline()->convertToWindow(&p, {x, 30});
  harness_.send(uitest::press(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)));
  harness_.send(uitest::release(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)));
  // Casting to int16_t drops the fraction of a pixel, so the time hit can differ from target.
  // Later checks use the time the timeline really took.
  const uint64_t tapped = engine->cursorTime();
  // The smaller time is taken from the larger because these are unsigned: a negative difference
  // would wrap to a huge number.
  ASSERT_LT(tapped > target ? tapped - target : target - tapped, 10 * kSecond);  // a pixel is 7.6 s
  EXPECT_EQ(bar_->requestedTime(), tapped);
  const auto near = [&] {
    const uint64_t t = shown();
    return t != 0 && (t > tapped ? t - tapped : tapped - t) <= kSecond;
  };
  EXPECT_TRUE(loopUntil(near));

  // The lever forward in fast mode: devicesim plays several seconds a second.
  bar_->setReplaySpeedPosition(true, 0.5f, true);
  const int32_t fast = video::encodeSpeedValue(0.5f);
  // Only the last command is compared, as other speed commands may have come before it.
  ASSERT_TRUE(loopUntil([&] {
    const std::vector<int32_t> codes = speedCommands();
    return !codes.empty() && codes.back() == fast;
  }));
  EXPECT_EQ(controller_->speedCode(), fast);
  // The start is read after the camera has received the fast code, so the slower playback before
  // it isn't measured.
  const uint64_t from = shown();
  const uint64_t started = sys::performanceCounter();
  ASSERT_TRUE(loopUntil([&] { return shown() >= from + 5 * kSecond; }));
  const uint64_t wallMs = sys::counterToMs(sys::performanceCounter() - started);
  EXPECT_LT(wallMs, 5000u);  // faster than real time

  // Slow mode, lever back: the slow code reaches the camera.
  bar_->setReplaySpeedPosition(false, -0.5f, true);
  // Slow mode has its own code table: the expected value comes from speedSliderStep, not from
  // encodeSpeedValue as in fast mode.
  const int32_t slow = video::speedSliderStep(-0.5f);
  EXPECT_TRUE(loopUntil([&] {
    const std::vector<int32_t> codes = speedCommands();
    return !codes.empty() && codes.back() == slow;
  }));
  EXPECT_EQ(controller_->speedCode(), slow);
}

}  // namespace
