/*
 * Checks which zone the lobby manager selects when a lobby's devices answer at their local
 * address, at their external one, or at neither. Simulated cameras on loopback addresses play the
 * devices, and closed ports or a muted command stand for unreachable ones. A test fills device
 * entries, calls detectZone and pumps the main queue through waitForZone until the zone event is
 * recorded. Before its lobby is destroyed, a repeated detection is cancelled and the queue
 * drained, so that leftovers of one round do not reach the next.
 */
#include "video/lobby/lobby_zone_detection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devicesim/simulator.h"
#include "foundation/platform/thread.h"
#include "lobby_test_support.h"
#include "video/lobby/lobby_settings.h"

namespace {

class LobbyZoneDetectionTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    // The tests take the ports to connect to from the running simulator's DeviceInfo, not from
    // these options.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }

  void TearDown() override {
    // Stopped while the simulator still runs, so the manager's last tasks do not meet a vanished
    // peer. The base TearDown calls stopManager again, which then does nothing.
    stopManager();
    // The time-outs are set through a free function, not on the manager, so values from one test
    // would otherwise carry over into the next.
    lby::setZoneProbeTimeouts(0, 0);
    sim_.reset();
    LobbyEnvironment::TearDown();
  }

  // Runs main-thread tasks until an event 11 arrived or 30 s passed.
  bool waitForZone() {
    for (int i = 0; i < 3000; ++i) {
      drain();
      // The whole record is searched, so an event of an earlier detection would end the wait at
      // once; clear events_ before starting another detection.
      for (const lby::LobbyEvent& e : events_) {
        if (e.kind == lby::LEK_ZoneSelected) return true;
      }
      sys::sleepMs(10);
    }
    return false;
  }

  std::unique_ptr<devicesim::Simulator> sim_;
};

TEST_F(LobbyZoneDetectionTest, LocalThenExternalAnswersDecideTheZone) {
  struct Case {
    const char* name;
    bool localReachable;  // the local address is the simulated camera's
    bool macMatches;
    bool macZero;         // the entry has no MAC address: any answer counts
    bool externalHost;    // the external host is the simulated camera
    uint32_t zone;
  };
  const Case cases[] = {
      {"the camera answers with its MAC", true, true, false, false, lby::LZ_Local},
      {"the entry knows no MAC", true, false, true, false, lby::LZ_Local},
      {"another device answers, no external host", true, false, false, false, lby::LZ_None},
      {"another device answers, the external one answers", true, false, false, true,
       lby::LZ_Internet},
      {"nothing answers locally, the external one answers", false, true, false, true,
       lby::LZ_Internet},
      {"nothing answers anywhere", false, true, false, false, lby::LZ_None},
  };
  const devicesim::DeviceInfo camera = sim_->device(0);
  in_addr address{};
  ASSERT_EQ(inet_pton(AF_INET, camera.address.c_str(), &address), 1);
  startManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
    lby::LobbyDeviceEntry* device = lobby->addDevice();
    // inet_pton yields the bytes in network order, so they are copied as they stand, without
    // swapping.
    std::memcpy(device->localIpv4, &address, 4);
    // A closed port of the loopback address: the local probe fails at once.
    device->localHttpPort = c.localReachable ? camera.protocolPort : 1;
    std::memcpy(device->mac, camera.mac, 6);
    // XOR with a non-zero value changes the byte whatever it was, so the entry's MAC surely
    // differs from the camera's.
    if (!c.macMatches) device->mac[5] ^= 0x5A;
    // Comes last because it overrides the two steps above: in "the entry knows no MAC" the copied
    // address is wiped again.
    if (c.macZero) std::memset(device->mac, 0, 6);
    std::snprintf(device->user, sizeof(device->user), "live");
    std::snprintf(device->password, sizeof(device->password), "live");
    if (c.externalHost) {
      std::snprintf(device->externalHost, sizeof(device->externalHost), "%s",
                    camera.address.c_str());
      device->externalHttpPort = camera.protocolPort;
    }
    // Also makes the front of the record belong to this case, which the check for the started
    // event relies on.
    events_.clear();
    manager_->detectZone(lobby);
    ASSERT_TRUE(waitForZone());
    // Collecting all zone events instead of the first makes a repeated selection recorded by now
    // fail the comparison.
    std::vector<uint32_t> zones;
    for (const lby::LobbyEvent& e : events_) {
      if (e.kind == lby::LEK_ZoneSelected) zones.push_back(e.payload.zoneSelected.zone);
    }
    EXPECT_EQ(kinds().front(), lby::LEK_ZoneDetectionStarted);
    EXPECT_EQ(zones, std::vector<uint32_t>{c.zone});
    // Cancelling and then draining lets tasks already queued run while the lobby still exists.
    manager_->cancelRemoteLogins();
    drain();
    manager_->destroyLobby(lobby);
  }
}

TEST_F(LobbyZoneDetectionTest, ASiteHostIsTheOnlyDeviceAsked) {
  const devicesim::DeviceInfo camera = sim_->device(0);
  in_addr address{};
  ASSERT_EQ(inet_pton(AF_INET, camera.address.c_str(), &address), 1);
  startManager();
  lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
  // The first device would answer, but the host is the second, which cannot be reached.
  for (int i = 0; i < 2; ++i) {
    lby::LobbyDeviceEntry* device = lobby->addDevice();
    std::memcpy(device->localIpv4, &address, 4);
    device->localHttpPort = i == 0 ? camera.protocolPort : 1;
    std::memcpy(device->mac, camera.mac, 6);
    std::snprintf(device->user, sizeof(device->user), "live");
    std::snprintf(device->password, sizeof(device->password), "live");
    // Were all devices asked, the first would match by address, port and MAC and give LZ_Local;
    // LZ_None therefore shows that the host flag decided.
    device->siteHost = i == 1;
  }
  manager_->detectZone(lobby);
  ASSERT_TRUE(waitForZone());
  // The wait ends on the zone event, and this reads the last recorded one, so nothing may be
  // recorded after it in the same drain.
  EXPECT_EQ(events_.back().payload.zoneSelected.zone, lby::LZ_None);
  manager_->destroyLobby(lobby);
}

// Local and external addresses apart: devices at 127.0.0.11 and 127.0.0.12 answer, one at
// 127.0.0.21 never does; the time-outs are shortened.
TEST_F(LobbyZoneDetectionTest, LocalAndExternalAddressesOfTheirOwn) {
  devicesim::SimulatorOptions o;
  o.cameras = 2;
  o.addressPrefix = "127.0.0.1";
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.loopFrames = 4;
  o.users.push_back({"watch", "zone-secret", 3});
  o.users.push_back({"outside", "ext-secret", 3});
  devicesim::Simulator answering(o);
  // The options object is reused, so the second simulator keeps the users and loop length and
  // differs in camera count, prefix and the muted command.
  o.cameras = 1;
  o.addressPrefix = "127.0.0.2";
  // The same command number is counted below on the answering simulator to tell whether its
  // external camera was asked.
  o.faults.silentCommands = {0x00bc0c30};
  devicesim::Simulator silent(o);
  std::string error;
  ASSERT_TRUE(answering.start(&error)) << error;
  ASSERT_TRUE(silent.start(&error)) << error;
  const devicesim::DeviceInfo local = answering.device(0);
  const devicesim::DeviceInfo external = answering.device(1);
  const devicesim::DeviceInfo mute = silent.device(0);
  ASSERT_EQ(local.address, "127.0.0.11");
  ASSERT_EQ(external.address, "127.0.0.12");
  ASSERT_EQ(mute.address, "127.0.0.21");
  lby::setZoneProbeTimeouts(300, 600);

  struct Case {
    const char* name;
    const devicesim::DeviceInfo* atLocal;
    bool macMatches;
    const devicesim::DeviceInfo* atExternal;
    uint32_t zone;
    // Refers to the answering simulator's second camera only. It is false in the last two rows
    // because the external address there belongs to the silent simulator, whose commands are not
    // counted.
    bool externalAsked;
  };
  const Case cases[] = {
      {"the local device answers", &local, true, &external, lby::LZ_Local, false},
      {"another device answers locally", &local, false, &external, lby::LZ_Internet, true},
      {"the local address stays silent", &mute, true, &external, lby::LZ_Internet, true},
      {"the external address stays silent", &local, false, &mute, lby::LZ_None, false},
      {"both stay silent", &mute, true, &mute, lby::LZ_None, false},
  };
  startManager();
  lobbytest::OutputCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
    lby::LobbyDeviceEntry* device = lobby->addDevice();
    in_addr address{};
    ASSERT_EQ(inet_pton(AF_INET, c.atLocal->address.c_str(), &address), 1);
    std::memcpy(device->localIpv4, &address, 4);
    device->localHttpPort = c.atLocal->protocolPort;
    // For a mismatch the entry gets the MAC of the other answering camera, so the local camera
    // answers with an address the entry does not have.
    std::memcpy(device->mac, c.macMatches ? c.atLocal->mac : external.mac, 6);
    std::snprintf(device->user, sizeof(device->user), "watch");
    std::snprintf(device->password, sizeof(device->password), "zone-secret");
    std::snprintf(device->externalHost, sizeof(device->externalHost), "%s",
                  c.atExternal->address.c_str());
    device->externalHttpPort = c.atExternal->protocolPort;
    // Separate credentials for the external address; both passwords are looked for in the captured
    // output at the end.
    std::snprintf(device->externalUser, sizeof(device->externalUser), "outside");
    std::snprintf(device->externalPassword, sizeof(device->externalPassword), "ext-secret");
    // The counter runs on across the cases, so only its growth during this one tells whether the
    // camera was asked.
    const uint64_t externalBefore = answering.commandCount(1, 0x00bc0c30);
    events_.clear();
    manager_->detectZone(lobby);
    ASSERT_TRUE(waitForZone());
    std::vector<uint32_t> zones;
    for (const lby::LobbyEvent& e : events_) {
      if (e.kind == lby::LEK_ZoneSelected) zones.push_back(e.payload.zoneSelected.zone);
    }
    EXPECT_EQ(zones, std::vector<uint32_t>{c.zone});
    EXPECT_EQ(answering.commandCount(1, 0x00bc0c30) > externalBefore, c.externalAsked);
    manager_->cancelRemoteLogins();
    drain();
    manager_->destroyLobby(lobby);
  }
  lobbytest::expectNoSecrets(capture.take(), {"zone-secret", "ext-secret"});
}

// A detection cancelled while the last local answer sends the external probes: no probe's
// answer may come after its record is freed (ASan reports such a use).
TEST_F(LobbyZoneDetectionTest, CancelWhileExternalProbesAreSent) {
  const devicesim::DeviceInfo camera = sim_->device(0);
  in_addr address{};
  ASSERT_EQ(inet_pton(AF_INET, camera.address.c_str(), &address), 1);
  startManager();
  lby::setZoneProbeTimeouts(2000, 2000);
  lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
  // Closed ports of the loopback address: every probe fails at once.
  for (int i = 0; i < 64; ++i) {
    lby::LobbyDeviceEntry* device = lobby->addDevice();
    ASSERT_NE(device, nullptr);
    std::memcpy(device->localIpv4, &address, 4);
    device->localHttpPort = 1;
    std::memcpy(device->mac, camera.mac, 6);
    std::snprintf(device->user, sizeof(device->user), "live");
    std::snprintf(device->password, sizeof(device->password), "live");
    std::snprintf(device->externalHost, sizeof(device->externalHost), "%s", camera.address.c_str());
    device->externalHttpPort = 2;
  }
  for (int round = 0; round < 400; ++round) {
    manager_->detectZone(lobby);
    // Delays of 0 to 11 ms come round about 33 times each, moving the cancellation across the
    // local probes, the hand-over to the external ones and their end. The queue is not drained
    // inside the loop, so its tasks wait for the drain below.
    sys::sleepMs(static_cast<uint32_t>(round % 12));
    manager_->cancelRemoteLogins();
  }
  // Answers of requests that outlived their records would arrive now.
  sys::sleepMs(300);
  // No zone is checked here, as a cancelled round may or may not have got that far; the test
  // passes when the late tasks run without touching freed memory.
  drain();
  manager_->destroyLobby(lobby);
}

}  // namespace
