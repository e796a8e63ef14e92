/*
 * Runs cloud accounts and their sites through the lobby manager against a portal that lives in the
 * test process. An account is added, its site list comes back as an event, a site is opened by its
 * id, and the lobby that results is judged by the sequence of its events and by its devices. What
 * the portal answers is set through overrides before the step that asks for it. Events arrive only
 * while the test drains the main-thread queue, and they pile up in one shared list, so each new
 * step clears that list first. Later tests cut the opening short and count how each lobby ended.
 */
#include "video/lobby/lobby_backend_ovt_farlink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devicesim/simulator.h"
#include "fakes/fake_cloud_portal.h"
#include "foundation/platform/thread.h"
#include "lobby_test_support.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_settings.h"

namespace {

using fakes::FakeCloudPortal;

// The portal is started before the manager and the endpoint is pointed at it in between, so an
// account that a test adds already finds the portal.
class LobbyBackendOvtFarlinkTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    ASSERT_TRUE(portal_.start());
    ASSERT_TRUE(lby::setCloudPortalEndpoint(portal_.baseURL().c_str()));
    startManager();
  }

  void TearDown() override {
    // The endpoint is set through a free function and does not belong to the fixture, so it is set
    // again here, after the base class has taken down its part.
    LobbyEnvironment::TearDown();
    lby::setCloudPortalEndpoint("");
  }

  lby::LobbyAccount* account(const char* password, const char* server = "") {
    // The user name is fixed, so a test that needs a second account with another password has to
    // remove the first record before.
    return manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "viewer@portal.test", password, server);
  }

  // Runs main-thread tasks until an event of that kind arrived or 20 s passed.
  const lby::LobbyEvent* waitFor(uint32_t kind) {
    // An event that was recorded earlier matches at once. A test that waits for a second event of
    // the same kind must therefore clear events_ before it triggers the new one.
    for (int i = 0; i < 2000; ++i) {
      drain();
      for (const lby::LobbyEvent& e : events_) {
        // The pointer leads into events_, so it must be read before the next events_.clear().
        if (e.kind == kind) return &e;
      }
      sys::sleepMs(10);
    }
    return nullptr;
  }

  std::vector<uint32_t> states() const {
    // Keeps the order of arrival and repeats, so a comparison with a fixed list also notices a
    // state reported twice.
    std::vector<uint32_t> out;
    for (const lby::LobbyEvent& e : events_) {
      if (e.kind == lby::LEK_AccountState) out.push_back(e.payload.accountState.state);
    }
    return out;
  }

  FakeCloudPortal portal_;
};

// Only the first and the last byte are set: groupId(0x10, 2) is
// 10000000-0000-0000-0000-000000000002, the form in which the device lists below name the group.
sys::UUID groupId(uint8_t first, uint8_t last) {
  sys::UUID id{};
  id.bytes[0] = first;
  id.bytes[15] = last;
  return id;
}

TEST_F(LobbyBackendOvtFarlinkTest, AnAccountListsItsSites) {
  lby::LobbyAccount* record = account("acc-secret");
  ASSERT_NE(record, nullptr);
  const uint32_t cloud = lby::LOBBY_ACCOUNT_CLOUD;
  // Type, user name and server each take part in the lookup. The account was added without a
  // server, and both the empty server and the portal's own URL find it; a difference in any one of
  // the three finds nothing.
  EXPECT_EQ(manager_->findAccountData(cloud, "viewer@portal.test", ""), record);
  EXPECT_EQ(manager_->findAccountData(cloud, "viewer@portal.test", portal_.baseURL().c_str()),
            record);
  EXPECT_EQ(manager_->findAccountData(cloud, "other", ""), nullptr);
  EXPECT_EQ(manager_->findAccountData(cloud, "viewer@portal.test", "https://127.0.0.1:1"),
            nullptr);
  EXPECT_EQ(manager_->findAccountData(lby::LOBBY_TYPE_DEVICES, "viewer@portal.test", ""),
            nullptr);

  const lby::LobbyEvent* added = waitFor(lby::LEK_SitesAdded);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(states(), (std::vector<uint32_t>{lby::PAS_LoggingIn, lby::PAS_ListsReceived}));
  EXPECT_EQ(added->payload.sitesAdded.account, record);
  // The recorder, the nested group and the unlisted group; the expired camera is left out.
  EXPECT_EQ(added->payload.sitesAdded.count, 3u);
  // The recorder is a site of its own and has no group id to go by. Its site id is derived from
  // its MAC together with the cloud account type, so the test can compute it without asking the
  // portal.
  const uint8_t recorderMac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x01};
  const sys::UUID recorderId = lby::DeviceKey(recorderMac, lby::LOBBY_TYPE_CLOUD_ACCOUNT).id;
  const lby::LobbyInfo* recorder = manager_->findLobbyInfo(recorderId);
  const lby::LobbyInfo* gate = manager_->findLobbyInfo(groupId(0x10, 2));
  const lby::LobbyInfo* unlisted = manager_->findLobbyInfo(groupId(0x20, 9));
  ASSERT_TRUE(recorder && gate && unlisted);
  EXPECT_EQ(std::u16string(recorder->label), u"Recorder");
  EXPECT_EQ(recorder->accountId, record->accountId);
  EXPECT_EQ(std::u16string(gate->label), u"Gate");
  // Status 0 here and status 1 after the refresh below are the two values this test sees: 0 for
  // the group as first listed, 1 for the recorder once the portal calls it not connected.
  EXPECT_EQ(gate->status, 0u);
  EXPECT_DOUBLE_EQ(gate->longitude, 10.5);
  EXPECT_EQ(std::u16string(unlisted->label), u"Farlink");

  // The devices are asked again; a status that changed is reported.
  events_.clear();
  FakeCloudPortal::Overrides overrides;
  // The recorder has the same MAC as in the first list, so it maps to the same site id, and only
  // its connected flag is new.
  overrides.devices =
      R"({"devices":[{"macAddress":"00:11:22:33:44:01","connected":false,"type":"RECORDER"}]})";
  portal_.setOverrides(overrides);
  manager_->refreshCloudAccounts();
  const lby::LobbyEvent* status = waitFor(lby::LEK_AccountSiteStatus);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->payload.siteStatus.siteId, recorderId);
  EXPECT_EQ(status->payload.siteStatus.status, 1u);

  events_.clear();
  // Copied now because the removal event is checked after the record was given to removeAccount,
  // when the record must no longer be read.
  const sys::UUID accountId = record->accountId;
  manager_->removeAccount(record);
  const lby::LobbyEvent* removed = waitFor(lby::LEK_SitesRemoved);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->payload.sitesRemoved.accountId, accountId);
  EXPECT_EQ(manager_->findAccountData(cloud, "viewer@portal.test", ""), nullptr);
}

TEST_F(LobbyBackendOvtFarlinkTest, FailedListsGiveTheAccountStateAndNoSites) {
  // The server stands last so that the cases which leave it out get an empty string from aggregate
  // initialization. The overrides are filled by position too, so a new field in the middle of them
  // would shift these cases.
  struct Case {
    const char* name;
    const char* password;
    FakeCloudPortal::Overrides overrides;
    uint32_t state;
    std::string server;
  };
  // Adds 121 characters to the portal's URL, a slash and 120 letters, so the host is still right
  // and only the path is too long.
  const std::string longServer = portal_.baseURL() + "/" + std::string(120, 'p');
  using O = FakeCloudPortal::Overrides;
  const Case cases[] = {
      {"a wrong password", "wrong", O{}, lby::PAS_AuthenticationFailed},
      {"a device list that is no JSON", "acc-secret", O{"", "<html>busy</html>"}, lby::PAS_Failed},
      {"devices of the wrong type", "acc-secret", O{"", R"({"devices":{"a":1}})"},
       lby::PAS_Failed},
      {"a server error", "acc-secret", O{"", "", 500}, lby::PAS_Failed},
      {"a server URL without host", "acc-secret", O{}, lby::PAS_Failed, "https://"},
      {"a server URL too long for its base path", "acc-secret", O{}, lby::PAS_Failed,
       longServer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portal_.setOverrides(c.overrides);
    events_.clear();
    lby::LobbyAccount* record = account(c.password, c.server.c_str());
    ASSERT_NE(record, nullptr);
    // Waits for two states, not for the first state event: PAS_LoggingIn always comes first in
    // these cases and says nothing about the outcome. The limit is again 2000 rounds of 10 ms.
    for (int i = 0; i < 2000 && states().size() < 2; ++i) {
      drain();
      sys::sleepMs(10);
    }
    // Let the other list arrive too.
    sys::sleepMs(200);
    drain();
    // The whole list is compared, so a second failure report from the other list would show up as
    // a third state.
    EXPECT_EQ(states(), (std::vector<uint32_t>{lby::PAS_LoggingIn, c.state}));
    for (const lby::LobbyEvent& e : events_) EXPECT_NE(e.kind, lby::LEK_SitesAdded);
    // The next case adds the same user name again with its own password, so this record has to go
    // first.
    manager_->removeAccount(record);
  }
}

TEST_F(LobbyBackendOvtFarlinkTest, MoreDevicesThanASiteListHoldsFillItToItsLimit) {
  std::string devices = R"({"devices":[)";
  for (int i = 0; i < 200; ++i) {
    char element[128];
    // The last two MAC bytes count the devices, which keeps them distinct: i = 199 gives
    // 00:11:22:33:00:C7. None of them names a group, so each one would be a site of its own.
    std::snprintf(element, sizeof(element),
                  R"(%s{"macAddress":"00:11:22:33:%02X:%02X","connected":true})", i ? "," : "",
                  i / 256, i % 256);
    devices += element;
  }
  devices += "]}";
  FakeCloudPortal::Overrides overrides;
  overrides.devices = devices;
  portal_.setOverrides(overrides);
  lby::LobbyAccount* record = account("acc-secret");
  ASSERT_NE(record, nullptr);
  const lby::LobbyEvent* added = waitFor(lby::LEK_SitesAdded);
  ASSERT_NE(added, nullptr);
  // Of the 200 devices offered 128 become sites, and the account still reports its list as added
  // instead of failing.
  EXPECT_EQ(added->payload.sitesAdded.count, 128u);
}

}  // namespace

namespace {

TEST_F(LobbyBackendOvtFarlinkTest, OpeningAGroupSiteConnectsItsCamerasThroughTheRelay) {
  FakeCloudPortal::Overrides overrides;
  overrides.relay = R"({"cloudAccessUri":"https://127.0.0.1:8443/relay/c00k1e-0123456789abcdef"})";
  overrides.peer =
      R"({"p2pUser":{"method":"basic","username":"peer","password":"p2p-secret","lifetime":10},
          "localAccessIP":"127.0.0.3:8080"})";
  portal_.setOverrides(overrides);
  // The capture begins before the account is added, so output from the account login is searched
  // for secrets as well as that of the site openings.
  lobbytest::OutputCapture capture;
  lby::LobbyAccount* record = account("acc-secret");
  ASSERT_NE(record, nullptr);
  ASSERT_NE(waitFor(lby::LEK_SitesAdded), nullptr);
  events_.clear();
  // The site of the nested group: one camera connected, one not.
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  const lby::LobbyEvent* loaded = waitFor(lby::LEK_Loaded);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_Loaded}));
  lby::Lobby* lobby = loaded->object;
  ASSERT_NE(lobby, nullptr);
  EXPECT_TRUE(lobby->isRemoteAccess());
  EXPECT_EQ(lobby->getInfo().siteId, groupId(0x10, 2));
  const std::vector<std::string> asked = portal_.connectionRequests();
  // Two cameras belong to the group and each is asked for a relay and a p2p connection, so 2 x 2 =
  // 4 requests. Only the camera whose MAC ends in 03 gets into the lobby below.
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "relay 00-11-22-33-44-03"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "p2p 00-11-22-33-44-02"), asked.end());
  ASSERT_EQ(lobby->getDeviceCount(), 1);
  const lby::LobbyDeviceEntry& camera = lobby->getDevice(0);
  const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x03};
  // The entry's id comes from the camera's MAC and line number 1, not from anything the portal
  // calls the device.
  EXPECT_EQ(camera.deviceId, lby::DeviceKey(mac, 1).id);
  EXPECT_EQ(camera.kind, 1u);
  EXPECT_EQ(camera.line, 1);
  EXPECT_STREQ(camera.externalHost, "127.0.0.1");
  EXPECT_EQ(camera.externalHttpsPort, 8443);
  EXPECT_STREQ(camera.externalUser, "cookie");
  EXPECT_STREQ(camera.externalPassword, "c00k1e-0123456789abcdef");
  EXPECT_STREQ(camera.user, "peer");
  EXPECT_STREQ(camera.password, "p2p-secret");
  EXPECT_EQ(camera.localIpv4[3], 3);
  EXPECT_EQ(camera.localHttpPort, 8080);
  EXPECT_EQ(std::u16string(camera.name), u"Gate B");
  // From here on lobby and camera point at a destroyed object and must not be used. The lobby goes
  // before its event is cleared below.
  destroyLoadedLobbies();

  // A local connection at an IPv6 address.
  overrides.peer =
      R"({"p2pUser":{"method":"basic","username":"peer","password":"p2p-secret"},
          "localAccessIP":"[fe80::7]:8080"})";
  portal_.setOverrides(overrides);
  events_.clear();
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  loaded = waitFor(lby::LEK_Loaded);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->object->getDeviceCount(), 1);
  const lby::LobbyDeviceEntry& v6 = loaded->object->getDevice(0);
  const uint8_t expected[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  EXPECT_EQ(std::memcmp(v6.localIpv6, expected, 16), 0);
  EXPECT_EQ(v6.localIpv4[0], 0);
  EXPECT_EQ(v6.localHttpPort, 8080);
  destroyLoadedLobbies();

  // Without usable connections the site ends with event 8.
  overrides.relay = R"({"cloudAccessUri":"https://127.0.0.1/relay/short"})";
  overrides.peer = R"({"p2pUser":"none"})";
  portal_.setOverrides(overrides);
  events_.clear();
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  // openLobby has already returned LS_Success, so the failure can only come by events: first the
  // reason, then the end of the lobby.
  ASSERT_NE(waitFor(lby::LEK_Finished), nullptr);
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_InternalError,
                                            lby::LEK_Finished}));
  EXPECT_STREQ(events_[1].payload.internalError.message, "No device connected");
  // A site no account knows does not open.
  EXPECT_EQ(manager_->openLobby(groupId(0x30, 1), nullptr, nullptr), lby::LS_NotFound);
  // Covers the account password, the relay token and the peer password, and comes last so that the
  // output of the failed opening is searched too.
  lobbytest::expectNoSecrets(capture.take(), {"acc-secret", "c00k1e-0123456789abcdef", "p2p-secret"});
}

// A site of more cameras than the portal client asks at once: every camera is connected.
TEST_F(LobbyBackendOvtFarlinkTest, ASiteOfManyCamerasConnectsEachOfThem) {
  constexpr int CAMERAS = 100;
  std::string devices = R"({"devices":[)";
  for (int i = 0; i < CAMERAS; ++i) {
    char element[256];
    // The group id is groupId(0x10, 2) written out, which puts the cameras into the site opened
    // below. The fifth MAC byte starts at 50 and the last one counts: i = 99 gives
    // 00:11:22:33:50:63.
    std::snprintf(element, sizeof(element),
                  R"(%s{"macAddress":"00:11:22:33:%02X:%02X","connected":true,"type":"CAMERA",)"
                  R"("groupId":"10000000-0000-0000-0000-000000000002","remoteConnectStatus":"SUBSCRIBED"})",
                  i ? "," : "", 0x50 + i / 256, i % 256);
    devices += element;
  }
  devices += "]}";
  FakeCloudPortal::Overrides overrides;
  overrides.devices = devices;
  overrides.relay = R"({"cloudAccessUri":"https://127.0.0.1:8443/relay/c00k1e-0123456789abcdef"})";
  // No peer login is usable here, so the relay connection alone has to be enough for a camera to
  // join the lobby.
  overrides.peer = R"({"p2pUser":"none"})";
  portal_.setOverrides(overrides);
  ASSERT_NE(account("acc-secret"), nullptr);
  ASSERT_NE(waitFor(lby::LEK_SitesAdded), nullptr);
  events_.clear();
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  const lby::LobbyEvent* loaded = waitFor(lby::LEK_Loaded);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->object->getDeviceCount(), CAMERAS);
  // One relay and one p2p request for each camera, 200 in all; a higher number would mean that a
  // camera was asked twice.
  EXPECT_EQ(portal_.connectionRequests().size(), 2u * CAMERAS);
  destroyLoadedLobbies();

  // Opened again while its requests wait: the first ends, the second has every camera.
  events_.clear();
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  loaded = waitFor(lby::LEK_Loaded);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->object->getDeviceCount(), CAMERAS);
  // waitFor returns at the first LEK_Loaded. The pause gives a wrong second outcome time to arrive
  // before the events are counted.
  sys::sleepMs(300);
  drain();
  const std::vector<uint32_t> seen = kinds();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), lby::LEK_Finished), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), lby::LEK_Loaded), 1);
  destroyLoadedLobbies();
}

// A site that is one recorder is logged in through its relay connection; the recorder's
// cameras fill it.
TEST_F(LobbyBackendOvtFarlinkTest, ARecorderSiteIsLoggedInThroughItsRelay) {
  const char* token = "c00k1e-0123456789abcdef";
  devicesim::SimulatorOptions o;
  o.cameras = 2;
  o.recorder = true;
  // No fixed ports are used; the address is built from the port that the started simulator
  // reports.
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  // The relay token doubles as the recorder's password for the user "cookie", so the login
  // succeeds only if the token was taken from the relay URI and passed on.
  o.users.push_back({"cookie", token, 2});
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  // The two cameras are devices 0 and 1, which makes the recorder device 2.
  const devicesim::DeviceInfo recorder = sim.device(2);
  FakeCloudPortal::Overrides overrides;
  overrides.relay = R"({"cloudAccessUri":"http://)" + recorder.address + ":" +
                    std::to_string(recorder.protocolPort) + "/relay/" + token + R"("})";
  overrides.peer = R"({"p2pUser":"none"})";
  portal_.setOverrides(overrides);
  lobbytest::OutputCapture capture;
  ASSERT_NE(account("acc-secret"), nullptr);
  ASSERT_NE(waitFor(lby::LEK_SitesAdded), nullptr);
  events_.clear();
  // This is the MAC under which the portal lists the recorder, not the one of the simulated
  // device. The lobby has to keep the portal's site id even though another device answers the
  // login.
  const uint8_t siteMac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x01};
  const sys::UUID site = lby::DeviceKey(siteMac, lby::LOBBY_TYPE_CLOUD_ACCOUNT).id;
  ASSERT_EQ(manager_->openLobby(site, nullptr, nullptr), lby::LS_Success);
  const lby::LobbyEvent* loaded = waitFor(lby::LEK_Loaded);
  ASSERT_NE(loaded, nullptr);
  // The portal's connection, then the recorder's login.
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_Loading, lby::LEK_Loaded}));
  lby::Lobby* lobby = loaded->object;
  const lby::LobbyInfo& info = lobby->getInfo();
  EXPECT_EQ(info.siteId, site);
  EXPECT_EQ(info.type, lby::LOBBY_TYPE_CLOUD_ACCOUNT);
  EXPECT_EQ(info.remoteAccess.presetZone, lby::LZ_Internet);
  EXPECT_STREQ(info.remoteAccess.externalHost, recorder.address.c_str());
  // Two cameras and the recorder itself.
  EXPECT_EQ(lobby->getDeviceCount(), 3);
  // The recorder itself was asked for its camera list, so the cameras did not come from the
  // portal.
  EXPECT_GT(sim.commandCount(2, 0xd0070c30), 0u);
  destroyLoadedLobbies();
  // The cookie went to the recorder as its password, never to the output.
  lobbytest::expectNoSecrets(capture.take(), {"acc-secret", token});
}

}  // namespace

namespace {

// Every lobby a site was opened with ends in exactly one outcome: event 2, or event 9 (the
// manager destroys it), however the attempt is cut short.
class LobbyBackendOvtFarlinkOutcomeTest : public LobbyBackendOvtFarlinkTest {
 protected:
  void SetUp() override {
    LobbyBackendOvtFarlinkTest::SetUp();
    // A context of its own: the manager keeps one listener per context.
    manager_->addListener(&LobbyBackendOvtFarlinkOutcomeTest::hook, &onEvent_);
  }

  static void hook(void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
    // The context is the address of the fixture's onEvent_, looked up anew at each event, so a
    // test can set or clear its reaction at any time without touching the listener.
    auto* onEvent = static_cast<std::function<void(const lby::LobbyEvent&)>*>(context);
    if (*onEvent) (*onEvent)(event);
  }

  // The lobbies of the events in order of their first event, each with its event kinds.
  std::vector<std::pair<lby::Lobby*, std::vector<uint32_t>>> lobbies() const {
    std::vector<std::pair<lby::Lobby*, std::vector<uint32_t>>> out;
    for (const lby::LobbyEvent& e : events_) {
      // Events without a lobby, such as those about accounts and sites, do not belong to an
      // outcome.
      if (!e.object) continue;
      // The pointer serves only as an identity and is never followed, since the manager may
      // already have destroyed a lobby that finished.
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& l) { return l.first == e.object; });
      // insert returns the place of the new element, so the iterator stays usable even when the
      // vector had to move its storage.
      if (it == out.end()) it = out.insert(out.end(), {e.object, {}});
      it->second.push_back(e.kind);
    }
    return out;
  }

  // Runs main-thread tasks until n lobbies have ended or 20 s passed.
  void waitForOutcomes(size_t n) {
    // Running out of time is not reported here; the caller's comparison of the outcomes then fails
    // and shows what did arrive.
    for (int i = 0; i < 2000; ++i) {
      drain();
      size_t ended = 0;
      for (const lby::LobbyEvent& e : events_) {
        // Each matching event adds 1, so this counts outcomes and not lobbies. Two outcomes of one
        // lobby would end the wait early, and the exact comparison afterwards would expose them.
        ended += e.object && (e.kind == lby::LEK_Loaded || e.kind == lby::LEK_Finished);
      }
      if (ended >= n) break;
      sys::sleepMs(10);
    }
    // A late second outcome would show here.
    sys::sleepMs(300);
    drain();
  }

  void openAccount(FakeCloudPortal::Overrides overrides) {
    portal_.setOverrides(overrides);
    record_ = account("acc-secret");
    ASSERT_NE(record_, nullptr);
    ASSERT_NE(waitFor(lby::LEK_SitesAdded), nullptr);
    // Account events are dropped here so that a test's list begins with the first event of the
    // site it opens.
    events_.clear();
  }

  // The host carries its port. The delay holds back the portal's connection answers, which gives a
  // test a window in which the lobby is surely still connecting.
  static FakeCloudPortal::Overrides relayed(const std::string& host, int delayMs) {
    FakeCloudPortal::Overrides overrides;
    overrides.relay = R"({"cloudAccessUri":"http://)" + host + R"(/relay/c00k1e-0123456789abcdef"})";
    overrides.peer = R"({"p2pUser":"none"})";
    overrides.connectionDelayMs = delayMs;
    return overrides;
  }

  lby::LobbyAccount* record_ = nullptr;
  std::function<void(const lby::LobbyEvent&)> onEvent_;
};

using Outcomes = std::vector<std::vector<uint32_t>>;

// Drops the pointers, which differ from run to run, and leaves lists that can be compared with
// constants.
Outcomes outcomesOf(const std::vector<std::pair<lby::Lobby*, std::vector<uint32_t>>>& lobbies) {
  Outcomes out;
  for (const auto& l : lobbies) out.push_back(l.second);
  return out;
}

TEST_F(LobbyBackendOvtFarlinkOutcomeTest, ASiteOpenedAgainOrItsAccountRemovedEndsTheFirstLobby) {
  openAccount(relayed("127.0.0.1:8443", 400));
  // A double click: the second opening ends the first while its connections are asked.
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  waitForOutcomes(2);
  // Lobbies are listed by their first event, so the first entry is the one opened first, even
  // though it ends while the second is still at work.
  EXPECT_EQ(outcomesOf(lobbies()), (Outcomes{{lby::LEK_Loading, lby::LEK_Finished},
                                             {lby::LEK_Loading, lby::LEK_Loaded}}));
  destroyLoadedLobbies();

  // The account goes while a site of it is connecting.
  events_.clear();
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  manager_->removeAccount(record_);
  waitForOutcomes(1);
  EXPECT_EQ(outcomesOf(lobbies()), (Outcomes{{lby::LEK_Loading, lby::LEK_Finished}}));
  // The site ends before its account's sites are taken away.
  std::vector<uint32_t> order;
  for (const lby::LobbyEvent& e : events_) {
    if (e.kind == lby::LEK_Finished || e.kind == lby::LEK_SitesRemoved) order.push_back(e.kind);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{lby::LEK_Finished, lby::LEK_SitesRemoved}));
}

// The logon screen given up cancels the remote logins: a cloud site still connecting ends there
// and never turns up loaded later; the account goes on answering.
TEST_F(LobbyBackendOvtFarlinkOutcomeTest, CancellingTheRemoteLoginsEndsACloudSiteBeingConnected) {
  openAccount(relayed("127.0.0.1:8443", 400));
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  manager_->cancelRemoteLogins();
  waitForOutcomes(1);
  // Together with the 300 ms inside waitForOutcomes this outlasts the 400 ms delay of the portal,
  // so an answer to the cancelled requests has had its chance to load the lobby.
  sys::sleepMs(600);
  drain();
  EXPECT_EQ(outcomesOf(lobbies()), (Outcomes{{lby::LEK_Loading, lby::LEK_Finished}}));
  destroyLoadedLobbies();

  // With nothing being connected the account's requests are left alone: a refresh in flight
  // still reports the recorder's site gone offline.
  FakeCloudPortal::Overrides refreshed = relayed("127.0.0.1:8443", 0);
  refreshed.devices =
      R"({"devices":[{"macAddress":"00:11:22:33:44:01","connected":false,"type":"RECORDER"}]})";
  // Keeps the refresh unanswered for 300 ms, so that cancelRemoteLogins is called while it is in
  // flight.
  refreshed.devicesDelayMs = 300;
  portal_.setOverrides(refreshed);
  events_.clear();
  manager_->refreshCloudAccounts();
  manager_->cancelRemoteLogins();
  const lby::LobbyEvent* status = waitFor(lby::LEK_AccountSiteStatus);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->payload.siteStatus.status, 1u);
  portal_.setOverrides(relayed("127.0.0.1:8443", 0));
  events_.clear();
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  waitForOutcomes(1);
  EXPECT_EQ(outcomesOf(lobbies()), (Outcomes{{lby::LEK_Loading, lby::LEK_Loaded}}));
  destroyLoadedLobbies();
}

// A recorder site handed to the transcoder-site login ends there when another site opens, both
// before the hand-off ran and while the recorder is being logged in.
TEST_F(LobbyBackendOvtFarlinkOutcomeTest, AnotherSiteEndsTheRecorderLoginItHandedOver) {
  const char* token = "c00k1e-0123456789abcdef";
  devicesim::SimulatorOptions o;
  // With a single camera as device 0 the recorder is device 1.
  o.cameras = 1;
  o.recorder = true;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.users.push_back({"cookie", token, 2});
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  const devicesim::DeviceInfo recorder = sim.device(1);
  openAccount(relayed(recorder.address + ":" + std::to_string(recorder.protocolPort), 0));
  const uint8_t siteMac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x01};
  const sys::UUID site = lby::DeviceKey(siteMac, lby::LOBBY_TYPE_CLOUD_ACCOUNT).id;

  // The recorder's own login has started (its event 1).
  int loadings = 0;
  // The lambda refers to a local counter while onEvent_ belongs to the fixture, so it has to be
  // cleared again before the test body ends.
  onEvent_ = [&](const lby::LobbyEvent& e) {
    // The first LEK_Loading is the portal's connection, the second the recorder's login. The group
    // site opened here raises a third from inside this call; testing for exactly 2 keeps that one
    // from opening the site yet again.
    if (e.kind == lby::LEK_Loading && ++loadings == 2) {
      EXPECT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
    }
  };
  ASSERT_EQ(manager_->openLobby(site, nullptr, nullptr), lby::LS_Success);
  waitForOutcomes(2);
  EXPECT_EQ(outcomesOf(lobbies()),
            (Outcomes{{lby::LEK_Loading, lby::LEK_Loading, lby::LEK_Finished},
                      {lby::LEK_Loading, lby::LEK_Loaded}}));
  destroyLoadedLobbies();

  // The connections are in and the hand-off is queued, but has not run yet.
  onEvent_ = nullptr;
  events_.clear();
  const size_t asked = portal_.connectionRequests().size();
  ASSERT_EQ(manager_->openLobby(site, nullptr, nullptr), lby::LS_Success);
  // Sleeps without draining on purpose: the finished connections can only queue their hand-off,
  // and running it here would start the recorder's login. Two more requests are awaited, the relay
  // and the p2p one.
  for (int i = 0; i < 500 && portal_.connectionRequests().size() < asked + 2; ++i) sys::sleepMs(10);
  sys::sleepMs(500);
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  waitForOutcomes(2);
  // The first lobby has one LEK_Loading where the case above had two, which shows that the
  // recorder's login never began.
  EXPECT_EQ(outcomesOf(lobbies()), (Outcomes{{lby::LEK_Loading, lby::LEK_Finished},
                                             {lby::LEK_Loading, lby::LEK_Loaded}}));
  destroyLoadedLobbies();
}

// Counts the blocks it holds; thread-safe, the manager's back-ends allocate on worker threads.
class CountingHeap final : public utils::IHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override {
    void* block = utils::defaultHeap()->allocate(size, alignment);
    // A failed allocation is not counted, because no matching deallocate with a block will follow.
    if (block) ++live_;
    return block;
  }
  void deallocate(void* block) override {
    // Null was never counted, so counting it down would pull the balance below the true number of
    // blocks.
    if (!block) return;
    --live_;
    utils::defaultHeap()->deallocate(block);
  }
  int live() const { return live_.load(); }

 private:
  std::atomic<int> live_{0};
};

// A manager that goes while a lobby's event 9 is still queued destroys that lobby with it.
TEST_F(LobbyBackendOvtFarlinkOutcomeTest, AManagerGoneWithAnEndQueuedFreesItsLobby) {
  CountingHeap heap;
  // The fixture's manager was made with another heap, so it is replaced by one whose blocks can be
  // counted from the start.
  stopManager();
  manager_ = lby::createLobbyManager(&heap, queue_, io_, nullptr, keychain_);
  // The new manager knows no listeners. Without this one, events_ would stay empty and openAccount
  // would wait in vain for the sites.
  manager_->addListener(&LobbyEnvironment::record, this);
  openAccount(relayed("127.0.0.1:8443", 400));
  // The second opening queues the first lobby's event 9; the second is still connecting.
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  ASSERT_EQ(manager_->openLobby(groupId(0x10, 2), nullptr, nullptr), lby::LS_Success);
  // Nothing drains the queue between the two openings and this call, so the first lobby's end is
  // still waiting when the manager goes.
  lby::destroyLobbyManager(manager_);
  manager_ = nullptr;
  // Blocks of requests already cancelled are given back by the HTTP threads as they wind down.
  for (int i = 0; i < 200 && heap.live() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(heap.live(), 0);
}

}  // namespace
