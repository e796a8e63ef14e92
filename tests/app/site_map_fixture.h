/*
 * Gives map tests a complete page without a window or an outside network. SetUp builds the parts
 * from the bottom up, namely task queues, tile proxy, graphics device, tile provider, renderer and
 * lobby manager, and collects them in the services the page receives. A test then adds sites,
 * calls makePage and sends pointer and key events straight to the map, while settle moves the
 * animations on. TearDown takes the page and views down before the services they use. The gesture
 * helpers share one running time, so later events never carry an earlier time.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/platform/app_services.h"
#include "app/siteselection/mapview/map_view_controller.h"
#include "fakes/fake_tile_proxy.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/io/io_manager.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/map/tile_renderer.h"
#include "foundation/net/trusted_certificates.h"
#include "foundation/platform/motion_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "map_view_fixture.h"
#include "scratch_home.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "kit/recording_draw_context.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/mapview_rhi.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace sitemaptest {

// The site map page over a real lobby manager on a scratch home and a tile provider against the
// fake tile proxy on loopback, with the UI kit's view manager (content 1024 x 600, so the map is
// 774 x 480), a manual clock for the animations and a recording draw context.
class SiteMapFixture : public ScratchHome {
 protected:
  void SetUp() override {
    ScratchHome::SetUp();
    // A fatal assertion leaves just the function it stands in, so a failed base SetUp has to be
    // asked for here; otherwise the steps below would run without the scratch folder.
    if (HasFatalFailure()) return;
    sys::setMainTaskQueue(queue_);
    timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
    ASSERT_TRUE(proxy_.start());
    ASSERT_TRUE(proxy_.certificate()->writePem((root_ / "proxy.pem").string()));
    // The proxy's certificate is made the trusted file before the provider exists, so that it
    // already applies to the provider's first request.
    net::setTrustedCertificateFile((root_ / "proxy.pem").c_str());
    device_ = rhi::createDevice(utils::defaultHeap(), {});
    const std::string cache = (root_ / "tiles.cache").string();
    // Copies each byte into one UTF-16 unit, which is right for an ASCII path. The result is a
    // member, like proxyURL_, because the description holds a pointer to its characters and the
    // provider outlives this function.
    cachePath_.assign(cache.begin(), cache.end());
    proxyURL_ = proxy_.baseURL();
    map::TileDataProviderDesc desc;
    desc.languageTag = "en-US";
    desc.cachePath = cachePath_.c_str();
    desc.diskTileCount = 64;
    desc.diskTileBytes = 65536;
    desc.device = device_;
    desc.connectivity = nullptr;
    desc.timedQueue = timed_;
    desc.proxyURL = proxyURL_.c_str();
    desc.clientId = "sitemaptest0001";
    // The provider's logos are decoded through the process-wide graphics context.
    graphics_.textContext = &text_;
    setGraphicsContext(&graphics_);
    provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc);
    renderer_ = map::createTileRenderer(utils::defaultHeap(), {device_, provider_.get()});
    ASSERT_NE(renderer_, nullptr);
    // The provider's first answer; until then a map covers itself and takes no input.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // TPS_Reachable is the state before the first answer, so the loop waits for any other one.
    // Both calls are needed in each round: one runs what was posted to the main queue, the other
    // moves the provider on. After ten seconds the loop gives up and the assertion below reports
    // it.
    while (provider_->getStatus() == map::TPS_Reachable && std::chrono::steady_clock::now() < end) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      provider_->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(provider_->getStatus(), map::TPS_Reachable);
    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, nullptr);
    // Function and context together identify the listener, and TearDown must pass the same pair to
    // remove it.
    lobbies_->addListener(&SiteMapFixture::onLobbyEvent, this);
    motion_ = sys::createMotionManager(utils::defaultHeap(), queue_);

    // Services that are not set below stay null, so a page that comes to need another one must get
    // it here.
    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.lobbyManager = lobbies_;
    services_.motionManager = motion_;
    services_.tileDataProvider = provider_.get();
    services_.tileRenderer = renderer_;

    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    views_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    views_.contentLayer->addSubview(views_.modalLayer);
    // Ties the view manager's run loop to the manual clock, so it moves in the same frames as the
    // animations and never in real time.
    clock_.addTicker([this](uint32_t elapsed, uint64_t time) { views_.runLoop.tick(elapsed, time); });
  }

  // The order matters. Animations and page go first because they refer to views and services, and
  // drain then runs tasks already posted while the managers still exist. The renderer was created
  // from the provider and the device, so it is destroyed before both, and the provider before the
  // device.
  void TearDown() override {
    UIAnimation::manager()->cancelAll();
    page_.reset();
    views_.dismissAllModals();
    views_.modalRequests.clear();
    views_.modalLayer->removeAllSubviews(true);
    views_.contentLayer->removeAllSubviews(true);
    drain();
    if (motion_) sys::destroyMotionManager(motion_);
    if (lobbies_) {
      lobbies_->removeListener(&SiteMapFixture::onLobbyEvent, this);
      lby::destroyLobbyManager(lobbies_);
    }
    if (renderer_) map::destroyTileRenderer(renderer_);
    provider_.reset();
    if (device_) rhi::destroyDevice(device_);
    if (timed_) sys::destroyTaskQueueTimed(timed_);
    // These settings are process-wide and two of them point to this fixture's objects; left in
    // place they would dangle in the next test.
    sys::setMainTaskQueue(nullptr);
    net::setTrustedCertificateFile(nullptr);
    setGraphicsContext(nullptr);
    ScratchHome::TearDown();
  }

  // A new site arrives opened with its event; the map only needs its record.
  static void onLobbyEvent(void*, lby::LobbyManager* manager, const lby::LobbyEvent& event) {
    if (event.kind == lby::LEK_Loaded && event.object) manager->destroyLobby(event.object);
  }

  // A site with its location (DBL_MAX for none); its lobby index.
  uint64_t addSite(const char16_t* name, double latitude, double longitude) {
    const int before = lobbies_->getLobbyCount();
    EXPECT_GE(lobbies_->createLobby(name, nullptr), 0);
    // Lets the events of the new site run, which also releases its opened lobby object, before the
    // count is read.
    drain();
    EXPECT_EQ(lobbies_->getLobbyCount(), before + 1);
    for (int i = 0; i < lobbies_->getLobbyCount(); ++i) {
      // The site is found by its name instead of being taken as the last one. With two equal names
      // the first would be moved and returned, so names must differ within a test.
      if (std::u16string(lobbies_->getLobbyInfo(i).label) != name) continue;
      lobbies_->setLobbyLocation(lobbies_->getLobbyInfo(i).siteId, latitude, longitude);
      drain();
      return static_cast<uint64_t>(i);
    }
    ADD_FAILURE() << "site not listed";
    return 0;
  }

  // The page, its view loaded and shown, the map laid out.
  app::MapViewController& makePage() {
    page_ = std::make_shared<app::MapViewController>(&services_);
    std::shared_ptr<UIView> view;
    page_->getView(&view);
    page_->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
    // There is no window to lay the map out, so it is forced here. It comes last because the map
    // exists once the view is loaded.
    map().updateLayout(true);
    return *page_;
  }
  // This and the helpers that use the map or its layer dereference page_, so makePage has to come
  // first.
  UIMapView& map() { return *page_->getMapView(); }
  app::UIMapSiteLayer& layer() { return page_->getSiteLayer(); }

  // Shows the world square from a to b (normalized map coordinates) across the map's width.
  void showMapRect(double left, double top, double width) {
    // The rectangle places the whole world in units of the map's size. With left 0.5, top 0.25 and
    // width 0.25, w is 4 and the world runs from -2 to 2 across and from -1 to 3 down, so the
    // map's own 0 to 1 shows 0.5 to 0.75 of the world's width. The width must not be zero.
    const double w = 1.0 / width;
    const UIMapViewRectF64 rect{-left * w, -top * w, -left * w + w, -top * w + w};
    map().setViewRect(&rect, false, nullptr);
  }
  // Lays the layer out again as the map does after a tile update, at the given tile zoom.
  void relayout(int64_t zoom) {
    const UIRect& viewport = map().getViewport();
    layer().update(&map(), &map().getVisibleRect(), &viewport, zoom);
  }
  UIPoint viewOf(uint64_t lobbyIndex) {
    // A negative result means that the site has no pin. It is reported as a failure, and the zero
    // point returned keeps the test from indexing the pins with it.
    const int64_t pin = layer().findPinOfSite(lobbyIndex);
    EXPECT_GE(pin, 0);
    return pin >= 0 ? layer().getPins()[pin].viewPosition : UIPoint{};
  }
  // The extra frame makes up for the cast, which cuts off fractions: 1.2 / 0.02 is about 60, and a
  // float quotient just below that would give 59.
  void settle(float seconds = 1.2f) { clock_.advanceFrames(static_cast<int>(seconds / 0.02f) + 1, 0.02f); }

  static UIInputEvent pointer(uint32_t type, UIPoint p, uint32_t phase, uint64_t time) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_None;
    UITouchPoint& t = e.pointer.touches[0];
    t.id = 1;
    t.phase = phase;
    // Coordinates lose their fraction and must fit 16 bits, so a point such as 100.7 arrives as
    // 100.
    t.x = static_cast<int16_t>(p.x);
    t.y = static_cast<int16_t>(p.y);
    t.tapCount = 1;
    t.time = time;
    // The times are unsigned, so an early time is held at 0 instead of wrapping round to a huge
    // value.
    t.previousTime = time > 160000 ? time - 160000 : 0;
    return e;
  }
  // Does not move the time on, while moveTo and release do. A tap is therefore a press at time_
  // and a release 160000 later.
  void press(UIPoint p) {
    const UIInputEvent e = pointer(UET_PointerDown, p, 1, time_);
    map().onPointerDown(&e);
  }
  void moveTo(UIPoint p) {
    // The step equals the distance to previousTime in pointer, so each drag names the time of the
    // event before it as its previous one.
    time_ += 160000;
    const UIInputEvent e = pointer(UET_PointerDrag, p, 2, time_);
    map().onPointerDrag(&e);
  }
  void release(UIPoint p) {
    time_ += 160000;
    const UIInputEvent e = pointer(UET_PointerUp, p, 3, time_);
    map().onPointerUp(&e);
  }
  void tap(UIPoint p) {
    press(p);
    release(p);
  }
  bool key(uint32_t code) {
    UIInputEvent e;
    e.type = UET_KeyDown;
    e.key.keyCode = code;
    return map().onKeyDown(&e);
  }

  sys::TaskQueueTimed* timed_ = nullptr;
  fakes::FakeTileProxy proxy_;
  rhi::Device* device_ = nullptr;
  std::u16string cachePath_;
  std::string proxyURL_;
  std::unique_ptr<map::TileDataProvider> provider_;
  map::TileRenderer* renderer_ = nullptr;
  lby::LobbyManager* lobbies_ = nullptr;
  sys::MotionManager* motion_ = nullptr;
  app::AppServices services_;
  uitest::FakeTextContext text_;
  maptest::PngGraphicsContext graphics_;
  uitest::FakeViewManager views_;
  uitest::ManualClock clock_{UIAnimation::manager()};
  uitest::RecordingDrawContext ctx_{&text_, &graphics_};
  std::shared_ptr<app::MapViewController> page_;
  // Starts far above 160000, so the first press already has a real previous time, 999840000.
  uint64_t time_ = 1000000000;
};

}  // namespace sitemaptest
