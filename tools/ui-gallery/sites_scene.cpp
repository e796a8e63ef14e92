#include "sites_scene.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/app_services.h"
#include "app/siteselection/mapview/map_site_layer.h"
#include "app/siteselection/mapview/map_view_controller.h"
#include "app/siteselection/mapview/site_selection_map_view_controller.h"
#include "app/siteselection/site_selection_view_controller.h"
#include "app/user_settings.h"
#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"
#include "gallery_lobby_manager.h"
#include "gallery_tile_stack.h"
#include "gallery_view_manager.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/map/mappinlabel.h"
#include "ui/mapview_rhi.h"
#include "video/lobby/lobby_info.h"

namespace {

using app::MapViewController;

struct SceneSite {
  const char16_t* label;
  int32_t deviceCount;
  int32_t colorIndex;
  double latitude;
  double longitude;
};

// Around one city, so that the map groups some of them.
constexpr SceneSite SITES[] = {
    {u"Harbour gate", 12, -1, 53.545, 9.966},     {u"North depot", 4, -1, 53.601, 10.012},
    {u"Airport cargo", 31, 3, 53.632, 9.988},     {u"Main station", 18, -1, 53.553, 10.006},
    {u"City hall", 7, -1, 53.550, 9.992},         {u"Warehouse 2", 3, -1, 53.511, 9.951},
    {u"Warehouse 11", 5, -1, 53.512, 9.953},      {u"Container terminal", 44, 5, 53.530, 9.920},
    {u"Elbe tunnel", 9, -1, 53.544, 9.967},       {u"Fish market", 2, -1, 53.545, 9.951},
    {u"Parking west", 6, -1, 53.560, 9.880},      {u"Parking east", 6, -1, 53.560, 10.080},
    {u"Stadium", 25, 1, 53.587, 9.898},           {u"Trade fair", 16, -1, 53.562, 9.982},
    {u"University", 11, -1, 53.567, 9.984},       {u"Zoo entrance", 8, -1, 53.594, 9.940},
    {u"alpha office", 1, -1, 53.571, 10.030},     {u"Bridge control", 3, 6, 53.539, 10.001},
    {u"Ring road", 0, -1, 1000.0, 1000.0},
};
constexpr const char16_t* CLOUD_SITE = u"Remote kiosk";

// The scene's sites, in memory.
void fillSites(GalleryLobbyManager& lobbies) {
  uint8_t id = 1;
  for (const SceneSite& s : SITES) {
    lby::LobbyInfo& info = lobbies.sites.emplace_back();
    info.setLabel(s.label);
    info.siteId.bytes[0] = id;
    info.siteId.bytes[15] = static_cast<uint8_t>(id * 37);
    ++id;
    info.type = lby::LOBBY_TYPE_DEVICES;
    info.deviceCount = s.deviceCount;
    info.colorIndex = s.colorIndex;
    info.latitude = s.latitude;
    info.longitude = s.longitude;
  }
  lby::LobbyInfo& cloud = lobbies.sites.emplace_back();
  cloud.setLabel(CLOUD_SITE);
  cloud.siteId.bytes[0] = 0xC0;
  cloud.type = lby::LOBBY_TYPE_CLOUD;
  cloud.flags = lby::LOBBY_FLAG_NOT_PERSISTENT;
  cloud.status = 1;
  cloud.deviceCount = 2;
}

// Owns what the screen works with: the lobby, the tile provider over the fake proxy and the
// screen itself; pumps the tiles on every run-loop pass.
class SitesSceneRoot : public UIView, public IUIRunLoopItem {
 public:
  // Dark, as the window and the start screen's background picture are.
  SitesSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}) { setBackgroundColor(UIColor{0.08f, 0.1f, 0.16f, 1.0f}); }
  ~SitesSceneRoot() override {
    if (runLoop_) runLoop_->removeItem(this);
    if (screen_) {
      MapViewController* map = screen_->mapPage()->map();
      const std::shared_ptr<UIMapView>& mapView = map->getMapView();
      // The window goes: the map gives its renderer view back before the renderer ends.
      UIInputEvent gone;
      gone.type = UET_WindowGoingAway;
      mapView->onEvent(&gone);
      // The gallery has taken every view out of its parent, level by level; the callout is the
      // map's own until the map lets go of its layers.
      const std::shared_ptr<UIMapPinLabel>& callout = map->getSiteLayer().getCallout();
      if (callout && !callout->getParentView()) mapView->addSubview(callout);
      // The screen's views go before the lobby they listen to.
      screenView_->removeFromParent(true);
      sortSubviews(true, false, false);
      screen_.reset();
      screenView_.reset();
    }
    settings_.reset();
    UIAnimation::manager()->cancelAll();
    tiles_.stop();
    setGraphicsContext(nullptr);
    if (graphics_) graphics_->setIOManager(nullptr);
    if (io_) io::destroyIOManager(io_);
    for (const auto& [variable, value] : savedEnvironment_) {
      if (value) {
        ::setenv(variable, value->c_str(), 1);
      } else {
        ::unsetenv(variable);
      }
    }
  }

  bool start(GalleryViewManager& manager, uint32_t page) {
    if (!tiles_.start("ui_gallery_sites_")) return false;
    const std::string& folder = tiles_.folder();
    // Pictures (the background, the logos, the map's attribution) are decoded through the
    // process-wide graphics context, which finds the data folder through an IO manager; its
    // user folders are made in the scene's folder, never in the user's.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(variable);
      savedEnvironment_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
      ::setenv(variable, folder.c_str(), 1);
    }
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    if (!io_) return false;
    graphics_ = manager.getGraphicsContext();
    graphics_->setIOManager(io_);
    setGraphicsContext(graphics_);
    if (!tiles_.openTiles("galleryclient02")) return false;

    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.mainTaskQueue = tiles_.queue();
    services_.timedTaskQueue = tiles_.timedQueue();
    fillSites(lobbies_);
    services_.lobbyManager = &lobbies_;
    services_.tileDataProvider = tiles_.provider();
    services_.tileRenderer = tiles_.renderer();
    settings_ = std::make_unique<UserSettings>((folder + "/user.settings").c_str());
    screen_ = std::make_shared<app::SiteSelectionViewController>(&services_, settings_.get());
    screen_->getView(&screenView_);
    addSubview(screenView_);
    screen_->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
    settle();
    if (page == app::SiteSelectionViewController::kMapPage) {
      screen_->pageToggles().select(page, true);
      settle();
    }
    runLoop_ = manager.getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
    tiles_.pumpFor(2500, nullptr);
    return true;
  }

  uint32_t onRunLoopUpdate(uint32_t, uint64_t) override {
    tiles_.pumpOnce(nullptr);
    return 0;
  }

 private:
  // Page changes and tile placements run to their end.
  static void settle() {
    for (int i = 0; i < 30; ++i) UIAnimation::manager()->advance(0.1f);
  }
  GalleryTileStack tiles_;
  std::vector<std::pair<const char*, std::optional<std::string>>> savedEnvironment_;
  io::IOManager* io_ = nullptr;
  UIGraphicsContext* graphics_ = nullptr;
  GalleryLobbyManager lobbies_;
  app::AppServices services_;
  std::unique_ptr<UserSettings> settings_;
  std::shared_ptr<app::SiteSelectionViewController> screen_;
  std::shared_ptr<UIView> screenView_;
  UIRunLoop* runLoop_ = nullptr;
};

std::shared_ptr<UIView> makeScene(GalleryViewManager& manager, uint32_t page) {
  auto root = std::make_shared<SitesSceneRoot>();
  manager.setRootView(root);
  if (!root->start(manager, page)) std::fprintf(stderr, "ui-gallery: the sites scene's tile proxy did not start\n");
  return root;
}

}  // namespace

std::shared_ptr<UIView> makeSitesScene(GalleryViewManager& manager) {
  return makeScene(manager, app::SiteSelectionViewController::kGridPage);
}

std::shared_ptr<UIView> makeSitesMapScene(GalleryViewManager& manager) {
  return makeScene(manager, app::SiteSelectionViewController::kMapPage);
}
