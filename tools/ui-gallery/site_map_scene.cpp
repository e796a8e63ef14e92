#include "site_map_scene.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/mapview_rhi.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace {

constexpr float kListWidth = 250.0f;
constexpr float kHeaderHeight = 60.0f;

struct SceneSite {
  const char16_t* name;
  double latitude;
  double longitude;
  int32_t colorIndex;
};

// Around a harbour city; Dock A and Dock B stand close enough to share a badge.
constexpr SceneSite kSites[] = {
    {u"Harbour gate", 53.5450, 9.9660, -1}, {u"Dock A", 53.5300, 9.9350, 2},
    {u"Dock B", 53.5302, 9.9365, 4},        {u"Rail yard", 53.5600, 10.0250, 5},
    {u"Depot north", 53.5800, 9.9800, -1},  {u"Warehouse 7", 53.5250, 10.0100, 6},
};

class SiteMapSceneRoot : public UIView, public IUIRunLoopItem {
 public:
  SiteMapSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}) {}
  ~SiteMapSceneRoot() override {
    if (runLoop_) runLoop_->removeItem(this);
    if (page_) {
      // The window goes: the map gives its renderer view back before the renderer ends.
      UIInputEvent gone;
      gone.type = UET_WindowGoingAway;
      page_->getMapView()->onEvent(&gone);
      page_->getMapView()->removeFromParent(true);
      page_.reset();
    }
    if (motion_) sys::destroyMotionManager(motion_);
    if (lobbies_) {
      lobbies_->removeListener(&SiteMapSceneRoot::onLobbyEvent, this);
      lby::destroyLobbyManager(lobbies_);
    }
    if (renderer_) map::destroyTileRenderer(renderer_);
    provider_.reset();
    if (device_) rhi::destroyDevice(device_);
    if (timed_) sys::destroyTaskQueueTimed(timed_);
    sys::setMainTaskQueue(nullptr);
    if (queue_) sys::destroyTaskQueueManaged(queue_);
    net::setTrustedCertificateFile(nullptr);
    if (io_) io::destroyIOManager(io_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool start() {
    char pattern[] = "/tmp/ui_gallery_site_map_XXXXXX";
    if (!mkdtemp(pattern)) return false;
    folder_ = pattern;
    // The scratch lobby lives in the scene's own folder, never in the user's.
    ::setenv("HOME", folder_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
    if (!proxy_.start() || !proxy_.certificate()->writePem(folder_ + "/proxy.pem")) return false;
    net::setTrustedCertificateFile((folder_ + "/proxy.pem").c_str());
    const std::string cache = folder_ + "/tiles.cache";
    cachePath_.assign(cache.begin(), cache.end());
    proxyURL_ = proxy_.baseURL();
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, utils::defaultHeap());
    sys::setMainTaskQueue(queue_);
    timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
    device_ = rhi::createDevice(utils::defaultHeap(), {});
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    if (!io_) return false;
    map::TileDataProviderDesc desc;
    desc.languageTag = "en-US";
    desc.cachePath = cachePath_.c_str();
    desc.device = device_;
    desc.connectivity = nullptr;
    desc.timedQueue = timed_;
    desc.proxyURL = proxyURL_.c_str();
    desc.clientId = "galleryclient02";
    if (IUIViewManager* manager = UIViewManager::instance()) setGraphicsContext(manager->getGraphicsContext());
    provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc);
    renderer_ = map::createTileRenderer(utils::defaultHeap(), {device_, provider_.get()});
    if (!renderer_) return false;
    pumpFor(1500, [&] { return provider_->getStatus() != map::TPS_Reachable; });

    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, nullptr);
    lobbies_->addListener(&SiteMapSceneRoot::onLobbyEvent, this);
    motion_ = sys::createMotionManager(utils::defaultHeap(), queue_);
    std::vector<uint64_t> indices;
    for (const SceneSite& site : kSites) {
      lobbies_->createLobby(site.name, nullptr);
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    }
    for (int i = 0; i < lobbies_->getLobbyCount(); ++i) {
      const lby::LobbyInfo& info = lobbies_->getLobbyInfo(i);
      for (const SceneSite& site : kSites) {
        if (std::u16string(info.label) != site.name) continue;
        lobbies_->setLobbyLocation(info.siteId, site.latitude, site.longitude);
        lobbies_->setLobbyColorIndex(info.siteId, site.colorIndex);
        if (std::u16string(site.name) == u"Harbour gate") {
          lobbies_->setLobbyDeviceCount(info.siteId, 12);
          callout_ = static_cast<uint64_t>(i);
        }
        if (std::u16string(site.name) == u"Rail yard") hovered_ = static_cast<uint64_t>(i);
      }
      indices.push_back(static_cast<uint64_t>(i));
    }
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);

    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.lobbyManager = lobbies_;
    services_.motionManager = motion_;
    services_.tileDataProvider = provider_.get();
    services_.tileRenderer = renderer_;
    page_ = std::make_shared<app::MapViewController>(&services_);
    std::shared_ptr<UIView> view;
    page_->getView(&view);
    view->setPosition({kListWidth, kHeaderHeight});
    addSubview(view);
    page_->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
    updateLayout(true);
    page_->setSites(indices);
    // Close in on the city so that only the two docks share a badge.
    const UIMapViewPoint centre = app::MapViewController::geoToMapPoint(53.5500, 9.9800, 0);
    const double span = 0.0004;
    const double w = 1.0 / span;
    const double aspect = 480.0 / 774.0;
    const UIMapViewRectF64 city{-(centre.x - span / 2.0) * w, -(centre.y - span * aspect / 2.0) * w,
                                -(centre.x - span / 2.0) * w + w, -(centre.y - span * aspect / 2.0) * w + w};
    page_->getMapView()->setViewRect(&city, false, nullptr);
    page_->getSiteLayer().selectSite(callout_, false);
    if (IUIViewManager* manager = UIViewManager::instance()) runLoop_ = manager->getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
    pumpFor(2500, [] { return false; });
    hover();
    return true;
  }

  uint32_t onRunLoopUpdate(uint32_t, uint64_t) override {
    pumpOnce();
    return 0;
  }

 private:
  static void onLobbyEvent(void*, lby::LobbyManager* manager, const lby::LobbyEvent& event) {
    if (event.kind == lby::LEK_Loaded && event.object) manager->destroyLobby(event.object);
  }
  // Points at one pin, as a pointer resting on it would.
  void hover() {
    app::UIMapSiteLayer& layer = page_->getSiteLayer();
    const int64_t pin = layer.findPinOfSite(hovered_);
    if (pin < 0) return;
    const UIPoint at = layer.getPins()[pin].viewPosition;
    UIInputEvent e;
    e.type = UET_PointerHover;
    e.pointer.touchCount = 1;
    e.pointer.touches[0].x = static_cast<int16_t>(at.x + kListWidth);
    e.pointer.touches[0].y = static_cast<int16_t>(at.y + kHeaderHeight);
    page_->getMapView()->onPointerHover(&e);
  }
  void pumpOnce() {
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    provider_->update();
    if (page_) page_->getMapView()->updateTiles(false);
    map::TileRendererUpdate(renderer_);
  }
  template <typename Done>
  void pumpFor(int ms, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
      pumpOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  fakes::FakeTileProxy proxy_;
  std::string folder_;
  std::u16string cachePath_;
  std::string proxyURL_;
  sys::TaskQueueManaged* queue_ = nullptr;
  sys::TaskQueueTimed* timed_ = nullptr;
  rhi::Device* device_ = nullptr;
  io::IOManager* io_ = nullptr;
  std::unique_ptr<map::TileDataProvider> provider_;
  map::TileRenderer* renderer_ = nullptr;
  lby::LobbyManager* lobbies_ = nullptr;
  sys::MotionManager* motion_ = nullptr;
  app::AppServices services_;
  std::shared_ptr<app::MapViewController> page_;
  uint64_t callout_ = 0;
  uint64_t hovered_ = 0;
  UIRunLoop* runLoop_ = nullptr;
};

}  // namespace

std::shared_ptr<UIView> makeSiteMapScene() {
  auto root = std::make_shared<SiteMapSceneRoot>();
  if (!root->start()) std::fprintf(stderr, "ui-gallery: the site map scene's tile proxy did not start\n");
  return root;
}
