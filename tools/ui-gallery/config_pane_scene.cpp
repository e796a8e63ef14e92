/*
 * Shows two configuration panes side by side and brings them to their pages with the same
 * controller calls that navigation uses. The root view supplies the services behind them: a task
 * queue, a discovery manager, the map's tiles and a device item tied to a fake camera.
 * makeConfigPaneScene fills the left pane with a typed address, then scrolls the right one to its
 * map. After that the root stays registered with the run loop and pumps the tiles. Teardown order
 * matters, because the panes, the map and the discovery manager hold on to services that the root
 * destroys.
 */
#include "config_pane_scene.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/devicetree/configuration/config_device_properties_controller.h"
#include "app/devicetree/configuration/config_device_selection_controller.h"
#include "app/devicetree/configuration/config_navigation_controller.h"
#include "app/devicetree/configuration/config_start_controller_devices.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/i_config_result_delegate.h"
#include "app/fake_pin_devices.h"
#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "app/platform/app_services.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "gallery_tile_stack.h"
#include "gallery_view_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/mapview_rhi.h"
#include "ui/scrollview.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "xcmplus/system.h"

namespace {

// The pages change nothing in this scene.
class SceneResults : public IConfigResultDelegate {
 public:
  void addDevice(const cfg::DeviceConfigRecord&, uint32_t) override {}
  void updateDevice(tree::DeviceData*, const cfg::DeviceConfigRecord&) override {}
  tree::GroupData* addGroup(const char16_t*) override { return nullptr; }
  void removeItem(tree::Data*) override {}
  void clearSelection() override {}
  bool canAddSubgroup(tree::Data*) override { return true; }
};

// The camera on the device page: connected, its place and heading gathered, with the rights to
// read and change them.
class LocatedCamera : public pintest::FakeDevice {
 public:
  LocatedCamera() : FakeDevice(1) {
    placeAt(52.37585, 4.89715);
    orient(2, 0.9f);
    details_.installationA = 2;
    details_.installationB = 2;
    details_.installationC = 2;
    name_ = u"Entrance";
  }
  // True when nothing is asked beyond bits 8 and 20. For example 0x100 leaves 0 and is granted,
  // while 0x101 leaves 1 and is refused; asking for no bits is granted too.
  bool hasPermissions(uint32_t bits) const override { return (bits & ~0x100100u) == 0; }
};

// The left pane adds a camera by address; the right one shows a site camera's page scrolled to
// its location section, whose map draws the tiles of the offline tile stack with the camera's pin.
class ConfigPaneSceneRoot : public UIView, public IUIRunLoopItem {
 public:
  ConfigPaneSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}) {
    setBackgroundColor(UIStyle::WHITE);
    // Created first, because both the services and the discovery manager are given this queue.
    queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD,
                                        utils::defaultHeap());
    // Services that are not assigned below stay null, including the two for the tiles when these
    // fail to start.
    std::memset(&services, 0, sizeof services);
    services.heap = utils::defaultHeap();
    services.mainTaskQueue = queue;
    // The selection page scans when it appears: loopback only, where nothing answers.
    xcmplus::System::setScanTargets({"127.0.0.1"}, 9);
    // The scan settings belong to the System class and not to an object, so they are in place
    // before the discovery manager is created.
    xcmplus::System::setScanWindow(100);
    discovery = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue);
    services.deviceDiscoveryManager = discovery;
    entry.init();
    lby::copyText(entry.name, lby::LOBBY_LABEL_UNITS, u"Entrance");
    const uint8_t ip[4] = {192, 168, 0, 12};
    std::memcpy(entry.localIpv4, ip, 4);
    entry.localHttpPort = 80;
    entry.localHttpsPort = 443;
    std::snprintf(entry.externalHost, sizeof entry.externalHost, "%s", "entrance.example.org");
    entry.externalHttpsPort = 8443;
    std::snprintf(entry.user, sizeof entry.user, "%s", "service");
    std::snprintf(entry.password, sizeof entry.password, "%s", "service");
    entry.useHttps = 1;
    // The entry is complete by now, since the item is constructed from it.
    item = std::make_unique<tree::DeviceData>(nullptr, entry);
    // The item points at the camera member. Members are destroyed in reverse order of declaration,
    // so the camera, declared earlier, outlives the item.
    item->device = &camera;
    item->deviceId = *camera.getId();
    // Tiles: the proxy on loopback, the rhi device and the renderer.
    if (tiles.start("ui_gallery_config_") && openTiles()) {
      services.tileRenderer = tiles.renderer();
      services.tileDataProvider = tiles.provider();
    } else {
      std::fprintf(stderr, "ui-gallery: the configuration scene's tile proxy did not start\n");
    }
  }
  // Leaving the run loop comes first, so that no update reaches a root that is half taken down.
  // Views and controllers go before the tiles and services they use, and the discovery manager
  // goes before the queue it was created with.
  ~ConfigPaneSceneRoot() override {
    if (runLoop) runLoop->removeItem(this);
    // The map lets go of the renderer before the tile stack stops.
    if (UIMapView* shown = map()) {
      UIInputEvent gone;
      gone.type = UET_WindowGoingAway;
      shown->onEvent(&gone);
    }
    removeAllSubviews(true);
    selection.reset();
    properties.reset();
    tiles.stop();
    setGraphicsContext(nullptr);
    cfg::destroyDeviceDiscoveryManager(discovery);
    sys::destroyTaskQueueManaged(queue);
  }

  // The map is looked up anew on each call, because the page on top of the right pane can change.
  uint32_t onRunLoopUpdate(uint32_t, uint64_t) override {
    tiles.pumpOnce(map());
    return 0;
  }
  // Null while the right pane does not exist, when its top page is of another type, or when the
  // location section has no map.
  UIMapView* map() const {
    auto* page = properties ? dynamic_cast<ConfigDevicePropertiesController*>(properties->getTopViewController().get())
                            : nullptr;
    return page ? page->locationSection().mapView() : nullptr;
  }
  // The graphics context is set before the tiles are opened; without a view manager it is left as
  // it was.
  bool openTiles() {
    if (IUIViewManager* manager = UIViewManager::instance()) setGraphicsContext(manager->getGraphicsContext());
    return tiles.openTiles("galleryclient03");
  }

  GalleryTileStack tiles;
  // Stays null until the scene has been built, which tells the destructor whether there is a
  // registration to remove.
  UIRunLoop* runLoop = nullptr;
  sys::TaskQueueManaged* queue;
  cfg::DeviceDiscoveryManager* discovery;
  app::AppServices services;
  SceneResults results;
  lby::LobbyDeviceEntry entry{};
  LocatedCamera camera;
  app::CameraPinStorage pinStorage;
  // Declared after the storage it points to, so it is destroyed before it.
  app::CameraPinModel pins{nullptr, &pinStorage};
  std::unique_ptr<tree::DeviceData> item;
  std::shared_ptr<ConfigNavigationController> selection;
  std::shared_ptr<ConfigNavigationController> properties;
};

// Both panes share the root's services, result delegate and pins by pointer, so they must not
// outlive the root. Each takes half of the 1024 units of width: x is 0 for the left pane and 512
// for the right one.
std::shared_ptr<ConfigNavigationController> makePane(ConfigPaneSceneRoot& root, float x) {
  auto pane = std::make_shared<ConfigNavigationController>(&root.services, &root.results);
  std::shared_ptr<UIView> parent = root.shared_from_this();
  pane->setCameraPinModel(&root.pins);
  pane->presentInView(parent, nullptr);
  std::shared_ptr<UIView> view;
  pane->getView(&view);
  view->setPosition({x, 0.0f});
  view->setSize({512.0f, 600.0f});
  view->updateLayout(true);
  pane->startDeviceSiteConfiguration(nullptr);
  return pane;
}

}  // namespace

std::shared_ptr<UIView> makeConfigPaneScene(GalleryViewManager& manager) {
  auto root = std::make_shared<ConfigPaneSceneRoot>();
  manager.setRootView(root);

  root->selection = makePane(*root, 0.0f);
  root->selection->setArrowPosition(200.0f);
  // addCamera moves the pane on to another page, which is why the top controller is fetched again
  // below instead of being reused.
  if (auto* start = dynamic_cast<ConfigStartControllerDevices*>(root->selection->getTopViewController().get())) {
    start->addCamera();
  }
  root->updateLayout(true);
  if (auto* page = dynamic_cast<ConfigDeviceSelectionController*>(root->selection->getTopViewController().get())) {
    // The address mode is chosen before the toggle and the field that belong to it are set.
    page->switchMode(ConfigDeviceSelectionController::M_Address, false);
    page->secureToggle()->setChecked(false, true);
    page->addressField()->setText(u"admin:secret@192.168.0.20", true);
  }

  root->properties = makePane(*root, 512.0f);
  root->properties->setArrowPosition(260.0f);
  root->properties->showItemProperties(root->item.get(), 0, true);
  // Layout runs before the scroll, so that the map already has its place within the form.
  root->updateLayout(true);
  if (auto* page = dynamic_cast<ConfigDevicePropertiesController*>(root->properties->getTopViewController().get())) {
    UIScrollView* form = page->formView();
    UIMapView* map = page->locationSection().mapView();
    if (form && map) {
      form->scrollToVisible(map);
      form->updateLayout(true);
    }
  }
  if (IUIViewManager* manager = UIViewManager::instance()) root->runLoop = manager->getRunLoop();
  if (root->runLoop) root->runLoop->addItem(root.get());
  // Pumps tiles before returning, so that the map can have pictures at its first showing; later
  // ones arrive through onRunLoopUpdate.
  root->tiles.pumpFor(2500, root->map());
  return root;
}
