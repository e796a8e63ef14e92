/*
 * Runs a device simulator with three cameras at a placed site and checks geolocation from both
 * ends of the connection. Raw requests show which login may write position, orientation and
 * height, while devices added to a device manager show what is gathered from each camera and which
 * permissions the login receives. A last test changes a password while a connection is open. The
 * simulator must be started first in each test, since the URLs and device addresses come from it,
 * and the managers are made just in the test that needs them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "../xcmplus/recorder.h"
#include "device_test_site.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace {

constexpr uint32_t POSITION_READ = 0x0bdf0c30;
constexpr uint32_t POSITION_WRITE = 0x0bdf0c31;
constexpr uint32_t ORIENTATION_WRITE = 0x0be50c31;
constexpr uint32_t HEIGHT_WRITE = 0x0be10c31;

// A placed site whose second camera has no geolocation and whose third reports a cartesian place.
class DevicesimGeolocation : public DeviceTestSite {
 protected:
  void startPlacedSite() {
    devicesim::SimulatorOptions o;
    o.cameras = 3;
    o.placedSite = true;
    o.noGeolocationCamera = 2;
    o.cartesianCamera = 3;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }
  void TearDown() override {
    // The device manager was created with the discovery manager, so it is destroyed first. Both go
    // before the base class tears down the rest, and tests that never made them leave the pointers
    // null.
    if (manager_) video::destroyDeviceManager(manager_);
    if (discovery_) cfg::destroyDeviceDiscoveryManager(discovery_);
    DeviceTestSite::TearDown();
  }

  std::string url(size_t index, const char* user, const char* password) {
    return sim_->url(index, user, password, false);
  }
  // One request's reply on a new client of that login.
  Recorded request(size_t index, const char* user, const char* password, uint32_t command,
                   const xcmplus::XcmOutputStream& payload) {
    xcmplus::XcmClient client(url(index, user, password).c_str(), 0, 1);
    Recorder reply;
    client.sendRequest(0, command, payload, &Recorder::callback, &reply);
    // Without a reply this records a failure, and the function returns a default Recorded instead
    // of indexing an empty list, so the caller's later checks still run.
    EXPECT_TRUE(reply.waitFor(1));
    return reply.count() ? reply.calls()[0] : Recorded{};
  }

  // Adds the camera at a zero-based index and returns at once, so the caller must pump until the
  // device is ready. The password is the login's own name, which holds for the logins used here
  // until setPassword changes one.
  video::Device* addDevice(size_t index, const char* user) {
    const devicesim::DeviceInfo info = sim_->device(index);
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "%s", user);
    std::snprintf(access.password, sizeof access.password, "%s", user);
    video::DeviceDesc desc;
    // Ids start at 1 for index 0, so the three cameras get distinct ids and none is all zeros.
    desc.deviceId.bytes[0] = static_cast<uint8_t>(index + 1);
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 2;
    video::Device* device = manager_->createDevice(desc);
    EXPECT_NE(device, nullptr);
    manager_->addDevice(device);
    return device;
  }

  cfg::DeviceDiscoveryManager* discovery_ = nullptr;
  video::DeviceManager* manager_ = nullptr;
};

xcmplus::XcmOutputStream geographicPosition() {
  xcmplus::XcmOutputStream p;
  // The first field is the size of the whole block, itself included: 2 + 2 + 8 + 8 + 4 = 24. The
  // orientation and height blocks follow the same rule with 2 + 2 + 4 = 8.
  p.writeU16(24).writeU16(2).writeU64(0x1000000000000000ull).writeU64(0x2000000000000000ull).writeU32(0);
  return p;
}

TEST_F(DevicesimGeolocation, OnlyTheServiceLoginMovesTheCameraAndItsPositionReadsBack) {
  startPlacedSite();
  const xcmplus::XcmOutputStream position = geographicPosition();
  xcmplus::XcmOutputStream orientation;
  orientation.writeU16(8).writeU16(1).writeU32(0x40000000);
  xcmplus::XcmOutputStream height;
  height.writeU16(8).writeU16(1).writeS32(3 << 16);
  struct Write {
    uint32_t command;
    const xcmplus::XcmOutputStream* payload;
  } writes[] = {{POSITION_WRITE, &position}, {ORIENTATION_WRITE, &orientation}, {HEIGHT_WRITE, &height}};
  // All refused writes come before the first accepted one, so the read that follows can show that
  // none of the six attempts left a trace.
  for (const char* refused : {"user", "live"}) {
    for (const Write& w : writes) {
      SCOPED_TRACE(std::string(refused) + " " + std::to_string(w.command));
      EXPECT_EQ(request(0, refused, refused, w.command, *w.payload).header.errorCode, xcmplus::protocol::ERROR_REFUSED);
    }
  }
  // Nothing of the refused writes was stored: the camera still reports its own place.
  const Recorded before = request(0, "user", "user", POSITION_READ, xcmplus::noPayload);
  ASSERT_EQ(before.header.errorCode, 0u);
  // The position must differ from the written block here, otherwise the equality at the end of the
  // test would prove nothing about the service login's write.
  EXPECT_NE(before.payload, std::vector<uint8_t>(position.data(), position.data() + position.size()));
  for (const Write& w : writes) {
    EXPECT_EQ(request(0, "service", "service", w.command, *w.payload).header.errorCode, 0u) << w.command;
  }
  // The service login wrote the block and the user login reads it on another client, so the value
  // has to be kept by the camera and not by a connection. It must come back byte for byte.
  const Recorded after = request(0, "user", "user", POSITION_READ, xcmplus::noPayload);
  EXPECT_EQ(after.payload, std::vector<uint8_t>(position.data(), position.data() + position.size()));
}

TEST_F(DevicesimGeolocation, GatheredBlocksFollowTheSwitchesAndTheRightsTheLevel) {
  startPlacedSite();
  discovery_ = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
  manager_ = video::createDeviceManager(utils::defaultHeap(), queue_, discovery_, 200);
  // Each camera gets a different login, so one run covers three kinds of geolocation and three
  // levels of rights.
  video::Device* placed = addDevice(0, "user");
  video::Device* without = addDevice(1, "service");
  video::Device* cartesian = addDevice(2, "live");
  // Details and permissions are looked at once all three devices are ready; the pump lets their
  // work on the queue proceed until then.
  ASSERT_TRUE(pumpUntil([&] {
    return placed->getState() == video::DS_Ready && without->getState() == video::DS_Ready &&
           cartesian->getState() == video::DS_Ready;
  }));
  video::DeviceDetails d;
  ASSERT_TRUE(placed->getGatheredDetails(d));
  EXPECT_EQ(d.installationA, 2u);   // geolocation changeable
  EXPECT_EQ(d.installationB, 3u);
  EXPECT_NE(d.installationC, 0u);
  EXPECT_EQ(d.positionKind, 2u);
  // The gathered latitude is in radians: about 0.9167 * 180 / pi gives 52.52 degrees.
  EXPECT_NEAR(d.position.geographic.latitude * 180.0 / std::numbers::pi, 52.52, 0.01);
  EXPECT_EQ(d.orientationKind, 2u);
  ASSERT_TRUE(without->getGatheredDetails(d));
  EXPECT_EQ(d.installationA, 0u);
  ASSERT_TRUE(cartesian->getGatheredDetails(d));
  EXPECT_EQ(d.installationA, 2u);
  EXPECT_EQ(d.positionKind, 3u);
  // Reading the geolocation (0x100) and changing it (0x100000) by the login's level.
  EXPECT_TRUE(placed->hasPermissions(0x100));
  EXPECT_FALSE(placed->hasPermissions(0x100000));
  // Both bits are asked for in one mask. This camera has no geolocation, yet the service login
  // holds both rights, so permissions follow the login and not what the camera can report.
  EXPECT_TRUE(without->hasPermissions(0x100 | 0x100000));
  EXPECT_FALSE(cartesian->hasPermissions(0x100000));
}

TEST_F(DevicesimGeolocation, NewPasswordRefusesTheOldOneFromTheNextLogOn) {
  startPlacedSite();
  // This client must be connected before the password changes, because the test is about what
  // happens to a connection that was opened with the old one.
  xcmplus::XcmClient old(url(0, "service", "service").c_str(), 0, 1);
  Recorder messages;
  old.subscribeMessageCallback(&Recorder::callback, &messages, nullptr, 0, nullptr);
  old.connect();
  ASSERT_TRUE(messages.waitForCommand(xcmplus::protocol::MSG_CONNECTED));
  sim_->setPassword(0, "service", "fresh-2");
  // The open connection is closed; logging on again with the old password is refused.
  Recorder reply;
  old.sendRequest(0, POSITION_READ, xcmplus::noPayload, &Recorder::callback, &reply);
  ASSERT_TRUE(reply.waitFor(1));
  // Just a failure is required here, with no particular code. The fresh client below pins the
  // code, since its log on with the old password has to be answered with access denied.
  EXPECT_NE(reply.calls()[0].header.errorCode, 0u);
  EXPECT_EQ(request(0, "service", "service", POSITION_READ, xcmplus::noPayload).header.errorCode,
            xcmplus::protocol::ERROR_ACCESS_DENIED);
  EXPECT_EQ(request(0, "service", "fresh-2", POSITION_READ, xcmplus::noPayload).header.errorCode, 0u);
}

}  // namespace
