// The event visualizer over a session controller replaying devicesim's camera: the cards of a
// frame drawn through Cairo ask the session for thumbnails, which come back from the device's
// replay pictures and are drawn on the cards of a later frame.
#include "build_paths.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "app/platform/app_services.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "app/timeline/d2d_timeline_renderer.h"
#include "app/timeline/thumbnail_cache.h"
#include "app/timeline/timeline_report.h"
#include "app/timeline/ui_timeline_event_visualizer.h"
#include "app/video/video_session_controller.h"
#include "device_test_site.h"
#include "kit/fake_graphics_context.h"
#include "surface_fixture.h"
#include "timeline/batching_timeline_canvas.h"
#include "timeline/event_node.h"
#include "timeline/event_tree.h"
#include "timeline/timeline_engine.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/video_manager/video_manager.h"
#include "video_test_device.h"

namespace {

constexpr uint64_t SECOND = 90000;

class VisualizerDevicesimTest : public DeviceTestSite {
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
    desc.expectedCapabilities = 4;  // serves its own replay pictures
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
    session_ = std::make_unique<app::VideoSessionController>(&services_);
  }
  void TearDown() override {
    session_.reset();
    if (videos_) video::destroyVideoManager(videos_);
    if (manager_) video::destroyDeviceManager(manager_);
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
  }
  // The main loop: tasks, the videos, the session's frame, then the body's frame.
  bool loopUntil(const std::function<bool()>& done, int limit = 4000) {
    for (int i = 0; i < limit; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      video::updateVideoManager(videos_);
      session_->onRunLoopUpdate(5, 0);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  // Replays the camera's last two hours and gives its first recorded event once the replay runs.
  const Timeline::EventNode* replayFirstEvent() {
    const video::StreamMode mode{video::StreamMode::Mode_2, 1.0f, 0};
    EXPECT_NE(session_->connect({camera_, 1, 0}, 1, &mode, false), nullptr);
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr) - 946684800);
    const int32_t range = session_->addTimeRange();
    session_->setTimeRange(range, now - 7200, now + 3600);
    if (!loopUntil([&] { return session_->isVideoActive() && session_->getEventTree()->nodeCount() > 2; })) return nullptr;
    return session_->getEventTree()->first()->next();
  }

  VideoTestDevice dev_{48, 320, 192};
  video::DeviceManager* manager_ = nullptr;
  video::VideoManager* videos_ = nullptr;
  video::Device* camera_ = nullptr;
  app::AppServices services_{};
  std::unique_ptr<app::VideoSessionController> session_;
};

// An 800 x 200 timeline drawn through Cairo by the real renderer, a minute either side of start,
// with the event visualizer of one session's events.
struct DrawnTimeline {
  DrawnTimeline(UITextContextImpl* text, uint64_t start)
      : graphics(makeGraphics(text)),
        scoped{graphics.get()},
        engine(start, 60),
        renderer(text, graphics.get()),
        batching(&renderer),
        visualizer(std::make_unique<app::UITimelineEventVisualizer>()) {}
  ~DrawnTimeline() {
    visualizer->removeAllProviders();
    visualizer.reset();
    batching.discard();
  }
  bool show(app::VideoSessionController* session, uint64_t start) {
    renderer.setDrawContext(surface.context_);
    renderer.setFontSize(12.0f);
    engine.setRenderer(&renderer);
    engine.setCanvas(&batching);
    engine.setSize(800, 200);
    engine.setFollowCursor(false);
    EXPECT_EQ(engine.setRange(start - 60 * SECOND, start + 60 * SECOND, true), 1u);
    visualizer->attach(&engine, 1);
    return visualizer->addProvider(session) != nullptr;
  }
  void frame() {
    app::TimelineReport report;
    visualizer->update(16.0f, report);
    surface.start(800, 200, 1.0f, graphics.get());
    engine.update(1.6f, true);
  }

  std::shared_ptr<UIGraphicsContextImpl> makeGraphics(UITextContextImpl* text) {
    surface.context_ = UIDrawContextImpl::create(utils::defaultHeap(), text);
    surface.start(800, 200, 1.0f);
    return UIGraphicsContextImpl::create(&surface.render_, text);
  }

  SurfaceFixture surface;
  std::shared_ptr<UIGraphicsContextImpl> graphics;
  uitest::ScopedGraphicsContext scoped;
  Timeline::TimelineEngine engine;
  app::D2DTimelineRenderer renderer;
  Timeline::BatchingTimelineCanvas batching;
  std::unique_ptr<app::UITimelineEventVisualizer> visualizer;
};

// Pixels of the replay pictures' bright orange bar in the view's lower part (the card strip).
int orangePixels(const SurfaceFixture& surface, int fromY) {
  int n = 0;
  for (int y = fromY; y < surface.height(); ++y) {
    for (int x = 0; x < surface.width(); ++x) {
      const uint32_t p = surface.pixel(x, y);
      const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      n += r > 200 && g > 80 && g < 220 && b < 140;
    }
  }
  return n;
}

TEST_F(VisualizerDevicesimTest, ThumbnailsOfTheRecordingAppearOnTheCards) {
  const Timeline::EventNode* event = replayFirstEvent();
  ASSERT_NE(event, nullptr);
  UITextContextImpl* text = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
  ASSERT_NE(text, nullptr);
  {
    DrawnTimeline timeline(text, event->start);
    ASSERT_TRUE(timeline.show(session_.get(), event->start));
    timeline.frame();
    float stripTop = -1;
    for (float y = 0; y < 200 && stripTop < 0; y += 1) {
      if (timeline.visualizer->isOverStrip(y)) stripTop = y;
    }
    ASSERT_GT(stripTop, 0.0f);
    EXPECT_EQ(orangePixels(timeline.surface, static_cast<int>(stripTop)), 0);
    ASSERT_TRUE(loopUntil([&] { return timeline.renderer.bitmapRefs() > 0; })) << "no thumbnail arrived";
    timeline.frame();
    const std::string png = testing::TempDir() + "/timeline_devicesim_cards.png";
    EXPECT_EQ(cairo_surface_write_to_png(timeline.surface.render_.getSurface(), png.c_str()), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(orangePixels(timeline.surface, static_cast<int>(stripTop)), 20) << png;
  }
  UITextContextImpl::destroy(text);
}

// Replay pictures the device refuses: each card asks once, not on every frame that shows it.
TEST_F(VisualizerDevicesimTest, RefusedThumbnailsAreAskedForOncePerCard) {
  devicesim::Faults refused;
  refused.replayStatus = 403;
  sim_->setFaults(refused);
  const Timeline::EventNode* event = replayFirstEvent();
  ASSERT_NE(event, nullptr);
  // The device's HTTP requests, all of them for replay pictures (the first 256 are recorded).
  const auto replayRequests = [&] {
    const devicesim::HttpStats stats = sim_->httpStats(0);
    EXPECT_TRUE(std::all_of(stats.targets.begin(), stats.targets.end(),
                            [](const std::string& t) { return t.rfind("/replay.jpg?", 0) == 0; }));
    return stats.requests;
  };
  // Each ask is challenged first and then made again with the credentials, which the device
  // refuses: the asks are the requests with credentials.
  const auto asks = [&] {
    const devicesim::HttpStats stats = sim_->httpStats(0);
    return static_cast<uint64_t>(std::count(stats.authorizations.begin(), stats.authorizations.end(), "Digest"));
  };

  UITextContextImpl* text = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
  ASSERT_NE(text, nullptr);
  {
    DrawnTimeline timeline(text, event->start);
    ASSERT_TRUE(timeline.show(session_.get(), event->start));
    // The cards' first requests are refused; a second of frames later the cards are still
    // shown (the view stays), and another second of frames asks nothing more.
    loopUntil([&] { timeline.frame(); return false; }, 200);
    const auto first = replayRequests();
    EXPECT_GT(first, 0u);
    EXPECT_GT(asks(), 0u);
    EXPECT_LE(asks(), uint64_t{timeline.visualizer->thumbnailCache().entriesInUse()});
    loopUntil([&] { timeline.frame(); return false; }, 200);
    EXPECT_EQ(replayRequests(), first);
    EXPECT_EQ(timeline.renderer.bitmapRefs(), 0);
  }
  UITextContextImpl::destroy(text);
}

}  // namespace
