// What a device makes of a unit that reports another firmware, type or MAC than its site expects
// (devicesim's identities), and the name and type operations the device tree uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device_test_site.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"

using namespace video;

namespace {

// Connects one simulated camera, whose reported identity can be overridden, to a manager. The base
// fixture supplies the queue and the simulator.
class DeviceIdentityTest : public DeviceTestSite {
 protected:
  void TearDown() override {
    // The table test destroys its managers itself and leaves null here. A remaining manager goes
    // before the base fixture's teardown because it was created on that fixture's queue.
    if (manager_) destroyDeviceManager(manager_);
    DeviceTestSite::TearDown();
  }

  Device* connect(const devicesim::IdentityOverride& identity, uint32_t verification, uint32_t expectedType,
                  const char* name) {
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    // The ports in use are read back from the device info below, so no fixed number is assumed.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    // Key 1 here and index 0 in device(0) mean the same single camera.
    o.identities[1] = identity;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    EXPECT_TRUE(sim_->start(&error)) << error;
    // With a reconnect period of 60000 ms no timer run disturbs a failure state while the test
    // looks at it.
    manager_ = createDeviceManager(utils::defaultHeap(), queue_, nullptr, 60000);
    // Set before the device is added, so that the first gathering already follows it.
    manager_->setDeviceVerification(verification);
    const devicesim::DeviceInfo info = sim_->device(0);
    NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "live");
    std::snprintf(access.password, sizeof access.password, "live");
    DeviceDesc desc;
    desc.deviceId.bytes[7] = 1;
    desc.networkAccess = &access;
    // The site expects the address in the simulator's info. A mismatch therefore comes from the
    // override, which makes the unit report another one.
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = expectedType;
    Device* device = manager_->createDevice(desc);
    if (name) device->setName(name);
    manager_->addDevice(device);
    return device;
  }

  DeviceManager* manager_ = nullptr;
};

TEST_F(DeviceIdentityTest, ReportedIdentitiesEndInTheirStates) {
  struct Case {
    const char* name;
    devicesim::IdentityOverride identity;
    uint32_t verification;
    uint32_t expectedType;
    uint32_t state;
    uint32_t type;       // getType
    bool mismatch;       // hasTypeMismatch
    uint32_t firmware;   // gathered, 0 when not gathered
  };
  // The firmware number holds major and minor in its two upper bytes and the build in the lower 16
  // bits: 0x070A0003 is 7.10 build 3, and 0x03E7 is build 999. A run that verification stops
  // leaves type 0 and no details.
  const Case cases[] = {
      {"as expected", {}, 1, 1, DS_Ready, 1, false, 0x070A0003},
      {"a type the site does not know", {}, 1, 0, DS_Ready, 1, false, 0x070A0003},
      {"another type, not verified", {0, 2, false}, 0, 1, DS_Ready, 2, true, 0x070A0003},
      {"another type, verified", {0, 3, false}, 1, 1, DS_UnsupportedType, 0, false, 0},
      {"old firmware, not verified", {0x05000000, 0, false}, 0, 1, DS_Ready, 1, false, 0x05000000},
      {"old firmware, verified", {0x05000000, 0, false}, 1, 1, DS_FirmwareTooOld, 0, false, 0},
      {"the highest build the text can say", {0x030103E7, 0, false}, 0, 1, DS_Ready, 1, false, 0x030103E7},
      {"replaced, verified", {0, 0, true}, 1, 1, DS_MacMismatch, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device* device = connect(c.identity, c.verification, c.expectedType, "Gate camera");
    // Waits for the exact final state, as the device passes through others on the way.
    ASSERT_TRUE(pumpUntil([&] { return device->getState() == c.state; })) << device->getState();
    EXPECT_EQ(device->getType(), c.type);
    EXPECT_EQ(device->getExpectedType(), c.expectedType);
    EXPECT_EQ(device->hasTypeMismatch(), c.mismatch);
    DeviceDetails details;
    EXPECT_EQ(device->getGatheredDetails(details), c.firmware != 0);
    if (c.firmware) {
      EXPECT_EQ(details.firmwareVersion, c.firmware);
    }
    // The name the site gave stays the shown one, gathered or not.
    EXPECT_EQ(std::u16string(device->getName()), u"Gate camera");
    // The next case needs a fresh manager and simulator. Clearing the pointer keeps TearDown from
    // destroying this manager again.
    destroyDeviceManager(manager_);
    manager_ = nullptr;
    sim_.reset();
  }
}

TEST_F(DeviceIdentityTest, AReplacedUnitReportsAnotherMac) {
  // Verification is off, so the device gets to Ready in spite of the other MAC and the reported
  // address can be read.
  Device* device = connect({0, 0, true}, 0, 1, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  const devicesim::DeviceInfo info = sim_->device(0);
  EXPECT_NE(std::memcmp(device->getMacAddress(), info.mac, 6), 0);
  EXPECT_EQ(std::memcmp(device->getMacAddress(), info.mac, 3), 0);  // the same vendor part
}

}  // namespace
