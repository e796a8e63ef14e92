// The session controller against devicesim's camera through the video facade: its recording
// list fills the trees, its replay pictures arrive as thumbnails on the main thread, cropped to
// an event's region, and deliveries queued for a gone controller are dropped.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/platform/app_services.h"
#include "app/video/video_session_controller.h"
#include "device_test_site.h"
#include "foundation/platform/thread.h"
#include "timeline/event_tree.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/thumbnail/thumbnail_fetcher.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"
#include "video_test_device.h"

namespace {

using app::VideoSessionController;
constexpr uint64_t SECOND = 90000;

struct Thumbnail {
  uint64_t time;
  uint32_t format, width, height;
  uint64_t tag;
  void* sender;
  std::thread::id thread;
  std::vector<uint8_t> pixels;
  uint32_t stride;
};

class SessionControllerDevicesimTest : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    sys::setMainTaskQueue(queue_);
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 25;
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    o.motionEvents = true;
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
    desc.expectedCapabilities = 4;   // serves its own replay pictures
    camera_ = manager_->createDevice(desc);
    camera_->setPermissions(~0u, ~0u);
    manager_->addDevice(camera_);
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
  void TearDown() override {
    // The owner callbacks capture the test's locals; the session tells its disconnection on the way out.
    if (session_) {
      session_->sessionEventCallback_ = {};
      session_->firstRecordingInfoCallback_ = {};
    }
    session_.reset();
    if (videos_) video::destroyVideoManager(videos_);
    if (manager_) video::destroyDeviceManager(manager_);
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
  }
  // The main loop: tasks, the videos, the session's frame.
  bool loopUntil(const std::function<bool()>& done, int limit = 4000) {
    for (int i = 0; i < limit; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      video::updateVideoManager(videos_);
      if (session_) session_->onRunLoopUpdate(5, 0);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  void connectInReplay() {
    const video::StreamMode mode{video::StreamMode::Mode_2, 1.0f, 0};
    ASSERT_NE(session_->connect({camera_, 1, 0}, 1, &mode, false), nullptr);
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr) - 946684800);
    const int32_t range = session_->addTimeRange();
    session_->setTimeRange(range, now - 7200, now + 3600);
  }
  // The recording information asked the camera for its live recording messages.
  bool followsLive() const {
    for (const devicesim::ReceivedCommand& c : sim_->receivedCommands(0)) {
      if (c.command == 0x09010c30 && c.payload == std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) {
        return true;
      }
    }
    return false;
  }
  static void collect(const video::ThumbnailData* d, uint32_t count, void* sender) {
    EXPECT_EQ(count, 1u);
    Thumbnail t{d->time, d->pixelFormat, d->width, d->height, d->userWord, sender, std::this_thread::get_id(), {}, d->stride};
    if (d->pixels) t.pixels.assign(d->pixels, d->pixels + size_t{d->stride} * d->height);
    thumbnails_.push_back(t);
  }

  VideoTestDevice dev_{48, 320, 192};
  video::DeviceManager* manager_ = nullptr;
  video::VideoManager* videos_ = nullptr;
  video::Device* camera_ = nullptr;
  app::AppServices services_{};
  std::unique_ptr<VideoSessionController> session_;
  static std::vector<Thumbnail> thumbnails_;
};
std::vector<Thumbnail> SessionControllerDevicesimTest::thumbnails_;

// Every leaf's interval, as often as the tree holds it.
std::multiset<std::pair<uint64_t, uint64_t>> leaves(const Timeline::EventTree& tree) {
  std::multiset<std::pair<uint64_t, uint64_t>> out;
  for (const Timeline::EventNode* n = tree.first(); n; n = n->next()) out.insert({n->start, n->endTime()});
  return out;
}

uint64_t eventStart(const devicesim::MotionEvent& m) { return (uint64_t{m.start} * 1000 + m.milliseconds) * 90; }

const Timeline::EventNode* leafStartingAt(const Timeline::EventTree& tree, uint64_t start) {
  const Timeline::EventNode* n = tree.first();
  while (n && n->start != start) n = n->next();
  return n;
}

// The list's segments go to the slice tree once each; the detail list's tracks (the recording's
// own and the motion events) to the event tree.
TEST_F(SessionControllerDevicesimTest, TheRecordingListFillsTheTrees) {
  std::vector<uint64_t> first;
  std::vector<uint32_t> events;
  session_->firstRecordingInfoCallback_ = [&](VideoSessionController*, uint64_t t) { first.push_back(t); };
  session_->sessionEventCallback_ = [&](VideoSessionController*, uint32_t e, video::IVideo*, const app::CameraKey&) {
    events.push_back(e);
  };
  connectInReplay();
  video::IVideo* video = session_->video();
  EXPECT_EQ(events, (std::vector<uint32_t>{VideoSessionController::Event_Disconnected, VideoSessionController::Event_Connected}));
  // The same source again: nothing happens.
  EXPECT_EQ(session_->connect({camera_, 1, 0}, 1, nullptr, false), video);
  EXPECT_EQ(events.size(), 2u);
  const std::vector<devicesim::MotionEvent> motion = sim_->motionEvents(0);
  ASSERT_GE(motion.size(), 6u);
  const Timeline::EventTree& slices = *session_->getSliceTree();
  const Timeline::EventTree& eventTree = *session_->getEventTree();
  // Both lists and their details are in once the provider asks to follow the recording live.
  ASSERT_TRUE(loopUntil([&] { return session_->isVideoActive() && followsLive(); }));
  ASSERT_TRUE(loopUntil([] { return true; }));
  const std::vector<devicesim::RecordedSegment> recording = sim_->recording(0);
  ASSERT_EQ(recording.size(), 2u);
  // The ended segment once, the gap empty; the running one listed again as it grows, never the
  // same interval twice.
  const auto stored = leaves(slices);
  EXPECT_EQ(stored.count({recording[0].start * SECOND, recording[0].end * SECOND}), 1u);
  for (const auto& leaf : stored) {
    EXPECT_EQ(stored.count(leaf), 1u) << leaf.first << " " << leaf.second;
    EXPECT_TRUE(leaf == std::make_pair(recording[0].start * SECOND, recording[0].end * SECOND) ||
                (leaf.first == recording[1].start * SECOND && leaf.second <= recording[1].end * SECOND))
        << leaf.first << " " << leaf.second;
  }
  // Each motion event once, with its milliseconds and the bar's box; nothing in the gap.
  const auto eventLeaves = leaves(eventTree);
  for (const devicesim::MotionEvent& m : motion) {
    EXPECT_EQ(eventLeaves.count({eventStart(m), uint64_t{m.end} * SECOND}), 1u) << m.start;
  }
  EXPECT_EQ(leafStartingAt(eventTree, eventStart(motion[0]))->userValue(), uint64_t{motion[0].box} | 2ull << 56);
  for (const auto& leaf : eventLeaves) {
    EXPECT_FALSE(leaf.second > recording[0].end * SECOND && leaf.first < recording[1].start * SECOND)
        << leaf.first << " " << leaf.second;
  }
  EXPECT_EQ(first, (std::vector<uint64_t>{recording[0].end * SECOND}));
  // Forced: disconnected and connected again, the first list reported once more.
  EXPECT_NE(session_->connect({camera_, 1, 0}, 1, nullptr, true), nullptr);
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(session_->getSliceTree()->nodeCount(), 0);
}

TEST_F(SessionControllerDevicesimTest, ThumbnailsArriveOnTheMainThreadCroppedToTheEvent) {
  thumbnails_.clear();
  connectInReplay();
  const uint64_t motionStart = eventStart(sim_->motionEvents(0).front());
  const Timeline::EventNode* event = nullptr;
  ASSERT_TRUE(loopUntil([&] {
    event = leafStartingAt(*session_->getEventTree(), motionStart);
    return session_->isVideoActive() && event;
  }));
  int senders[5];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(session_->registerThumbnailCallback(collect, &senders[i]), i);
  EXPECT_EQ(session_->registerThumbnailCallback(collect, &senders[4]), -1);
  const uint64_t tag = event->userValue();
  session_->requestThumbnail(0, event->start, 48, false, nullptr);
  session_->requestThumbnail(1, event->start, 48, true, &tag);
  EXPECT_TRUE(thumbnails_.empty());   // fetched, not answered at once
  ASSERT_TRUE(loopUntil([&] { return thumbnails_.size() >= 2; }));
  const std::thread::id mainThread = std::this_thread::get_id();
  const Thumbnail* whole = nullptr;
  const Thumbnail* cropped = nullptr;
  for (const Thumbnail& t : thumbnails_) {
    EXPECT_EQ(t.thread, mainThread);
    EXPECT_EQ(t.format, video::PF_BGRA8);
    EXPECT_EQ(t.height, 48u);
    (t.sender == &senders[0] ? whole : cropped) = &t;
  }
  ASSERT_TRUE(whole && cropped);
  EXPECT_EQ(whole->tag, 0u);
  EXPECT_EQ(cropped->tag, tag);
  EXPECT_NEAR(whole->width, 48 * 16 / 9, 2);
  // The bar's region is narrow and tall: the picture is narrower than high, and the bar (bright,
  // orange in the replay pictures) fills its middle column.
  EXPECT_LT(cropped->width, cropped->height);
  const uint8_t* centre = cropped->pixels.data() + size_t{cropped->height / 2} * cropped->stride + (cropped->width / 2) * 4;
  EXPECT_GT(centre[2], 200);   // red
  EXPECT_LT(centre[0], 140);   // blue
}

TEST_F(SessionControllerDevicesimTest, DeliveriesForADisconnectedOrDestroyedControllerAreDropped) {
  thumbnails_.clear();
  connectInReplay();
  ASSERT_TRUE(loopUntil([&] { return session_->isVideoActive(); }));
  int sender = 0;
  ASSERT_EQ(session_->registerThumbnailCallback(collect, &sender), 0);
  const uint64_t at = session_->getSliceTree()->first()->start + 60 * SECOND;
  // Answered, queued, then the controller reconnects before the main thread runs the task.
  session_->requestThumbnail(0, at, 40, false, nullptr);
  const uint64_t before = sim_->httpStats(0).requests;
  for (int i = 0; i < 400 && sys::taskMemoryInUse(queue_) == 0; ++i) sys::sleepMs(5);
  for (int i = 0; i < 400 && sim_->httpStats(0).requests == before; ++i) sys::sleepMs(5);
  sys::sleepMs(200);
  session_->disconnect();
  ASSERT_TRUE(loopUntil([] { return true; }));
  EXPECT_TRUE(thumbnails_.empty());
  // Held back by the device, in flight while the controller goes.
  devicesim::Faults slow;
  slow.replyDelayMs = 400;
  sim_->setFaults(slow);
  connectInReplay();
  ASSERT_TRUE(loopUntil([&] { return session_->isVideoActive(); }));
  // The listener keeps its slot across the reconnection.
  session_->requestThumbnail(0, at, 40, false, nullptr);
  session_->requestThumbnail(0, at + SECOND, 40, false, nullptr);
  sys::sleepMs(100);
  session_.reset();
  ASSERT_TRUE(loopUntil([] { return false; }, 120) == false);
  EXPECT_TRUE(thumbnails_.empty());
}

}  // namespace
