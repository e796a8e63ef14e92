/*
 * Drives a device manager with its discovery manager against simulated cameras, covering
 * connecting, reconnecting, certificates, address changes, route expiry and listeners. The fixture
 * registers itself as a listener and copies incoming events to seen_, which the tests search while
 * they pump the queue. startSite has to come before addSimDevice, which reads the simulator's
 * addresses and ports, and makeManager before a device is made. Some events arrive inside the call
 * that causes them and others only when the queue is drained, and several tests depend on that
 * difference.
 */
#include "video/device/device_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../foundation/support/http_waiter.h"
#include "device_test_site.h"
#include "foundation/net/certificate_approvals.h"
#include "foundation/net/http_connection.h"
#include "configuration/device_discovery_manager_impl.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcmutils.h"

using namespace video;

namespace {

// A flat copy of one event, since the event array is only handed to the callback for the length of
// the call. The fields that do not fit the kind are 0 or null.
struct Seen {
  Device* device;
  uint32_t kind;
  uint32_t state;
  // Points at the manager's own request, so it is read only while that request is still pending,
  // before it is approved or discarded.
  CertificateRequest* request;
};

class DeviceManagerTest : public DeviceTestSite {
 protected:
  void TearDown() override {
    // The manager was given the discovery manager when it was created, so it is destroyed first.
    destroyDeviceManager(manager_);
    cfg::destroyDeviceDiscoveryManager(discovery_);
    DeviceTestSite::TearDown();
  }

  // The short default period lets tests see the timer at work. Tests that need it quiet pass
  // 60000, and the deadlock test passes 5.
  void makeManager(uint32_t reconnectMs = 200) {
    discovery_ = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
    manager_ = createDeviceManager(utils::defaultHeap(), queue_, discovery_, reconnectMs);
    manager_->addListener(&DeviceManagerTest::onEvents, this);
  }

  static void onEvents(void* context, const DeviceEvent* events, uint32_t count) {
    auto* self = static_cast<DeviceManagerTest*>(context);
    for (uint32_t i = 0; i < count; ++i) {
      const DeviceEvent& e = events[i];
      // The payload's member depends on the kind, so each one is read only after the kind has been
      // checked.
      self->seen_.push_back({e.device, e.kind, e.kind == DE_StateChanged ? e.payload.state : 0,
                             e.kind == DE_CertificateRequested ? e.payload.certificate.request
                                                               : nullptr});
    }
  }

  // Adds a device for the simulated unit at index. The user name also serves as the password, and
  // ipv4Override places the device at an address where the unit is not, while its MAC and ports
  // stay right.
  Device* addSimDevice(size_t index, bool secure = false, const char* user = "live",
                       uint32_t ipv4Override = 0) {
    devicesim::DeviceInfo info = sim_->device(index);
    NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Override ? ipv4Override : ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    access.localHttpsPort = info.httpsPort;
    std::snprintf(access.user, sizeof access.user, "%s", user);
    std::snprintf(access.password, sizeof access.password, "%s", user);
    DeviceDesc desc;
    desc.deviceId.bytes[0] = static_cast<uint8_t>(index + 1);
    // The running number gives a unit that is added again a new id. With the old one createDevice
    // could refuse it as already known.
    desc.deviceId.bytes[15] = static_cast<uint8_t>(nextId_++);
    desc.networkAccess = &access;
    desc.secure = secure ? 1 : 0;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 2;
    Device* device = manager_->createDevice(desc);
    EXPECT_NE(device, nullptr);
    manager_->addDevice(device);
    return device;
  }

  // Searches the whole history, so it also finds a state that the device has left again, which
  // getState can no longer show.
  bool sawState(Device* device, uint32_t state) const {
    return std::any_of(seen_.begin(), seen_.end(), [&](const Seen& s) {
      return s.device == device && s.kind == DE_StateChanged && s.state == state;
    });
  }
  // The state changes of a device from the n-th seen event on.
  std::vector<uint32_t> statesOf(Device* device, size_t from = 0) const {
    // The result keeps the order of arrival. A test takes seen_.size() as a mark first and passes
    // it as from, to leave out the earlier run.
    std::vector<uint32_t> out;
    for (size_t i = from; i < seen_.size(); ++i) {
      if (seen_[i].device == device && seen_[i].kind == DE_StateChanged) out.push_back(seen_[i].state);
    }
    return out;
  }

  cfg::DeviceDiscoveryManager* discovery_ = nullptr;
  DeviceManager* manager_ = nullptr;
  std::vector<Seen> seen_;
  uint32_t nextId_ = 1;
};

TEST_F(DeviceManagerTest, SiteOfEightReachesReadyWithTheAnnouncedDetails) {
  startSite(8, {}, 3);  // the third camera searches for faces
  makeManager();
  std::vector<Device*> devices;
  for (size_t i = 0; i < 8; ++i) devices.push_back(addSimDevice(i));
  ASSERT_EQ(manager_->getDeviceCount(), 8u);
  ASSERT_TRUE(pumpUntil([&] {
    return std::all_of(devices.begin(), devices.end(), [](Device* d) { return d->getState() == DS_Ready; });
  }));
  uint32_t firmware = 0;
  // "03000710" is build 3 of version 7.10, which parses to 0x070A0003.
  ASSERT_TRUE(xcmutils::parseVersionString("03000710", firmware));
  for (size_t i = 0; i < 8; ++i) {
    DeviceDetails d;
    ASSERT_TRUE(devices[i]->getGatheredDetails(d));
    EXPECT_EQ(std::memcmp(d.mac, sim_->device(i).mac, 6), 0);
    EXPECT_EQ(d.firmwareVersion, firmware);
    EXPECT_EQ(d.productCode, 53);
    // Only index 2, the third camera, has the bit for the face search that startSite asked for.
    EXPECT_EQ(d.flag12 & 1, i == 2 ? 1 : 0);
    EXPECT_EQ(d.videoLineCount, 1);
    EXPECT_EQ(d.replyValueA, 1);
    EXPECT_EQ(d.replyValueB, 2);
    EXPECT_EQ(d.installationA, 2u);
    EXPECT_EQ(d.installationB, 3u);
    EXPECT_EQ(d.installationC, 2u);
    EXPECT_EQ(d.positionKind, 3u);
    EXPECT_FLOAT_EQ(d.position.cartesian.y, 2.5f);
    EXPECT_EQ(d.heightKind, 2u);
    EXPECT_FLOAT_EQ(d.height, 3.5f);
    EXPECT_EQ(d.orientationKind, 2u);
    // Half a pi, a quarter turn in radians. The tolerance allows for the rounding of a float.
    EXPECT_NEAR(d.orientation[0], 1.5707963f, 1e-5);
    EXPECT_EQ(d.wideAngle, 0u);
    EXPECT_TRUE(devices[i]->hasPermissions(0x103));   // live level
    EXPECT_EQ(devices[i]->getConnectionRoute(nullptr), 3u);
  }
  // Each device went Connecting -> Connected -> Ready, and one kind-6 event each.
  EXPECT_EQ(statesOf(devices[3]), (std::vector<uint32_t>{DS_Connecting, DS_Connected, DS_Ready}));
  EXPECT_EQ(std::count_if(seen_.begin(), seen_.end(), [](const Seen& s) { return s.kind == DE_DeviceAdded; }), 8);
  // Both lookups, by MAC and by id, must lead back to the very object that createDevice returned.
  EXPECT_EQ(manager_->findDeviceByMac(sim_->device(5).mac, 0), devices[5]);
  EXPECT_EQ(manager_->findDevice(*devices[2]->getId()), devices[2]);
}

TEST_F(DeviceManagerTest, KnownUuidIsRefusedAndConnectsNothing) {
  startSite(1);
  makeManager();
  Device* first = addSimDevice(0);
  NetworkAccess access;
  access.init();
  DeviceDesc desc;
  // The id is the only reason for the refusal: other tests create devices with just as empty an
  // access record.
  desc.deviceId = *first->getId();
  desc.networkAccess = &access;
  EXPECT_EQ(manager_->createDevice(desc), nullptr);
  EXPECT_EQ(manager_->getDeviceCount(), 1u);
}

TEST_F(DeviceManagerTest, DroppedDeviceIsReconnectedByTheTimer) {
  startSite(2);
  makeManager();
  Device* device = addSimDevice(0);
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  // Leaves the events of the first connection out of what is compared below.
  size_t mark = seen_.size();
  sim_->dropConnections(0);
  // Waits on the events and not on getState, which still says Ready until the drop has been
  // processed and would end the wait at once.
  ASSERT_TRUE(pumpUntil([&] {
    std::vector<uint32_t> s = statesOf(device, mark);
    return !s.empty() && s.back() == DS_Ready;
  }));
  // A reconnect posts no Connecting state, unlike the first connection of a device.
  EXPECT_EQ(statesOf(device, mark), (std::vector<uint32_t>{DS_Disconnected, DS_Connected, DS_Ready}));
}

// A gathering that failed on a connection that stays open (the device answered with a time-out)
// is run again by the timer once the device answers.
TEST_F(DeviceManagerTest, AFailedGatheringOnAnOpenConnectionIsRetriedByTheTimer) {
  devicesim::Faults faults;
  // The readiness command of the gathering run fails with this code, while the login and the
  // connection stay good.
  faults.errorCommands[0x09e30830] = 257;
  startSite(1, faults);
  makeManager();
  Device* device = addSimDevice(0);
  // Looks in the history, because the timer may already have started the next run by the time the
  // condition is checked.
  ASSERT_TRUE(pumpUntil([&] { return sawState(device, DS_Disconnected); }));
  // Shows that the retry cannot come from a new connection: the old one is still open.
  EXPECT_TRUE(device->getClient()->isConnected());
  // From here on the device answers normally, so the next timer run can complete.
  sim_->setFaults({});
  size_t mark = seen_.size();
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  const std::vector<uint32_t> states = statesOf(device, mark);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), DS_Ready);
}

TEST_F(DeviceManagerTest, RefusedLoginReachesTheListenerAsAccessDenied) {
  devicesim::Faults faults;
  faults.refuseLogin = true;
  startSite(1, faults);
  makeManager();
  Device* device = addSimDevice(0);
  ASSERT_TRUE(pumpUntil([&] { return sawState(device, DS_AccessDenied); }));
  // The refused first request does not turn it into a disconnected device.
  sys::sleepMs(300);
  // The 300 ms pause is longer than the 200 ms reconnect period, so a wrong change by a late reply
  // or by the timer would show now.
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(device->getState(), DS_AccessDenied);
  DeviceDetails d;
  EXPECT_FALSE(device->getGatheredDetails(d));
  EXPECT_FALSE(sawState(device, DS_Ready));
}

TEST_F(DeviceManagerTest, PendingCertificateWaitsForApprovalThenConnects) {
  startSite(1);
  makeManager();
  Device* device = addSimDevice(0, true);
  // The request is held before its event is delivered, so the pending flag alone would not prove
  // that the listener has been told.
  ASSERT_TRUE(pumpUntil([&] { return manager_->hasPendingCertificates() && sawState(device, DS_CertificatePending); }));
  auto cert = std::find_if(seen_.begin(), seen_.end(), [](const Seen& s) { return s.kind == DE_CertificateRequested; });
  ASSERT_NE(cert, seen_.end());
  EXPECT_EQ(cert->device, device);
  ASSERT_NE(cert->request, nullptr);
  EXPECT_EQ(cert->request->port, sim_->device(0).httpsPort);
  // 0x30 is the DER tag of a sequence, with which an X.509 certificate begins.
  EXPECT_EQ(cert->request->certificate[0], 0x30);
  // Nothing approves on its own: a reconnect period later it still waits.
  sys::sleepMs(300);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(device->getState(), DS_CertificatePending);

  // The request leaves the pending list at once, while the connection itself still needs the queue
  // to run.
  manager_->approveCertificate(cert->request);
  EXPECT_FALSE(manager_->hasPendingCertificates());
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
}

// The pending certificates are discarded (the dialog cancelled) after a request came but before
// its event reached the listeners: the event does not bring them a request that is gone.
TEST_F(DeviceManagerTest, ACertificateDiscardedBeforeItsEventIsNotReported) {
  startSite(1);
  // The long period keeps the timer from adding tasks or asking for the certificate again while
  // the queue is stepped.
  makeManager(60000);
  addSimDevice(0, true);
  // One task at a time, until the request is held and its event still waits for the drain.
  for (int i = 0; i < 4000 && !manager_->hasPendingCertificates(); ++i) {
    if (sys::processTasks(queue_, 0) == 1) sys::sleepMs(5);
  }
  ASSERT_TRUE(manager_->hasPendingCertificates());
  // Taken before the discard, so that only events delivered afterwards are judged.
  const size_t before = seen_.size();
  manager_->discardPendingCertificates();
  sys::sleepMs(100);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  for (size_t i = before; i < seen_.size(); ++i) {
    EXPECT_NE(seen_[i].kind, uint32_t{DE_CertificateRequested});
  }
}

TEST_F(DeviceManagerTest, ApprovingAllConnectsADeviceWhoseWaitEnded) {
  startSite(1);
  makeManager();
  // The connection that waits for the user's answer ends at the connect time-out.
  xcmplus::XcmClient::setConnectTimeout(500);
  Device* device = addSimDevice(0, true);
  ASSERT_TRUE(pumpUntil([&] { return manager_->hasPendingCertificates() && sawState(device, DS_CertificatePending); }));
  // Three times the connect time-out of 500 ms, so the waiting connection has ended by now. The
  // device must still count as waiting for approval and not as disconnected.
  sys::sleepMs(1500);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(device->getState(), DS_CertificatePending);

  // No connection is left that could carry on, so the approval has to lead to a new one.
  manager_->approveAllCertificates();
  EXPECT_FALSE(manager_->hasPendingCertificates());
  EXPECT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  // The time-out is set on the class and not on one client, so it would otherwise stay at 500 ms
  // for later tests.
  xcmplus::XcmClient::setConnectTimeout(10000);
}

// The remote address of a device: a long host name and credentials that percent-encoding makes
// three times as long give a URL of more than 255 characters.
TEST_F(DeviceManagerTest, ACertificateOfALongUrlIsTheDevicesAndApprovingConnectsIt) {
  // Each % becomes %25 in a URL, so these 43 characters take up 129.
  const std::string password(43, '%');
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  for (auto& user : o.users) {
    // The simulated account must have the same password, or the login would be refused after the
    // approval.
    if (user.name == "live") user.password = password;
  }
  startSite(o);
  makeManager();
  // Makes the device use the remote host, port and credentials filled in below. The local fields
  // are left unset.
  manager_->setNetworkMode(1);
  const devicesim::DeviceInfo info = sim_->device(0);
  NetworkAccess access;
  access.init();
  // The device's address, its first number written long in hexadecimal.
  const uint32_t ipv4 = ipv4Of(info.address);
  std::snprintf(access.remoteHost, sizeof access.remoteHost, "0x%s%x.%u.%u.%u",
                std::string(110, '0').c_str(), ipv4 >> 24, ipv4 >> 16 & 0xff, ipv4 >> 8 & 0xff,
                ipv4 & 0xff);
  access.remoteHttpsPort = info.httpsPort;
  std::snprintf(access.remoteUser, sizeof access.remoteUser, "live");
  std::snprintf(access.remotePassword, sizeof access.remotePassword, "%s", password.c_str());
  DeviceDesc desc;
  desc.deviceId.bytes[0] = 1;
  desc.networkAccess = &access;
  desc.secure = 1;
  std::memcpy(desc.expectedMac, info.mac, 6);
  desc.line = 1;
  desc.expectedType = 2;
  Device* device = manager_->createDevice(desc);
  ASSERT_NE(device, nullptr);
  manager_->addDevice(device);
  char url[512];
  ASSERT_TRUE(device->getUrl(url, sizeof url, true));
  // The host takes 120 characters, the password 129 and the user 4. That makes 253, and the
  // scheme, separators and port carry it past 255.
  ASSERT_GT(std::strlen(url), 255u);
  ASSERT_TRUE(pumpUntil([&] { return manager_->hasPendingCertificates(); }));
  auto cert = std::find_if(seen_.begin(), seen_.end(), [](const Seen& s) { return s.kind == DE_CertificateRequested; });
  ASSERT_NE(cert, seen_.end());
  // Shows that the certificate request is matched to its device even with a URL of this length.
  EXPECT_EQ(cert->device, device);
  EXPECT_EQ(cert->request->port, info.httpsPort);
  EXPECT_TRUE(sawState(device, DS_CertificatePending));
  manager_->approveCertificate(cert->request);
  EXPECT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
}

// One snapshot request with flags 0 to the device's HTTPS port, as the camera's own account
// (devicesim answers it by Digest); its outcome.
nettest::Outcome fetchSnapshot(const devicesim::DeviceInfo& info) {
  const std::string url = "https://" + info.address + ":" + std::to_string(info.httpsPort);
  // The snapshot answers only the device's accounts.
  net::HTTPCredentials* credentials = net::createHTTPCredentials(utils::defaultHeap(), "service", "service");
  // A connection of its own, apart from the device's client, so the outcome depends on the
  // approval that both of them share.
  net::HTTPConnection* connection =
      net::createHTTPConnection(utils::defaultHeap(), url.c_str(), credentials, nullptr);
  EXPECT_NE(connection, nullptr);
  // Lives on this stack frame while the request points at it, so the function must wait for the
  // completion before it returns.
  nettest::Waiter waiter;
  net::HTTPRequestDesc desc{};
  desc.verb = net::HV_Get;
  // The callback captures nothing, as it has to convert to a plain function pointer. It gets the
  // waiter back from context1, which carries the address as an integer.
  desc.completion = [](net::HTTPRequest*, net::HTTPResult result, net::HTTPResponseInfo* info) {
    reinterpret_cast<nettest::Waiter*>(info->context1)->add(nettest::Waiter::fromInfo(result, info));
  };
  desc.context1 = reinterpret_cast<uint64_t>(&waiter);
  desc.timeout = 5000;
  // A completed request is the HTTP layer's to free.
  EXPECT_NE(connection->createRequest("/snap.jpg?JpegCam=1", &desc), nullptr);
  EXPECT_TRUE(waiter.waitFor(1));
  // The connection was created with these credentials, so it is destroyed before them.
  net::destroyHTTPConnection(connection);
  net::destroyHTTPCredentials(credentials);
  const auto outcomes = waiter.outcomes();
  // If the wait ran out there is no outcome, and a default one is returned in place of a read from
  // an empty list.
  return outcomes.empty() ? nettest::Outcome{} : outcomes[0];
}

TEST_F(DeviceManagerTest, AnHttpsSnapshotNeedsTheCertificateApprovedForTheDevice) {
  // Approvals are kept outside the manager and would outlast it, so they are cleared here and
  // again at the end.
  net::clearApprovedCertificates();
  startSite(1);
  makeManager();
  Device* device = addSimDevice(0, true);
  ASSERT_TRUE(pumpUntil([&] { return manager_->hasPendingCertificates(); }));
  auto cert = std::find_if(seen_.begin(), seen_.end(), [](const Seen& s) { return s.kind == DE_CertificateRequested; });
  ASSERT_NE(cert, seen_.end());
  const devicesim::DeviceInfo info = sim_->device(0);
  // The same fetch succeeds after the approval, so the failure here comes from the certificate and
  // not from the address or the account.
  EXPECT_NE(fetchSnapshot(info).result, net::HR_Success);

  manager_->approveCertificate(cert->request);
  const nettest::Outcome approved = fetchSnapshot(info);
  EXPECT_EQ(approved.result, net::HR_Success);
  EXPECT_EQ(approved.status, 200);
  ASSERT_GE(approved.body.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(approved.body[0]), 0xFF);  // a JPEG's start of image
  EXPECT_EQ(static_cast<uint8_t>(approved.body[1]), 0xD8);
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));

  // Made again at its address, as an edited device is: it keeps the approval.
  manager_->destroyDevice(device, false);
  // The false passed to destroyDevice keeps the approval. The new device has another id, so the
  // approval cannot hang on the id.
  device = addSimDevice(0, true);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(fetchSnapshot(info).result, net::HR_Success);
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  // Being Ready is not enough: the second connection must not have asked the user again.
  EXPECT_FALSE(manager_->hasPendingCertificates());

  // The device goes: its certificate is asked for again, by both.
  manager_->destroyDevice(device, true);
  // Here destroyDevice got true, which withdraws the approval. The queue is drained before the
  // fetch so that work still waiting from the removal is done.
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_NE(fetchSnapshot(info).result, net::HR_Success);
  addSimDevice(0, true);
  EXPECT_TRUE(pumpUntil([&] { return manager_->hasPendingCertificates(); }));
  net::clearApprovedCertificates();
}

TEST_F(DeviceManagerTest, MovedDeviceIsFollowedByMacAfterConfirmation) {
  startSite(2);
  makeManager();
  // Configured at an address where nothing answers; the scan finds its MAC at 127.0.1.1.
  Device* device = addSimDevice(0, false, "live", ipv4Of("127.0.1.200"));
  ASSERT_TRUE(pumpUntil([&] {
    return std::any_of(seen_.begin(), seen_.end(), [](const Seen& s) { return s.kind == DE_AddressChanged; });
  }));
  // The new address has been found but is not used yet. Without a certificate to prove the device,
  // the user has to confirm the move.
  EXPECT_NE(device->getState(), DS_Ready);   // plain transport: held for the user
  ASSERT_TRUE(manager_->approveAddressChange(device));
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  char url[128];
  ASSERT_TRUE(device->getUrl(url, sizeof url, false));
  // The colon ends the address, so a longer one that starts with the same characters does not
  // match.
  EXPECT_NE(std::strstr(url, "127.0.1.1:"), nullptr) << url;
}

// The list of an earlier scan still has the device where it was; the device answers elsewhere now.
TEST_F(DeviceManagerTest, AMovedDeviceIsFollowedWhenAnEarlierScanListedItWhereItWas) {
  startSite(2);
  makeManager();
  const uint32_t former = ipv4Of("127.0.1.200");
  // A leftover record with the right MAC at the former address. Taken as the answer, it would
  // suggest that the device had not moved.
  cfg::DiscoveredDevice stale{};
  std::memcpy(stale.mac, sim_->device(0).mac, 6);
  stale.ipv4 = former;
  stale.protocolPort = 1;
  // Goes in before the device is added, so the search for the MAC finds this record first. The
  // cast is needed to call addRecord on the implementation.
  static_cast<cfg::DeviceDiscoveryManagerImpl*>(discovery_)->addRecord(stale);
  Device* device = addSimDevice(0, false, "live", former);
  // The event can come only if the record with the unchanged address does not end the search.
  ASSERT_TRUE(pumpUntil([&] {
    return std::any_of(seen_.begin(), seen_.end(), [](const Seen& s) { return s.kind == DE_AddressChanged; });
  }));
  ASSERT_TRUE(manager_->approveAddressChange(device));
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  char url[128];
  ASSERT_TRUE(device->getUrl(url, sizeof url, false));
  EXPECT_NE(std::strstr(url, "127.0.1.1:"), nullptr) << url;
}

// A listener destroys devices while the reconnect timer runs every 5 ms and connections drop.
TEST_F(DeviceManagerTest, ListenerDestroyingDevicesDuringReconnectsDoesNotDeadlock) {
  startSite(6);
  // A timer every 5 ms makes it likely that a reconnect is under way while the listener destroys a
  // device.
  makeManager(5);
  // Each device is destroyed when it becomes ready the third time, so reconnects run meanwhile.
  struct Destroyer {
    DeviceManager* manager;
    std::map<Device*, int> readyCount;
    static void onEvents(void* context, const DeviceEvent* events, uint32_t count) {
      auto* self = static_cast<Destroyer*>(context);
      // The devices are collected first and destroyed after the loop, so the walk through the
      // batch does not meet events of a device that this call has just destroyed.
      std::vector<Device*> ready;
      for (uint32_t i = 0; i < count; ++i) {
        // The && stops at the first false part, so the counter grows only on Ready events.
        // Comparing with exactly 3 picks a device once, at its third.
        if (events[i].kind == DE_StateChanged && events[i].payload.state == DS_Ready &&
            ++self->readyCount[events[i].device] == 3 &&
            std::find(ready.begin(), ready.end(), events[i].device) == ready.end()) {
          ready.push_back(events[i].device);
        }
      }
      for (Device* d : ready) {
        if (self->manager->findDevice(*d->getId())) {
          self->manager->destroyDevice(d, true);
        }
      }
    }
  } destroyer{manager_};
  manager_->addListener(&Destroyer::onEvents, &destroyer);
  for (size_t i = 0; i < 6; ++i) addSimDevice(i);
  int round = 0;
  ASSERT_TRUE(pumpUntil([&] {
    // The condition acts on purpose: each check drops the connections of the next camera in turn,
    // 0 to 5 and round again, which brings on the repeated Ready events.
    sim_->dropConnections(static_cast<size_t>(round++ % 6));
    return manager_->getDeviceCount() == 0;
  }));
}

TEST_F(DeviceManagerTest, ResumeFlagsRoutesThatExpiredWhileSuspended) {
  // Validity is given in ticks of 90000 per second, so 5 * SECOND is 450000.
  constexpr uint64_t SECOND = 90000;
  // Rows 1 and 2 have the same validity and differ only in the manager that the loop gives to
  // index 1. Row 3, with an hour left, is far above the margin.
  struct { uint64_t validity; bool stale; } cases[] = {
      {0, false},                 // never stamped: never expires
      {5 * SECOND, false},        // below the 10 s margin, but a device with a manager is skipped
      {5 * SECOND, true},
      {3600 * SECOND, false},
  };
  makeManager();
  for (size_t i = 0; i < 4; ++i) {
    NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of("127.0.1.250");
    access.localValidity = cases[i].validity;
    DeviceDesc desc;
    desc.deviceId.bytes[3] = static_cast<uint8_t>(i + 1);
    desc.networkAccess = &access;
    if (i == 1) desc.managementInfo.type = DeviceManagementInfo::MST_Kyvo;
    manager_->addDevice(manager_->createDevice(desc));
  }
  manager_->suspend();
  // No real time passes between the two calls. The 5 s route is reported because it lies within
  // the 10 s margin, not because it has run out.
  manager_->resume();
  // The flag is set by resume itself, while the events still have to come through the queue.
  EXPECT_TRUE(manager_->hadStaleDevicesOnResume());
  ASSERT_TRUE(pumpUntil([&] {
    return std::any_of(seen_.begin(), seen_.end(), [](const Seen& s) { return s.kind == DE_RouteExpired; });
  }));
  for (size_t i = 0; i < 4; ++i) {
    sys::UUID id{};
    // Builds the same id as in the loop above to find the device again, since its pointer was not
    // kept.
    id.bytes[3] = static_cast<uint8_t>(i + 1);
    Device* d = manager_->findDevice(id);
    bool stale = std::any_of(seen_.begin(), seen_.end(), [&](const Seen& s) {
      return s.kind == DE_RouteExpired && s.device == d;
    });
    EXPECT_EQ(stale, cases[i].stale) << i;
  }
}

TEST_F(DeviceManagerTest, UnlistedDeviceGetsStateEventsButNoAddedEvent) {
  startSite(1);
  makeManager();
  devicesim::DeviceInfo info = sim_->device(0);
  NetworkAccess access;
  access.init();
  access.localIPv4 = ipv4Of(info.address);
  access.localHttpPort = info.protocolPort;
  std::snprintf(access.user, sizeof access.user, "live");
  std::snprintf(access.password, sizeof access.password, "live");
  DeviceDesc desc;
  desc.deviceId.bytes[9] = 9;
  desc.networkAccess = &access;
  // addDevice is left out on purpose. The device still connects and reports its states, but it is
  // not counted and has no added event.
  Device* device = manager_->createDevice(desc);
  ASSERT_TRUE(pumpUntil([&] { return sawState(device, DS_Ready); }));
  EXPECT_EQ(manager_->getDeviceCount(), 0u);
  EXPECT_TRUE(std::none_of(seen_.begin(), seen_.end(), [](const Seen& s) { return s.kind == DE_DeviceAdded; }));
  // Repeating the current state posts nothing.
  size_t mark = seen_.size();
  device->connect(false);
  // The first call leads to Disconnected. The second finds that state already set, so exactly one
  // event may follow the mark.
  device->connect(false);
  pumpUntil([&] { return seen_.size() > mark; });
  EXPECT_EQ(statesOf(device, mark), (std::vector<uint32_t>{DS_Disconnected}));
  manager_->destroyDevice(device, true);
  // The queue is not run in between: the destroyed event reaches the listener within the call.
  EXPECT_EQ(seen_.back().kind, DE_DeviceDestroyed);
}

TEST_F(DeviceManagerTest, ListenersAreReplacedByContextAndRemovedByCallback) {
  makeManager();
  int calls = 0;
  auto counting = [](void* c, const DeviceEvent*, uint32_t) { ++*static_cast<int*>(c); };
  manager_->addListener(counting, &calls);
  manager_->addListener(counting, &calls);        // same context: still one entry
  NetworkAccess access;
  access.init();
  DeviceDesc desc;
  desc.deviceId.bytes[0] = 1;
  desc.networkAccess = &access;
  manager_->addDevice(manager_->createDevice(desc));
  // Two calls would mean that the second addListener had made another entry for the same context.
  EXPECT_EQ(calls, 1);                            // the added event, at once
  // With a null callback the context alone names the entry to remove.
  manager_->removeListener(nullptr, &calls);
  // Destroying the device posts an event, which would raise the count if the listener were still
  // registered.
  manager_->destroyAllDevices(true);
  EXPECT_EQ(calls, 1);
}


TEST_F(DeviceManagerTest, AListenerRemovedByAnotherDuringAnAtOnceEventIsNotCalled) {
  makeManager();
  // The first listener takes the second away, as a pane that closes another would.
  struct Pair {
    // The address of secondCalls is also the second listener's context, so the first can use it to
    // remove that listener.
    DeviceManager* manager;
    int firstCalls = 0;
    int secondCalls = 0;
  } pair{manager_};
  auto second = [](void* c, const DeviceEvent*, uint32_t) { ++*static_cast<int*>(c); };
  auto first = [](void* c, const DeviceEvent*, uint32_t) {
    auto* p = static_cast<Pair*>(c);
    ++p->firstCalls;
    p->manager->removeListener(nullptr, &p->secondCalls);
  };
  // The order of registration matters: if the second were called first, it would count the event
  // before its removal.
  manager_->addListener(first, &pair);
  manager_->addListener(second, &pair.secondCalls);
  NetworkAccess access;
  access.init();
  DeviceDesc desc;
  desc.deviceId.bytes[0] = 2;
  desc.networkAccess = &access;
  manager_->addDevice(manager_->createDevice(desc));  // the added event goes to both at once
  EXPECT_EQ(pair.firstCalls, 1);
  EXPECT_EQ(pair.secondCalls, 0);
  // pair ends with this test, but the manager lives until TearDown, whose events would otherwise
  // reach a dead object.
  manager_->removeListener(nullptr, &pair);
}

// A listener that ends the manager from a drained batch (the site closes on an event): the drain
// stops there, later listeners are not called and nothing of the manager is touched.
TEST_F(DeviceManagerTest, AListenerDestroyingTheManagerEndsTheDrain) {
  makeManager();
  struct Closer {
    // Points at the fixture's own pointer, so clearing it here also tells TearDown that the
    // manager is gone.
    DeviceManager** manager;
    int calls = 0;
    static void onEvents(void* context, const DeviceEvent* events, uint32_t count) {
      auto* self = static_cast<Closer*>(context);
      // Destroying the manager sends events to this same callback. They find the pointer cleared
      // and return, so the manager is not destroyed twice; the added event is ignored by its kind.
      if (count == 0 || events[0].kind != DE_StateChanged || !*self->manager) return;
      ++self->calls;
      // The pointer is kept in a local and the shared one cleared before the destruction, because
      // the callback is entered again during it.
      DeviceManager* manager = *self->manager;
      *self->manager = nullptr;
      destroyDeviceManager(manager);
    }
  } closer{&manager_};
  // The later listener sees the device destroyed with the manager, but not the batch.
  int laterBatches = 0;
  // Registered ahead of the counting listener, so the manager is gone before that one's turn in
  // the batch.
  manager_->addListener(&Closer::onEvents, &closer);
  manager_->addListener(
      [](void* c, const DeviceEvent* events, uint32_t count) {
        // Counts only batches that start with a state change, so the events of the destruction do
        // not count.
        if (count && events[0].kind == DE_StateChanged) ++*static_cast<int*>(c);
      },
      &laterBatches);
  NetworkAccess access;
  access.init();
  DeviceDesc desc;
  desc.deviceId.bytes[0] = 3;
  desc.networkAccess = &access;
  Device* device = manager_->createDevice(desc);
  manager_->addDevice(device);
  // Stays in the queue until processTasks below, so the manager is destroyed from inside a drain
  // and not from inside this call.
  device->connect(false);  // a queued state change
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  // One call shows that the batch did arrive. Without it the zero for the later listener would
  // prove nothing.
  EXPECT_EQ(closer.calls, 1);
  EXPECT_EQ(manager_, nullptr);
  EXPECT_EQ(laterBatches, 0);
}

}  // namespace
