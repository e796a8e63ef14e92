/*
 * Runs the real map page over a local tile stack, with a scratch lobby manager that holds a
 * handful of sites. Starting goes through the tile stack, the IO manager, the lobby and motion
 * managers and then the page, each needing what came before. Sites are known to the page by their
 * index in the lobby manager, which is also how the open callout and the hovered pin are
 * remembered. After the view is set on the city, the scene pumps tiles once at length and then
 * again on each run-loop pass. Teardown runs from the page down to the IO manager.
 */
#include "site_map_scene.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/app_services.h"
#include "app/siteselection/mapview/map_view_controller.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/motion_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "gallery_tile_stack.h"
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

// Used twice: to place the page, and to turn a pin's position in the map into scene coordinates
// for the pointer event.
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
    // The loop holds a plain pointer to this item, so it is taken off before anything it pumps is
    // destroyed.
    if (runLoop_) runLoop_->removeItem(this);
    if (page_) {
      // The window goes: the map gives its renderer view back before the renderer ends.
      UIInputEvent gone;
      gone.type = UET_WindowGoingAway;
      page_->getMapView()->onEvent(&gone);
      page_->getMapView()->removeFromParent(true);
      page_.reset();
    }
    // Goes after the page, whose service table points to it. The null checks here cover a start
    // that stopped early.
    if (motion_) sys::destroyMotionManager(motion_);
    if (lobbies_) {
      // The listener is removed first, so that no event reaches a scene that is half torn down.
      lobbies_->removeListener(&SiteMapSceneRoot::onLobbyEvent, this);
      lby::destroyLobbyManager(lobbies_);
    }
    // Stopped after the lobby and motion managers, since both were created on its task queue.
    tiles_.stop();
    if (io_) io::destroyIOManager(io_);
  }

  // Returns false at the first of the tile stack, IO manager or tile source that fails. What was
  // made until then stays in the members for the destructor.
  bool start() {
    if (!tiles_.start("ui_gallery_site_map_")) return false;
    const std::string& folder = tiles_.folder();
    // The scratch lobby lives in the scene's own folder, never in the user's.
    ::setenv("HOME", folder.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    if (!io_) return false;
    if (IUIViewManager* manager = UIViewManager::instance()) setGraphicsContext(manager->getGraphicsContext());
    if (!tiles_.openTiles("galleryclient02")) return false;

    sys::TaskQueueManaged* queue = tiles_.queue();
    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue, io_, nullptr, nullptr);
    lobbies_->addListener(&SiteMapSceneRoot::onLobbyEvent, this);
    motion_ = sys::createMotionManager(utils::defaultHeap(), queue);
    std::vector<uint64_t> indices;
    for (const SceneSite& site : kSites) {
      lobbies_->createLobby(site.name, nullptr);
      // Drains the queue after each creation, so that one site is finished before the next begins.
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    }
    // Sites are matched by name, because the manager's order need not be that of the table and the
    // ids come from the manager. The index i is what the page and the two remembered sites use.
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
    // Lets the locations and colours take effect before the page reads the sites.
    sys::processTasks(queue, sys::UNLIMITED_BUDGET);

    // Services not named below are null.
    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue;
    services_.lobbyManager = lobbies_;
    services_.motionManager = motion_;
    services_.tileDataProvider = tiles_.provider();
    services_.tileRenderer = tiles_.renderer();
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
    // The share of the map's width that fills the view. Its inverse gives the scale: the whole map
    // becomes 1 / 0.0004 = 2500 view widths wide.
    const double span = 0.0004;
    const double w = 1.0 / span;
    const double aspect = 480.0 / 774.0;
    // The rectangle is the whole map measured in view widths, with the view's top left corner at
    // the origin. A point p lands at (p - left edge) * w, so the centre comes out at x = 0.0002 *
    // 2500 = 0.5 and y = 0.5 * 480 / 774, about 0.31, the middle of a view with that aspect.
    const UIMapViewRectF64 city{-(centre.x - span / 2.0) * w, -(centre.y - span * aspect / 2.0) * w,
                                -(centre.x - span / 2.0) * w + w, -(centre.y - span * aspect / 2.0) * w + w};
    page_->getMapView()->setViewRect(&city, false, nullptr);
    page_->getSiteLayer().selectSite(callout_, false);
    if (IUIViewManager* manager = UIViewManager::instance()) runLoop_ = manager->getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
    // Pumping comes before the hover, which reads the pin positions that the map has worked out by
    // then.
    tiles_.pumpFor(2500, page_->getMapView().get());
    hover();
    return true;
  }

  // Passes null while there is no page, so a pass without a map still serves the tile stack.
  uint32_t onRunLoopUpdate(uint32_t, uint64_t) override {
    tiles_.pumpOnce(page_ ? page_->getMapView().get() : nullptr);
    return 0;
  }

 private:
  // Nothing in the scene uses a loaded lobby object, so it is given straight back to its manager.
  // The function is static because it is registered as a plain callback, and the same pair of
  // function and context removes it again.
  static void onLobbyEvent(void*, lby::LobbyManager* manager, const lby::LobbyEvent& event) {
    if (event.kind == lby::LEK_Loaded && event.object) manager->destroyLobby(event.object);
  }
  // Points at one pin, as a pointer resting on it would.
  void hover() {
    app::UIMapSiteLayer& layer = page_->getSiteLayer();
    // A negative result means that the site has no pin of its own to point at, and the scene then
    // simply shows no hover.
    const int64_t pin = layer.findPinOfSite(hovered_);
    if (pin < 0) return;
    const UIPoint at = layer.getPins()[pin].viewPosition;
    UIInputEvent e;
    e.type = UET_PointerHover;
    e.pointer.touchCount = 1;
    // Pin positions are relative to the map, while the event uses the scene's coordinates: a pin
    // at (400, 200) is hovered at (650, 260). The cast drops any fraction.
    e.pointer.touches[0].x = static_cast<int16_t>(at.x + kListWidth);
    e.pointer.touches[0].y = static_cast<int16_t>(at.y + kHeaderHeight);
    page_->getMapView()->onPointerHover(&e);
  }
  // Declared first and so destroyed last, after the members that use its queue, provider and
  // renderer.
  GalleryTileStack tiles_;
  io::IOManager* io_ = nullptr;
  lby::LobbyManager* lobbies_ = nullptr;
  sys::MotionManager* motion_ = nullptr;
  app::AppServices services_;
  std::shared_ptr<app::MapViewController> page_;
  uint64_t callout_ = 0;
  uint64_t hovered_ = 0;
  UIRunLoop* runLoop_ = nullptr;
};

}  // namespace

// The scene is returned even if the start failed; it then holds whatever was built up to that
// point, and its destructor copes with the rest being null.
std::shared_ptr<UIView> makeSiteMapScene() {
  auto root = std::make_shared<SiteMapSceneRoot>();
  if (!root->start()) std::fprintf(stderr, "ui-gallery: the site map scene's tile proxy did not start\n");
  return root;
}
