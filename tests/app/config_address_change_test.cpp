// A site camera's address changed on its properties page to another camera's: the real page, the
// real verification against devicesim and the real tree data model over a site of the lobby.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/config_device_properties_controller.h"
#include "app/devicetree/configuration/config_navigation_controller.h"
#include "app/devicetree/configuration/config_verification_state.h"
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"
#include "app/platform/app_services.h"
#include "devicesim/simulator.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/thread.h"
#include "kit/view_manager_harness.h"
#include "tree_data_model_fixture.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "video/configuration/config_data.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/lobby/lobby.h"
#include "xcmplus/system.h"

namespace {

using Verify = ConfigVerifyDeviceSelectionController;

class AddressChangeTest : public TreeDataModelTest {
 protected:
  void SetUp() override {
    TreeDataModelTest::SetUp();
    devicesim::SimulatorOptions o;
    o.cameras = 2;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    // The pane's scan asks loopback only, where nothing answers.
    xcmplus::System::setScanTargets({"127.0.0.1"}, 9);
    xcmplus::System::setScanWindow(100);
    discovery_ = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
    services_.heap = utils::defaultHeap();
    services_.mainTaskQueue = queue_;
    services_.deviceManager = devices_;
    services_.deviceDiscoveryManager = discovery_;
  }
  void TearDown() override {
    UITextFieldSelectionHelper::releaseInstance();
    if (paneView_) paneView_->removeFromParent(true);
    paneView_.reset();
    pane_.reset();
    UIAnimation::manager()->cancelAll();
    drain();
    if (discovery_) cfg::destroyDeviceDiscoveryManager(discovery_);
    TreeDataModelTest::TearDown();
    sim_.reset();
  }

  // Simulated camera index as the site file holds it, named as given.
  lby::LobbyDeviceEntry* camera(size_t index, uint32_t n, const char16_t* name) {
    const devicesim::DeviceInfo info = sim_->device(index);
    lby::LobbyDeviceEntry* entry = device(1, n);
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(info.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    const uint8_t bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
    std::memcpy(entry->localIpv4, bytes, 4);
    entry->localHttpPort = info.protocolPort;
    entry->localHttpsPort = info.httpsPort;
    std::memcpy(entry->mac, info.mac, 6);
    entry->line = 1;
    entry->deviceId = lby::DeviceKey(info.mac, 1).id;
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, name);
    std::snprintf(entry->user, sizeof entry->user, "service");
    std::snprintf(entry->password, sizeof entry->password, "service");
    return entry;
  }
  tree::DeviceData* itemOf(size_t index) {
    return model_->findDeviceDataById(lby::DeviceKey(sim_->device(index).mac, 1).id);
  }

  void makePane() {
    pane_ = std::make_shared<ConfigNavigationController>(&services_, model_.get());
    std::shared_ptr<UIView> layer = harness_.manager->getContentLayer();
    pane_->presentInView(layer, nullptr);
    pane_->getView(&paneView_);
    paneView_->setPosition({300, 0});
    paneView_->setSize({500, 600});
    harness_.root->updateLayout(true);
    pane_->startDeviceSiteConfiguration(lobby_);
    harness_.settle();
  }
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      harness_.clock.advance(0.005f);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  // "Save" on the page, and the verification's one row once it has ended.
  Verify::Entry saveAndVerify(ConfigDevicePropertiesController* page) {
    page->save();
    harness_.settle();
    auto* verify = dynamic_cast<Verify*>(pane_->getTopViewController().get());
    EXPECT_NE(verify, nullptr);
    if (!verify) return {0, VS_Checking, VD_None};
    EXPECT_TRUE(pumpUntil([&] { return verify->entries().size() == 1 && verify->entries()[0].state != VS_Checking; }));
    return verify->entries().empty() ? Verify::Entry{0, VS_Checking, VD_None} : verify->entries()[0];
  }

  uitest::ViewManagerHarness harness_;
  app::AppServices services_{};
  cfg::DeviceDiscoveryManager* discovery_ = nullptr;
  std::shared_ptr<ConfigNavigationController> pane_;
  std::shared_ptr<UIView> paneView_;
  std::unique_ptr<devicesim::Simulator> sim_;
};

// The refused change stores nothing however often it is tried: the row, its entry, its device and
// the site's entry keep the edited camera's address, and the other camera keeps its own row.
TEST_F(AddressChangeTest, AnAddressOfAnotherCameraIsRefusedEveryTimeItIsSaved) {
  camera(0, 1, u"CAM-01");
  camera(1, 3, u"CAM-03");
  open();
  tree::DeviceData* edited = itemOf(1);
  ASSERT_NE(edited, nullptr);
  const uint16_t ownPort = sim_->device(1).protocolPort;
  const uint16_t otherPort = sim_->device(0).protocolPort;
  uint8_t ownAddress[4];
  std::memcpy(ownAddress, edited->entry.localIpv4, 4);
  makePane();
  pane_->showItemProperties(edited, 0, true);
  harness_.settle();
  auto* page = dynamic_cast<ConfigDevicePropertiesController*>(pane_->getTopViewController().get());
  ASSERT_NE(page, nullptr);
  // devicesim's cameras listen at addresses and ports of their own: the other camera's both.
  const std::string address = sim_->device(0).address;
  const std::string port = std::to_string(otherPort);
  page->addressField()->setText(std::u16string(address.begin(), address.end()).c_str(), true);
  page->portField()->setText(std::u16string(port.begin(), port.end()).c_str(), true);

  // Saved, back, and saved again (and once more): the verification that found the other camera
  // finds it again each time.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const Verify::Entry row = saveAndVerify(page);
    EXPECT_EQ(row.state, VS_Failed);
    EXPECT_EQ(row.detail, VD_AddressOtherDevice);
    const cfg::DeviceConfigRecord* record = pane_->context().data->getRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::memcmp(record->discovered.mac, sim_->device(1).mac, 6), 0) << "the record names the other camera";
    pane_->popViewController(NTA_FromLeft, nullptr);
    harness_.settle();
    ASSERT_EQ(pane_->getTopViewController().get(), page);
  }
  model_->commitEdits();
  harness_.settle();

  edited = itemOf(1);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->entry.localHttpPort, ownPort);
  EXPECT_EQ(std::memcmp(edited->entry.localIpv4, ownAddress, 4), 0);
  EXPECT_EQ(std::memcmp(edited->entry.mac, sim_->device(1).mac, 6), 0);
  ASSERT_NE(edited->device, nullptr);
  net::NetAddress url;
  ASSERT_TRUE(edited->device->getUrlRecord(url));
  EXPECT_EQ(url.port, ownPort);
  const lby::LobbyDeviceEntry* stored = lobby_->findDevice(edited->deviceId);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->localHttpPort, ownPort);
  EXPECT_EQ(std::memcmp(stored->localIpv4, ownAddress, 4), 0);
  tree::DeviceData* other = itemOf(0);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->entry.localHttpPort, otherPort);
}

}  // namespace
