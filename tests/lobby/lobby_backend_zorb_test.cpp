#include "video/lobby/lobby_backend_zorb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devicesim/simulator.h"
#include "fakes/fake_management_system.h"
#include "foundation/platform/thread.h"
#include "lobby_test_support.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace {

using fakes::FakeManagementSystem;

class LobbyBackendZorbTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    ASSERT_TRUE(system_.start());
    startManager();
  }

  // Runs main-thread tasks until the login ended (event 2 or 9) or 20 s passed.
  bool waitForOutcome() {
    for (int i = 0; i < 2000; ++i) {
      drain();
      for (const lby::LobbyEvent& e : events_) {
        if (e.kind == lby::LEK_Loaded || e.kind == lby::LEK_Finished) return true;
      }
      sys::sleepMs(10);
    }
    return false;
  }

  FakeManagementSystem system_;
};

TEST_F(LobbyBackendZorbTest, FailedLoginsEndWithTheirEventThenNine) {
  const std::vector<FakeManagementSystem::Camera> cameras = {
      {"Door", "http://cam:pw@127.0.0.1:80/", 1}};
  struct Case {
    const char* name;
    FakeManagementSystem::Overrides overrides;
    bool withCameras;
    const char* password;
    std::vector<uint32_t> kinds;
  };
  using O = FakeManagementSystem::Overrides;
  const Case cases[] = {
      {"no recorder among the sources", O{}, false, "op-secret",
       {lby::LEK_Loading, lby::LEK_Unsupported, lby::LEK_Finished}},
      {"a wrong password", O{}, true, "wrong",
       {lby::LEK_Loading, lby::LEK_AuthenticationFailed, lby::LEK_Finished}},
      {"a login refused with status 401", O{"", "", "", 401}, true, "op-secret",
       {lby::LEK_Loading, lby::LEK_AuthenticationFailed, lby::LEK_Finished}},
      {"no interfaces", O{R"({"interfaces":[]})"}, true, "op-secret",
       {lby::LEK_Loading, lby::LEK_StoredDataCorrupt, lby::LEK_Finished}},
      {"server information that is no JSON", O{"<html>busy</html>"}, true, "op-secret",
       {lby::LEK_Loading, lby::LEK_StoredDataCorrupt, lby::LEK_Finished}},
      {"a login reply without result", O{"", "{}"}, true, "op-secret",
       {lby::LEK_Loading, lby::LEK_InternalError, lby::LEK_Finished}},
      {"a login result of the wrong type", O{"", R"({"ResultString":[1]})"}, true, "op-secret",
       {lby::LEK_Loading, lby::LEK_InternalError, lby::LEK_Finished}},
      {"a refused source list", O{"", "", R"({"ResultSourceInformations":{"ErrorCode":4}})"},
       true, "op-secret", {lby::LEK_Loading, lby::LEK_InternalError, lby::LEK_Finished}},
      {"a source list of the wrong type", O{"", "", R"({"ResultSourceInformations":"x"})"}, true,
       "op-secret", {lby::LEK_Loading, lby::LEK_InternalError, lby::LEK_Finished}},
      // More folders than the client asks at once and than a site holds.
      {"150 folders and no recorder", O{"", "", "", 200, 0, 150}, false, "op-secret",
       {lby::LEK_Loading, lby::LEK_DeviceLimit, lby::LEK_Unsupported, lby::LEK_Finished}},
      {"a recorder that cannot be reached", O{}, true, "op-secret",
       {lby::LEK_Loading, lby::LEK_TimedOut, lby::LEK_Finished}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system_.setOverrides(c.overrides);
    system_.setCameras(c.withCameras ? cameras : std::vector<FakeManagementSystem::Camera>{}, {});
    events_.clear();
    EXPECT_EQ(manager_->openRemoteSite(system_.baseURL().c_str(), "operator", c.password,
                                       lby::LOBBY_TYPE_MANAGEMENT),
              0);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(kinds(), c.kinds);
    for (const lby::LobbyEvent& e : events_) {
      if (e.kind == lby::LEK_Unsupported) {
        EXPECT_EQ(e.payload.unsupported.reason, 1u);
      }
      // The folders past the site's 128 groups are counted.
      if (e.kind == lby::LEK_DeviceLimit) {
        EXPECT_EQ(e.payload.deviceLimit.leftOut, 22u);
      }
    }
  }
}

TEST_F(LobbyBackendZorbTest, AnAddressWithoutTypeIsProbedAndLoggedInto) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  manager_->openRemoteSite(system_.baseURL().c_str(), "operator", "op-secret", 0);
  const bool ended = waitForOutcome();
  const std::string output =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  // Neither the password nor the session id is ever printed.
  EXPECT_FALSE(lobbytest::contains(output, "op-secret"));
  EXPECT_FALSE(lobbytest::contains(output, "session-7f3a"));
  // The service answered the probe; without cameras it has no recorder.
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_DeterminingType, lby::LEK_Loading,
                                            lby::LEK_Unsupported, lby::LEK_Finished}));
  // The login carried the credentials, the source list the session, and the session ended.
  const std::vector<std::string> seen = system_.seen();
  auto has = [&](const std::string& line) {
    for (const std::string& s : seen) {
      if (s == line) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("/Dorn/DirectCall/Login Username=operator"));
  EXPECT_TRUE(has("/Dorn/DirectCall/Login Password=op-secret"));
  EXPECT_TRUE(has("/Dorn/DirectCall/Sources LogOnID=session-7f3a"));
  EXPECT_TRUE(has("/Dorn/DirectCall/Sources Detail=RI+EI+CC+RC+EC"));
  EXPECT_EQ(system_.logoffs(), 1u);
}

TEST_F(LobbyBackendZorbTest, CredentialsAreNotSentOverPlainHttp) {
  FakeManagementSystem plain(false);
  ASSERT_TRUE(plain.start());
  manager_->openRemoteSite(plain.baseURL().c_str(), "operator", "op-secret",
                           lby::LOBBY_TYPE_MANAGEMENT);
  ASSERT_TRUE(waitForOutcome());
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_AuthenticationFailed,
                                            lby::LEK_Finished}));
  for (const std::string& line : plain.seen()) {
    EXPECT_FALSE(lobbytest::contains(line, "op-secret")) << line;
    EXPECT_FALSE(lobbytest::contains(line, "/Dorn/DirectCall/Login")) << line;
  }
}

TEST_F(LobbyBackendZorbTest, AStoredSiteIsRetriedOnceAtItsExternalAddress) {
  FakeManagementSystem outside;
  ASSERT_TRUE(outside.start());
  struct Case {
    const char* name;
    bool external;          // the site has an external URL
    const char* outsideMac;  // the recorder MAC the external address reports
    std::vector<uint32_t> kinds;
    bool outsideAsked;
    const char* localMac = "001122334455";  // another recorder than the site's
    int localDelayMs = 0;
  };
  const Case cases[] = {
      {"the external address is the site's", true, "0011223344AA",
       {lby::LEK_Loading, lby::LEK_Unsupported, lby::LEK_Finished}, true},
      {"the external address differs too", true, "001122334499",
       {lby::LEK_Loading, lby::LEK_StoredDataCorrupt, lby::LEK_Finished}, true},
      {"no external address", false, "0011223344AA",
       {lby::LEK_Loading, lby::LEK_StoredDataCorrupt, lby::LEK_Finished}, false},
      // The local address is given 3 s to answer.
      {"the local address answers too late", true, "0011223344AA",
       {lby::LEK_Loading, lby::LEK_Unsupported, lby::LEK_Finished}, true, "0011223344AA", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeManagementSystem::Overrides local;
    local.serverInfoDelayMs = c.localDelayMs;
    system_.setOverrides(local);
    system_.setRecorder(c.localMac, "https://rec:rpw@127.0.0.1:1/");
    outside.setRecorder(c.outsideMac, "https://rec:rpw@127.0.0.1:1/");
    lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
    lby::LobbyInfo& info = lobby->getInfo();
    info.type = lby::LOBBY_TYPE_MANAGEMENT;
    info.hasRemoteAccess = 1;
    lby::LobbyRemoteAccess& access = info.remoteAccess;
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0xAA};
    std::memcpy(access.mac, mac, 6);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(access.localIpv4, loopback, 4);
    access.useHttps = 1;
    access.localHttpsPort = static_cast<uint16_t>(system_.port());
    if (c.external) {
      std::snprintf(access.externalHost, sizeof(access.externalHost), "127.0.0.1");
      access.externalHttpsPort = static_cast<uint16_t>(outside.port());
    }
    manager_->saveLobby(lobby);
    const sys::UUID id = info.siteId;
    manager_->destroyLobby(lobby);
    const size_t outsideBefore = outside.seen().size();
    events_.clear();
    ASSERT_EQ(manager_->openLobby(id, "operator", "op-secret"), lby::LS_Success);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(kinds(), c.kinds);
    EXPECT_EQ(outside.seen().size() > outsideBefore, c.outsideAsked);
  }
}

// The site gets exactly the sources that its recorder records, matched by address and line.
TEST_F(LobbyBackendZorbTest, TheSiteHoldsTheSourcesItsRecorderRecords) {
  devicesim::SimulatorOptions o;
  o.cameras = 2;
  o.recorder = true;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  const devicesim::DeviceInfo recorder = sim.device(2);
  char mac[13];
  std::snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", recorder.mac[0], recorder.mac[1],
                recorder.mac[2], recorder.mac[3], recorder.mac[4], recorder.mac[5]);
  system_.setRecorder(mac, "http://service:service@" + recorder.address + ":" +
                               std::to_string(recorder.protocolPort) + "/");
  // The user has confirmed the recorder's certificate once it was presented, as the certificate
  // dialog would.
  const std::string secure =
      "https://" + recorder.address + ":" + std::to_string(recorder.httpsPort) + "/";
  struct Shown {
    std::mutex mutex;
    std::vector<uint8_t> certificate;
  } shown;
  xcmplus::XcmClient::setCertificateCheckingMode(
      1, false,
      [](void* context, const xcmplus::XcmHeader&, xcmplus::XcmInputStream& payload) {
        auto* s = static_cast<Shown*>(context);
        std::lock_guard lock(s->mutex);
        s->certificate.assign(payload.current(), payload.current() + payload.unread());
      },
      &shown);
  xcmplus::XcmClient presented(secure.c_str(), 0, 0);
  presented.connect();
  const auto seen = [&] {
    std::lock_guard lock(shown.mutex);
    return !shown.certificate.empty();
  };
  for (int i = 0; i < 500 && !seen(); ++i) sys::sleepMs(10);
  xcmplus::XcmClient::setCertificateCheckingMode(1, false, nullptr, nullptr);
  {
    std::lock_guard lock(shown.mutex);
    presented.approved(shown.certificate);
  }
  const std::string first = sim.device(0).address;
  const std::string second = sim.device(1).address;
  system_.setCameras({{"Door", "http://cam:pw@" + first + ":80/", 1},
                      {"Not recorded", "http://cam:pw@127.0.0.9:80/", 1}},
                     {{"Yard", "http://cam:pw@" + second + ":80/", 1,
                       R"("AllowLive":true,"AllowPTZ":true,"AllowExport":false)"},
                      {"Other line", "http://cam:pw@" + second + ":80/", 2}});
  manager_->openRemoteSite(system_.baseURL().c_str(), "operator", "op-secret",
                           lby::LOBBY_TYPE_MANAGEMENT);
  ASSERT_TRUE(waitForOutcome());
  ASSERT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_Loaded}));
  lby::Lobby* lobby = events_.back().object;
  // The recorder under its key, and the two cameras it records under theirs.
  std::vector<std::u16string> names;
  int recorders = 0;
  for (int i = 0; i < lobby->getDeviceCount(); ++i) {
    const lby::LobbyDeviceEntry& device = lobby->getDevice(i);
    if (device.kind == lby::LDK_Recorder) {
      ++recorders;
      EXPECT_EQ(device.deviceId, lby::DeviceKey(recorder.mac).id);
      continue;
    }
    names.push_back(device.name);
    EXPECT_EQ(device.deviceId, lby::DeviceKey(recorder.mac, device.hostNumber).id);
    // Rights and rights mask are what the management system allows.
    const uint32_t rights = device.name == std::u16string(u"Yard") ? 0x90001u : 0x80001u;
    EXPECT_EQ(device.reserved2, rights);
    EXPECT_EQ(static_cast<uint32_t>(device.reserved3), rights);
  }
  EXPECT_EQ(recorders, 1);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Door", u"Yard"}));
  destroyLoadedLobbies();
}

// A login that ended before the next one began never ends that one: its queued end is its own.
TEST_F(LobbyBackendZorbTest, TheEndOfALoginGivenUpDoesNotFinishTheNextOne) {
  lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
  lobby->getInfo().type = lby::LOBBY_TYPE_MANAGEMENT;
  lobby->getInfo().hasRemoteAccess = 1;  // and no address to log in at
  manager_->saveLobby(lobby);
  const sys::UUID id = lobby->getInfo().siteId;
  manager_->destroyLobby(lobby);
  system_.setCameras({}, {});
  events_.clear();
  ASSERT_EQ(manager_->openLobby(id, "operator", "op-secret"), lby::LS_Success);
  // The next login starts before the main loop ran the first one's end.
  EXPECT_EQ(manager_->openRemoteSite(system_.baseURL().c_str(), "operator", "op-secret",
                                     lby::LOBBY_TYPE_MANAGEMENT),
            0);
  ASSERT_TRUE(waitForOutcome());
  for (int i = 0; i < 3000 && events_.size() < 5; ++i) {
    drain();
    sys::sleepMs(10);
  }
  // The first ends for want of an address; the second asks the service, which lists no recorder.
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_InternalError, lby::LEK_Finished,
                                            lby::LEK_Loading, lby::LEK_Unsupported,
                                            lby::LEK_Finished}));
  destroyLoadedLobbies();
}

}  // namespace
