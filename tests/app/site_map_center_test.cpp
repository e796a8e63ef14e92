/*
 * Checks the centre that siteMapCenter derives for a site from the positions of its devices. Each
 * case makes a lobby with the site's own coordinates, adds one device entry per place and offers
 * matching fake devices through a device manager. Entry and device are linked by id alone, so a
 * device can be listed in the lobby and still be unknown to the manager. The result says whether a
 * centre was found, and the outputs are compared accordingly.
 */
#include "app/session/site_map_center.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "fake_pin_devices.h"
#include "foundation/utils/heap.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"

namespace {

constexpr double NAN_DEGREES = std::numeric_limits<double>::quiet_NaN();

// Both flags default to true, so a row usually gives just coordinates: {10, 30, false} is a device
// the lobby lists but the manager lacks.
struct Place {
  double latitude, longitude;
  bool known = true;   // the device manager has the device
  bool placed = true;  // it reports a geographic position
};

TEST(SiteMapCenter, ASiteWithoutLocationGetsTheCentreOfItsCameras) {
  // The centre is that of the bounding box, not the mean. Latitudes 10, 12 and 20 give (10 + 20) /
  // 2 = 15, where the mean would be 14. The limits of 90 and 180 degrees themselves still count as
  // valid.
  const struct {
    const char* name;
    double siteLatitude, siteLongitude;
    std::vector<Place> places;
    bool located;
    double latitude, longitude;
  } cases[] = {
      {"two cameras", NAN_DEGREES, NAN_DEGREES, {{10, 30}, {20, 50}}, true, 15, 40},
      {"three, the box's centre", NAN_DEGREES, NAN_DEGREES, {{10, 30}, {12, 31}, {20, 50}}, true, 15, 40},
      {"one not a number", NAN_DEGREES, NAN_DEGREES, {{NAN_DEGREES, 30}, {20, 50}}, true, 20, 50},
      // A position no map can show (the camera gets no pin for it) places no site.
      {"one past the pole", NAN_DEGREES, NAN_DEGREES, {{120, 30}, {20, 50}}, true, 20, 50},
      {"one past the antimeridian", NAN_DEGREES, NAN_DEGREES, {{10, -200}, {20, 50}}, true, 20, 50},
      {"one infinite", NAN_DEGREES, NAN_DEGREES, {{10, HUGE_VAL}, {20, 50}}, true, 20, 50},
      {"only unplaceable ones", NAN_DEGREES, NAN_DEGREES, {{-95, 30}}, false, 0, 0},
      {"the poles and the antimeridian themselves", NAN_DEGREES, NAN_DEGREES, {{90, 180}, {-90, -180}}, true, 0, 0},
      {"an unknown device", NAN_DEGREES, NAN_DEGREES, {{10, 30, false}, {20, 50}}, true, 20, 50},
      {"no geographic position", NAN_DEGREES, NAN_DEGREES, {{10, 30, true, false}}, false, 0, 0},
      {"no devices", NAN_DEGREES, NAN_DEGREES, {}, false, 0, 0},
      {"a located site is never moved", 48.2, 16.4, {{10, 30}}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lby::Lobby* lobby = lby::createLobby(utils::defaultHeap(), true, nullptr);
    ASSERT_NE(lobby, nullptr);
    lobby->getInfo().latitude = c.siteLatitude;
    lobby->getInfo().longitude = c.siteLongitude;
    pintest::FakeDeviceManager devices;
    std::vector<std::unique_ptr<pintest::FakeDevice>> cameras;
    for (const Place& p : c.places) {
      // The size is read before the new device is in the list, so ids start at 1 and differ within
      // a case.
      cameras.push_back(std::make_unique<pintest::FakeDevice>(static_cast<uint8_t>(cameras.size() + 1)));
      if (p.placed) cameras.back()->placeAt(p.latitude, p.longitude);
      if (p.known) devices.devices.push_back(cameras.back().get());
      lby::LobbyDeviceEntry* entry = lobby->addDevice();
      ASSERT_NE(entry, nullptr);
      entry->deviceId = *cameras.back()->getId();
    }
    // Neither output is expected to become -1 in a located case, so the value reveals whether the
    // function wrote to it.
    double latitude = -1, longitude = -1;
    EXPECT_EQ(app::siteMapCenter(*lobby, devices, &latitude, &longitude), c.located);
    if (c.located) {
      EXPECT_NEAR(latitude, c.latitude, 1e-5);
      EXPECT_NEAR(longitude, c.longitude, 1e-5);
    } else {
      EXPECT_EQ(latitude, -1);  // untouched
    }
    lby::destroyLobby(lobby);
  }
}

}  // namespace
