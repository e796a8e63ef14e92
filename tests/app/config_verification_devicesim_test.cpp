/*
 * Runs the camera verification page against simulated devices on loopback and checks what the user
 * sees and which lines are added to the site. A test starts a site, fills the pane's records
 * through the scan and selection pages or with addRecord, pushes the verification page and pumps
 * the task queue until the entries leave VS_Checking. Results are read from the page's entries,
 * the records in the pane's context and the fixture's log of added lines. startSite has to come
 * before records and pages are made, because it rebuilds the simulator, the managers and the pane.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/devicetree/configuration/config_device_selection_controller.h"
#include "app/devicetree/configuration/config_start_controller_devices.h"
#include "app/devicetree/configuration/config_verification_state.h"
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"
#include "app/devicetree/configuration/network_camera_status_cell.h"
#include "app/siteselection/network_scan_view_controller.h"
#include "config_pane_fixture.h"
#include "devicesim/simulator.h"
#include "foundation/platform/thread.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/label.h"
#include "ui/tableview.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "video/configuration/config_data.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "xcmplus/system.h"

namespace {

using configtest::Log;
using Verify = ConfigVerifyDeviceSelectionController;

uint32_t ipv4Of(const std::string& dotted) {
  unsigned a, b, c, d;
  std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

// devicesim's cameras (and, when asked, a four-line encoder) on loopback, the real discovery and
// device managers, and the pane on top: the verification runs the real network configuration.
struct ConfigVerification : configtest::ConfigPaneFixture {
  std::unique_ptr<devicesim::Simulator> sim;
  cfg::DeviceDiscoveryManager* discovery = nullptr;
  video::DeviceManager* devices = nullptr;

  ~ConfigVerification() override { stopSite(); }

  // Takes the site down from the top: view and pane first, then the device manager, then the
  // discovery manager it was created with, and the simulator last, so nothing outlives what it was
  // built on. Absent objects are tolerated, so startSite can call it on a fresh fixture and a test
  // can start a second site.
  void stopSite() {
    if (paneView) paneView->removeFromParent(true);
    paneView.reset();
    pane.reset();
    if (devices) video::destroyDeviceManager(devices);
    if (discovery) cfg::destroyDeviceDiscoveryManager(discovery);
    devices = nullptr;
    discovery = nullptr;
    // The fixture's own discovery manager goes back into services, which would otherwise keep a
    // pointer to the one just destroyed.
    services.deviceDiscoveryManager = ownDiscovery;
    sim.reset();
  }

  void startSite(uint32_t cameras, uint32_t encoderLines = 0) {
    stopSite();
    devicesim::SimulatorOptions o;
    o.cameras = cameras;
    o.transcoderLines = encoderLines;
    // With 0 as the port numbers no fixed port is asked for; the scan port in use is read back
    // from the simulator below, after start.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    sim = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
    xcmplus::System::setScanTargets({"127.0.0.1"}, sim->scanPort());
    xcmplus::System::setScanWindow(400);
    discovery = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue);
    devices = video::createDeviceManager(utils::defaultHeap(), queue, discovery, 200);
    services.deviceDiscoveryManager = discovery;
    services.deviceManager = devices;
    makePane();
    pane->startDeviceSiteConfiguration(nullptr);
    settle();
  }

  // As pumpUntil, one task at a time, so that a state that lasts a single task is seen too.
  bool pumpUntilSeen(const std::function<bool()>& done) {
    // A round runs up to 64 tasks and tests done after each one; it ends early when processTasks
    // returns 1, which means that the queue is empty. Each of the 4000 rounds sleeps 5 ms, so a
    // condition that never holds fails after at least 20 seconds.
    for (int i = 0; i < 4000; ++i) {
      for (int task = 0; task < 64; ++task) {
        const bool emptied = sys::processTasks(queue, 0) == 1;
        if (done()) return true;
        if (emptied) break;
      }
      harness.clock.advance(0.005f);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  bool pumpUntil(const std::function<bool()>& done) {
    // Drains the queue before testing done, so a state that comes and goes within one drain is
    // missed. The sleep gives the sockets real time, and the harness clock moves by the same 5 ms.
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      harness.clock.advance(0.005f);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }

  // A record as the selection page writes it for a scanned device, with credentials.
  cfg::DeviceConfigRecord* addRecord(size_t index, const char* user = "service", const char* password = "service") {
    const devicesim::DeviceInfo d = sim->device(index);
    cfg::DeviceConfigRecord* r = pane->context().data->addRecord();
    std::memcpy(r->discovered.mac, d.mac, 6);
    r->networkAccess.localIPv4 = ipv4Of(d.address);
    r->networkAccess.localHttpPort = d.httpPort;
    r->networkAccess.localHttpsPort = d.httpsPort;
    std::snprintf(r->networkAccess.user, sizeof r->networkAccess.user, "%s", user);
    std::snprintf(r->networkAccess.password, sizeof r->networkAccess.password, "%s", password);
    r->verified = 1;
    return r;
  }
  // A site device at the simulated device's address with the given credentials.
  video::Device* addSiteDevice(size_t macOf, size_t addressOf, const char* user, const char* password, uint8_t id) {
    // MAC and address may come from different simulated devices: addSiteDevice(0, 1, ...) makes a
    // site entry with camera 0's MAC at camera 1's address.
    const devicesim::DeviceInfo mac = sim->device(macOf);
    const devicesim::DeviceInfo at = sim->device(addressOf);
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(at.address);
    access.localHttpPort = at.httpPort;
    std::snprintf(access.user, sizeof access.user, "%s", user);
    std::snprintf(access.password, sizeof access.password, "%s", password);
    video::DeviceDesc desc;
    desc.deviceId.bytes[0] = id;
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, mac.mac, 6);
    desc.line = 1;
    video::Device* device = devices->createDevice(desc);
    EXPECT_NE(device, nullptr);
    if (device) devices->addDevice(device);
    return device;
  }

  // Pushes the verification over a recording page, as the selection page's "Add" does.
  Verify* verify(bool checkDuplicates = true) {
    // The page is told about duplicates before the push, because the workflow is already running
    // when this function returns. The local shared_ptr ends here, so the returned pointer is good
    // only while the pane keeps the page; after a pop it must not be used.
    auto page = std::make_shared<Verify>(pane.get(), &services);
    page->setCheckDuplicates(checkDuplicates);
    pane->pushViewController(page, NTA_FromRight, nullptr);
    settle();
    return page.get();
  }
  bool finished(Verify* v, size_t count) {
    // The count is tested first because an empty list would pass the loop and look finished.
    // Failures such as VS_LogOn and VS_Unreachable count as finished too.
    if (v->entries().size() != count) return false;
    for (const auto& e : v->entries()) {
      if (e.state == VS_Checking) return false;
    }
    return true;
  }
  NetworkCameraStatusCell* cell(Verify* v, uint64_t row) {
    harness.root->updateLayout(false);
    return dynamic_cast<NetworkCameraStatusCell*>(v->tableView()->getVisibleCell(row));
  }
  std::u16string description() { return pane->descriptionText()->getLabel()->getText(); }
};

TEST_F(ConfigVerification, ScannedChoiceBecomesRecordsInTheOrderChosen) {
  startSite(3);
  auto* start = dynamic_cast<ConfigStartControllerDevices*>(pane->getTopViewController().get());
  ASSERT_NE(start, nullptr);
  start->addCamera();
  settle();
  auto* selection = dynamic_cast<ConfigDeviceSelectionController*>(pane->getTopViewController().get());
  ASSERT_NE(selection, nullptr);
  app::NetworkScanViewController* scan = selection->scanView();
  ASSERT_TRUE(pumpUntil([&] { return scan->provider() && scan->provider()->listedItems().size() == 3; }));
  EXPECT_FALSE(selection->canAdd());
  const auto& listed = scan->provider()->listedItems();
  // Rows are chosen out of list order, 2 then 0 then 1, so that records written in list order
  // would fail below.
  for (uint64_t row : {2u, 0u, 1u}) scan->provider()->didSelectRow(row);
  EXPECT_TRUE(selection->canAdd());
  EXPECT_FALSE(pane->actionButton()->isHidden());
  ASSERT_EQ(scan->selectedItems().size(), 3u);
  selection->commit(pane->context());
  ASSERT_EQ(pane->context().data->getCount(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const cfg::DeviceConfigRecord* r = pane->context().data->getRecord(i);
    EXPECT_EQ(std::memcmp(r->discovered.mac, scan->selectedItems()[i]->record.mac, 6), 0) << i;
    EXPECT_EQ(r->verified, 1) << i;
    EXPECT_EQ(r->secure, 1) << i;
    EXPECT_EQ(r->networkAccess.localIPv4, scan->selectedItems()[i]->record.ipv4) << i;
  }
  // The loop compares records with the selection, which would also match if both were in list
  // order; this line ties record 0 to row 2, the first one chosen.
  EXPECT_EQ(std::memcmp(pane->context().data->getRecord(0)->discovered.mac, listed[2]->record.mac, 6), 0);
}

// The whole road: scan, choose, "Add", and the verification of what the scan found.
TEST_F(ConfigVerification, EveryDevicePassesAndEachLineIsAddedFromTheLastDown) {
  // One camera and one encoder with four lines make two targets but five lines: the scan lists 2
  // items and the log ends with 5 adds.
  startSite(1, 4);
  auto* start = dynamic_cast<ConfigStartControllerDevices*>(pane->getTopViewController().get());
  ASSERT_NE(start, nullptr);
  start->addCamera();
  settle();
  auto* selection = dynamic_cast<ConfigDeviceSelectionController*>(pane->getTopViewController().get());
  ASSERT_NE(selection, nullptr);
  app::NetworkScanViewController* scan = selection->scanView();
  ASSERT_TRUE(pumpUntil([&] { return scan->provider() && scan->provider()->listedItems().size() == 2; }));
  scan->provider()->didSelectRow(0);
  scan->provider()->didSelectRow(1);
  selection->secureToggle()->setChecked(false, true);   // no certificate approvals here
  // The scan knows no credentials: the site's log-on is typed once per device.
  ASSERT_TRUE(pane->performPageAction());
  settle();
  auto* v = dynamic_cast<Verify*>(pane->getTopViewController().get());
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isRunning());
  EXPECT_EQ(description(), u"Checking settings to ensure that the cameras are accessible...");
  ASSERT_TRUE(pumpUntil([&] { return finished(v, 2); }));
  for (uint64_t row = 0; row < 2; ++row) {
    if (v->entries()[row].state != VS_LogOn) continue;
    cell(v, row)->tap();
    settle();
    auto dialog = v->logOnDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setUserName(u"service");
    dialog->setPassword(u"service");
    dialog->onButtonPressed(DDB_OK, nullptr, false);
    settle();
  }
  // The result is kept instead of asserted at once, so that a timeout still prints the state and
  // detail of each entry before the test stops. The wait includes the summary mark, whose alpha
  // has to reach 1.
  const bool done = pumpUntil([&] { return finished(v, 2) && v->summaryMark()->getAlpha() == 1.0f; });
  for (const auto& e : v->entries()) EXPECT_EQ(e.state, VS_Passed) << e.targetId << " detail " << e.detail;
  ASSERT_TRUE(done) << v->summaryMark()->getAlpha() << " " << results.log.size();
  EXPECT_EQ(description(), u"Camera settings have been verified.");
  EXPECT_FLOAT_EQ(v->tableView()->getAlpha(), 0.0f);
  EXPECT_EQ(v->summaryMark()->getText(), iconGlyph(static_cast<EIcon>(5)));
  // The two devices may finish in either order, so the log is compared sorted. "add 1" appears
  // twice, for the camera and for the encoder's first line.
  Log lines = results.log;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Log{"add 1", "add 1", "add 2", "add 3", "add 4"}));
  // The encoder's lines come from the last down.
  auto four = std::find(results.log.begin(), results.log.end(), "add 4");
  ASSERT_NE(four, results.log.end());
  ASSERT_LE(four + 4, results.log.end());
  // The encoder's adds must also be adjacent: "add 1, add 4, add 3, add 2, add 1" passes, while
  // the camera's "add 1" between two encoder lines would fail.
  EXPECT_EQ(Log(four, four + 4), (Log{"add 4", "add 3", "add 2", "add 1"}));
}

TEST_F(ConfigVerification, LogOnDialogRetriesWithTheTypedCredentials) {
  startSite(1);
  addRecord(0, "", "");
  Verify* v = verify();
  ASSERT_TRUE(pumpUntil([&] { return finished(v, 1); }));
  ASSERT_EQ(v->entries()[0].state, VS_LogOn);
  EXPECT_TRUE(v->hadProblems());
  EXPECT_EQ(description(), u"On device settings verification, some problems were found which require your attention.");
  NetworkCameraStatusCell* row = cell(v, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->stateLabel()->getText(), u"Authentication required. Tap here to log on.");
  EXPECT_FALSE(row->logOnBadge()->isHidden());

  // An empty user name changes nothing.
  row->tap();
  settle();
  auto dialog = v->logOnDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->onButtonPressed(DDB_OK, nullptr, false);
  settle();
  // No change is expected, so there is no condition to wait for; twenty drains give a wrongly
  // started check the chance to show up.
  for (int i = 0; i < 20; ++i) sys::processTasks(queue, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(v->entries()[0].state, VS_LogOn);
  EXPECT_TRUE(results.log.empty());

  row = cell(v, 0);
  row->tap();
  settle();
  dialog = v->logOnDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->setUserName(u"service");
  dialog->setPassword(u"service");
  dialog->onButtonPressed(DDB_OK, nullptr, false);
  settle();
  ASSERT_TRUE(pumpUntil([&] { return v->entries()[0].state == VS_Passed; }));
  EXPECT_STREQ(pane->context().data->getRecord(0)->networkAccess.user, "service");
  EXPECT_EQ(results.log, (Log{"add 1"}));
}

TEST_F(ConfigVerification, UnreachableDeviceShowsRetryAndATapRetries) {
  startSite(1);
  cfg::DeviceConfigRecord* r = addRecord(0);
  r->networkAccess.localIPv4 = ipv4Of("127.0.0.1");
  r->networkAccess.localHttpPort = 9;   // nothing listens there
  Verify* v = verify();
  ASSERT_TRUE(pumpUntil([&] { return finished(v, 1); }));
  ASSERT_EQ(v->entries()[0].state, VS_Unreachable);
  NetworkCameraStatusCell* row = cell(v, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->stateLabel()->getText(), u"No connection to device. Tap to retry.");
  EXPECT_EQ(row->addressLabel()->getText(), u"URL 127.0.0.1");
  // The tap restarts the target, which reports the restart and fails again.
  row->tap();
  // The entry is already VS_Unreachable, so waiting for that state alone would succeed before the
  // tap had done anything. VS_Checking has to be seen first, and as it may last a single task, the
  // wait tests after each one.
  ASSERT_TRUE(pumpUntilSeen([&] { return v->entries()[0].state == VS_Checking; }));
  ASSERT_TRUE(pumpUntil([&] { return v->entries()[0].state == VS_Unreachable; }));
  EXPECT_TRUE(results.log.empty());
}

// A typed address that names no host (its port was none) is reported, not tried elsewhere.
TEST_F(ConfigVerification, TypedAddressWithoutHostIsUnreachable) {
  startSite(1);
  // No address is filled in, just the remote ports and the typed text. 70000 is above 65535, the
  // highest port number, so the text gives no usable port.
  cfg::DeviceConfigRecord* r = pane->context().data->addRecord();
  r->networkAccess.remoteHttpPort = 80;
  r->networkAccess.remoteHttpsPort = 443;
  std::snprintf(r->discovered.friendlyName, sizeof r->discovered.friendlyName, "%s", "127.0.0.1:70000");
  Verify* v = verify();
  ASSERT_TRUE(pumpUntil([&] { return finished(v, 1); }));
  EXPECT_EQ(v->entries()[0].state, VS_Unreachable);
}

TEST_F(ConfigVerification, DeviceAlreadyInTheSiteUnlessDuplicatesAreAllowed) {
  startSite(1);
  addSiteDevice(0, 0, "service", "service", 1);
  addRecord(0);
  Verify* v = verify();
  ASSERT_TRUE(pumpUntil([&] { return finished(v, 1); }));
  EXPECT_EQ(v->entries()[0].state, VS_InSite);
  NetworkCameraStatusCell* row = cell(v, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->stateLabel()->getText(), u"Device already in site");
  EXPECT_TRUE(results.log.empty());
  pane->popViewController(NTA_FromLeft, nullptr);
  settle();

  // The pop leaves the record in the pane's data, so the same record is verified again; this time
  // the duplicate passes and its line is added.
  v = verify(false);
  ASSERT_TRUE(pumpUntil([&] { return finished(v, 1); }));
  EXPECT_EQ(v->entries()[0].state, VS_Passed);
  EXPECT_EQ(results.log, (Log{"add 1"}));
}

// A site device's stored credentials go to a target only at that device's own address.
TEST_F(ConfigVerification, StoredCredentialsFollowTheAddressNotTheMac) {
  startSite(2);
  // The site knows camera 0's MAC at camera 1's address: camera 0 claiming it gets nothing.
  addSiteDevice(0, 1, "service", "service", 1);
  addRecord(0, "", "");
  Verify* v = verify();
  ASSERT_TRUE(pumpUntil([&] { return finished(v, 1); }));
  EXPECT_EQ(v->entries()[0].state, VS_LogOn);
  EXPECT_STREQ(pane->context().data->getRecord(0)->networkAccess.password, "");

  // At its own address the same camera is retried silently with the site's credentials.
  startSite(2);
  addSiteDevice(0, 0, "service", "service", 1);
  addRecord(0, "", "");
  // Duplicates are allowed here because the site already holds this very camera, and the check
  // would end in VS_InSite instead of VS_Passed.
  v = verify(false);
  ASSERT_TRUE(pumpUntil([&] { return finished(v, 1); }));
  EXPECT_EQ(v->entries()[0].state, VS_Passed);
  EXPECT_STREQ(pane->context().data->getRecord(0)->networkAccess.password, "service");
}

TEST_F(ConfigVerification, GoingBackStopsTheWorkflow) {
  startSite(1);
  addRecord(0);
  Verify* v = verify();
  EXPECT_TRUE(v->isRunning());
  pane->popViewController(NTA_FromLeft, nullptr);
  settle();
  // The record still counts as pending: stopping the check neither adds it nor drops it.
  EXPECT_EQ(pane->getPendingCount(), 1u);
  // A request the workflow wrote as it stopped may still be on its way; once the device has seen
  // the connection go, it has counted everything sent before the stop.
  ASSERT_TRUE(pumpUntil([&] { return sim->connectionCount(0) == 0; }));
  const uint64_t requests = sim->requestCount(0);
  // Forty rounds of 5 ms give at least 200 ms in which a leftover task would raise the request
  // count.
  for (int i = 0; i < 40; ++i) {
    sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    sys::sleepMs(5);
  }
  EXPECT_EQ(sim->requestCount(0), requests);
  EXPECT_TRUE(results.log.empty());
}

}  // namespace
