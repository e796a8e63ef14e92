#include "config_pane_scene.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/devicetree/configuration/config_device_selection_controller.h"
#include "app/devicetree/configuration/config_navigation_controller.h"
#include "app/devicetree/configuration/config_start_controller_devices.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/i_config_result_delegate.h"
#include "app/platform/app_services.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "gallery_view_manager.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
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

class ConfigPaneSceneRoot : public UIView {
 public:
  ConfigPaneSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}) {
    setBackgroundColor(UIStyle::WHITE);
    queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD,
                                        utils::defaultHeap());
    std::memset(&services, 0, sizeof services);
    services.heap = utils::defaultHeap();
    services.mainTaskQueue = queue;
    // The selection page scans when it appears: loopback only, where nothing answers.
    xcmplus::System::setScanTargets({"127.0.0.1"}, 9);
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
    item = std::make_unique<tree::DeviceData>(nullptr, entry);
  }
  ~ConfigPaneSceneRoot() override {
    removeAllSubviews(true);
    selection.reset();
    properties.reset();
    cfg::destroyDeviceDiscoveryManager(discovery);
    sys::destroyTaskQueueManaged(queue);
  }

  sys::TaskQueueManaged* queue;
  cfg::DeviceDiscoveryManager* discovery;
  app::AppServices services;
  SceneResults results;
  lby::LobbyDeviceEntry entry{};
  std::unique_ptr<tree::DeviceData> item;
  std::shared_ptr<ConfigNavigationController> selection;
  std::shared_ptr<ConfigNavigationController> properties;
};

std::shared_ptr<ConfigNavigationController> makePane(ConfigPaneSceneRoot& root, float x) {
  auto pane = std::make_shared<ConfigNavigationController>(&root.services, &root.results);
  std::shared_ptr<UIView> parent = root.shared_from_this();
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
  if (auto* start = dynamic_cast<ConfigStartControllerDevices*>(root->selection->getTopViewController().get())) {
    start->addCamera();
  }
  root->updateLayout(true);
  if (auto* page = dynamic_cast<ConfigDeviceSelectionController*>(root->selection->getTopViewController().get())) {
    page->switchMode(ConfigDeviceSelectionController::M_Address, false);
    page->secureToggle()->setChecked(false, true);
    page->addressField()->setText(u"admin:secret@192.168.0.20", true);
  }

  root->properties = makePane(*root, 512.0f);
  root->properties->setArrowPosition(260.0f);
  root->properties->showItemProperties(root->item.get(), 0, true);
  root->updateLayout(true);
  return root;
}
