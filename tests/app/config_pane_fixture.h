#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/config_navigation_controller.h"
#include "app/devicetree/configuration/config_page_base_controller.h"
#include "app/devicetree/configuration/i_config_page.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "app/devicetree/i_config_result_delegate.h"
#include "app/devicetree/tree_data.h"
#include "app/platform/app_services.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/view_manager_harness.h"
#include "ui/text_field_selection_helper.h"
#include "video/configuration/device_discovery_manager.h"
#include "xcmplus/system.h"

namespace configtest {

using Log = std::vector<std::string>;

// The tree data model's side as the pages see it: what they asked for, in order.
class RecordingResultDelegate : public IConfigResultDelegate {
 public:
  void addDevice(const cfg::DeviceConfigRecord&, uint32_t line) override { log.push_back("add " + std::to_string(line)); }
  void updateDevice(tree::DeviceData*, const cfg::DeviceConfigRecord&) override { log.push_back("update"); }
  tree::GroupData* addGroup(const char16_t* name) override {
    groups.emplace_back(name);
    return nullptr;
  }
  void removeItem(tree::Data*) override { log.push_back("remove"); }
  void clearSelection() override { log.push_back("clear selection"); }
  bool canAddSubgroup(tree::Data*) override { return subgroupsAllowed; }

  Log log;
  std::vector<std::u16string> groups;
  bool subgroupsAllowed = true;
};

// A tree item's owner that the test does not watch.
struct NoDataHost : tree::IDataHost {
  void dataChanged(tree::Data*) override {}
};

// A form page that logs what the host does to it as "<name>:<call>"; begin also says whether the
// page came back after a pop and whether its view was loaded then.
class RecordingPage : public ConfigPageBaseController, public IConfigPage {
 public:
  RecordingPage(IConfigPageHost* host, std::string name, Log* log)
      : ConfigPageBaseController(host), name_(std::move(name)), log_(log) {
    setTitle(std::u16string(name_.begin(), name_.end()));
  }
  void begin(ConfigContext& context) override {
    log_->push_back(name_ + ":begin" + (host_->wentBack() ? " back" : "") + (isViewLoaded() ? " loaded" : ""));
    beganWith = &context;
  }
  void commit(ConfigContext&) override { log_->push_back(name_ + ":commit"); }
  void cancel(ConfigContext&) override { log_->push_back(name_ + ":cancel"); }
  void getActionButton(ConfigPageAction& out) override {
    out.title = actionTitle.c_str();
    if (hasAction) out.action = [this] { ++actions; };
  }
  const char16_t* getDescription() override { return description.empty() ? nullptr : description.c_str(); }
  void buildForm(UIFormLayouter&) override {}

  std::u16string actionTitle;
  bool hasAction = false;
  std::u16string description;
  int actions = 0;
  ConfigContext* beganWith = nullptr;

 private:
  std::string name_;
  Log* log_;
};

// The configuration pane under the real view manager and clock, in a window root of 800 x 600
// whose left 300 units are the tree's.
struct ConfigPaneFixture : ::testing::Test {
  uitest::ViewManagerHarness harness;
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(
      utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  app::AppServices services{};
  RecordingResultDelegate results;
  IConfigResultDelegate* resultDelegate = &results;  // what the pane is made with
  cfg::DeviceDiscoveryManager* ownDiscovery = nullptr;
  std::shared_ptr<ConfigNavigationController> pane;
  std::shared_ptr<UIView> paneView;
  Log log;

  ConfigPaneFixture() {
    services.heap = utils::defaultHeap();
    services.mainTaskQueue = queue;
  }
  ~ConfigPaneFixture() override {
    UITextFieldSelectionHelper::releaseInstance();
    if (paneView) paneView->removeFromParent(true);
    paneView.reset();
    pane.reset();
    UIAnimation::manager()->cancelAll();
    if (ownDiscovery) cfg::destroyDeviceDiscoveryManager(ownDiscovery);
    sys::destroyTaskQueueManaged(queue);
  }

  void makePane() {
    if (!services.deviceDiscoveryManager) {
      // The selection page's scan asks loopback only, where nothing answers.
      xcmplus::System::setScanTargets({"127.0.0.1"}, 9);
      xcmplus::System::setScanWindow(100);
      ownDiscovery = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue);
      services.deviceDiscoveryManager = ownDiscovery;
    }
    pane = std::make_shared<ConfigNavigationController>(&services, resultDelegate);
    std::shared_ptr<UIView> layer = harness.manager->getContentLayer();
    pane->presentInView(layer, nullptr);
    pane->getView(&paneView);
    paneView->setPosition({300, 0});
    paneView->setSize({500, 600});
    harness.root->updateLayout(true);
  }
  std::shared_ptr<RecordingPage> page(const std::string& name) {
    return std::make_shared<RecordingPage>(pane.get(), name, &log);
  }
  void settle() { harness.settle(); }
};

}  // namespace configtest
