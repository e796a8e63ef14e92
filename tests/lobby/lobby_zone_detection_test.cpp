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

namespace {

class LobbyZoneDetectionTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }

  void TearDown() override {
    stopManager();
    sim_.reset();
    LobbyEnvironment::TearDown();
  }

  // Runs main-thread tasks until an event 11 arrived or 30 s passed.
  bool waitForZone() {
    for (int i = 0; i < 3000; ++i) {
      drain();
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
    std::memcpy(device->localIpv4, &address, 4);
    // A closed port of the loopback address: the local probe fails at once.
    device->localHttpPort = c.localReachable ? camera.protocolPort : 1;
    std::memcpy(device->mac, camera.mac, 6);
    if (!c.macMatches) device->mac[5] ^= 0x5A;
    if (c.macZero) std::memset(device->mac, 0, 6);
    std::snprintf(device->user, sizeof(device->user), "live");
    std::snprintf(device->password, sizeof(device->password), "live");
    if (c.externalHost) {
      std::snprintf(device->externalHost, sizeof(device->externalHost), "%s",
                    camera.address.c_str());
      device->externalHttpPort = camera.protocolPort;
    }
    events_.clear();
    manager_->detectZone(lobby);
    ASSERT_TRUE(waitForZone());
    std::vector<uint32_t> zones;
    for (const lby::LobbyEvent& e : events_) {
      if (e.kind == lby::LEK_ZoneSelected) zones.push_back(e.payload.zoneSelected.zone);
    }
    EXPECT_EQ(kinds().front(), lby::LEK_ZoneDetectionStarted);
    EXPECT_EQ(zones, std::vector<uint32_t>{c.zone});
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
    device->siteHost = i == 1;
  }
  manager_->detectZone(lobby);
  ASSERT_TRUE(waitForZone());
  EXPECT_EQ(events_.back().payload.zoneSelected.zone, lby::LZ_None);
  manager_->destroyLobby(lobby);
}

}  // namespace
