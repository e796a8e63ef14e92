/*
 * Runs real devices against a simulator whose replies and errors are scripted, and checks the
 * state, details, URLs, permissions and switch that result. Most tests go through connectOne,
 * which starts the simulator, creates a manager on the fixture's queue and adds one device; the
 * test then pumps that queue until the device reaches a state. The faults must be filled in before
 * connectOne, because the simulator takes them when it is built. Table tests destroy the manager
 * and clear its pointer after each case, so that the next case starts afresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "video/device_impl.h"
#include "device_test_site.h"
#include "foundation/net/net_address.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"

using namespace video;

namespace {

// Most significant byte first, as the scripted replies need it: u32(90) gives 0, 0, 0, 90.
std::vector<uint8_t> u32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
// Adds the closing 0 that ends a text in a reply.
std::vector<uint8_t> text(const std::string& s) {
  std::vector<uint8_t> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}
// One entry of a 0x0be60c30 list: u16 length, u16 tag 1, the text.
std::vector<uint8_t> lensEntry(const std::string& s) {
  std::vector<uint8_t> body = text(s);
  // The length counts its own four header bytes and the closing 0. For "2.8;80" that is 4 + 7 =
  // 11, so the entry starts with 0, 11, 0, 1.
  uint16_t length = static_cast<uint16_t>(4 + body.size());
  std::vector<uint8_t> out{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0, 1};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

class DeviceTest : public DeviceTestSite {
 protected:
  void TearDown() override {
    destroyDeviceManager(manager_);
    DeviceTestSite::TearDown();
  }

  // The short reconnect period runs a failed run again soon; the runs that end in a state of
  // failure are watched with the real period.
  Device* connectOne(const devicesim::Faults& faults, uint32_t verification = 0,
                     bool wrongMac = false, bool recorder = false, uint32_t reconnectMs = 200) {
    devicesim::SimulatorOptions o;
    if (recorder) {
      // Without cameras the recorder is the only unit, so device(0) below is the recorder.
      o.cameras = 0;
      o.recorder = true;
    } else {
      o.cameras = 1;
    }
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    o.faults = faults;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    EXPECT_TRUE(sim_->start(&error)) << error;
    manager_ = createDeviceManager(utils::defaultHeap(), queue_, nullptr, reconnectMs);
    // Has to precede addDevice, or the first gathering could run under the default setting.
    manager_->setDeviceVerification(verification);
    devicesim::DeviceInfo info = sim_->device(0);
    NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "live");
    std::snprintf(access.password, sizeof access.password, "live");
    DeviceDesc desc;
    desc.deviceId.bytes[7] = 1;
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    // An XOR with a non-zero value changes the byte whatever it was, so the expected MAC surely
    // differs from the real one.
    if (wrongMac) desc.expectedMac[5] ^= 0x55;
    desc.line = 1;
    desc.expectedType = recorder ? 4 : 1;
    Device* device = manager_->createDevice(desc);
    manager_->addDevice(device);
    return device;
  }

  // Waits for the state, then a little longer so that late replies of the run arrive too.
  bool settlesIn(Device* device, uint32_t state) {
    // Returns false when the state is not reached in time, and also when a late reply moves the
    // device out of it again.
    if (!pumpUntil([&] { return device->getState() == state; })) return false;
    sys::sleepMs(300);
    // The sleep only lets replies arrive; their tasks run here, after which the state is compared
    // a second time.
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    return device->getState() == state;
  }

  DeviceManager* manager_ = nullptr;
};

// One scripted gathering run. The script fills the faults before the simulator starts, and check
// judges the details once the state has settled.
struct GatherCase {
  const char* name;
  std::function<void(devicesim::Faults&)> script;
  uint32_t verification;
  bool wrongMac;
  uint32_t state;
  std::function<void(const DeviceDetails*)> check;   // details when gathered, else null
};

TEST_F(DeviceTest, GatheringRunsEndInTheirStates) {
  // The scripts are keyed by command. scriptedReplies gives a command's answers in order, so
  // readiness says 90 first and 100 when asked again, while errorCommands makes a command fail
  // with that code. The firmware limit lies between the texts 559 and 560, and a lens counts as
  // wide at 80 but not at 75.
  const GatherCase cases[] = {
      {"readiness 90 is asked again after a pause",
       [](devicesim::Faults& f) { f.scriptedReplies[0x09e30830] = {u32(90), u32(100)}; }, 0, false,
       DS_Ready, [](const DeviceDetails* d) { ASSERT_NE(d, nullptr); }},
      {"error 160 in the run stays denied",
       [](devicesim::Faults& f) { f.errorCommands[0x0be10c30] = 160; }, 0, false, DS_AccessDenied,
       [](const DeviceDetails* d) { EXPECT_EQ(d, nullptr); }},
      {"unexpected readiness error alone disconnects",
       [](devicesim::Faults& f) { f.errorCommands[0x09e30830] = 144; }, 0, false, DS_Disconnected,
       [](const DeviceDetails* d) { EXPECT_EQ(d, nullptr); }},
      {"readiness refused (64) still gathers",
       [](devicesim::Faults& f) { f.errorCommands[0x09e30830] = 64; }, 0, false, DS_Ready,
       [](const DeviceDetails* d) { ASSERT_NE(d, nullptr); }},
      {"verification: wrong MAC", [](devicesim::Faults&) {}, 1, true, DS_MacMismatch,
       [](const DeviceDetails* d) { EXPECT_EQ(d, nullptr); }},
      {"verification: firmware 5.59 too old",
       [](devicesim::Faults& f) { f.scriptedReplies[0x002f1030] = {text("00000559")}; }, 1, false,
       DS_FirmwareTooOld, [](const DeviceDetails* d) { EXPECT_EQ(d, nullptr); }},
      {"verification: firmware 5.60 passes",
       [](devicesim::Faults& f) { f.scriptedReplies[0x002f1030] = {text("19000560")}; }, 1, false,
       DS_Ready, [](const DeviceDetails* d) {
         ASSERT_NE(d, nullptr);
         // The text "19000560" is build 19 of version 5.60, so the number is made of 0x05, 0x3C
         // (60) and 0x0013 (19).
         EXPECT_EQ(d->firmwareVersion, 0x053C0013u);
       }},
      {"wide lens with a closing semicolon",
       [](devicesim::Faults& f) { f.scriptedReplies[0x0be60c30] = {lensEntry("2.8;80;")}; }, 0, false,
       DS_Ready, [](const DeviceDetails* d) { ASSERT_NE(d, nullptr); EXPECT_EQ(d->wideAngle, 1u); }},
      {"wide lens without it",
       [](devicesim::Faults& f) { f.scriptedReplies[0x0be60c30] = {lensEntry("2.8;80")}; }, 0, false,
       DS_Ready, [](const DeviceDetails* d) { ASSERT_NE(d, nullptr); EXPECT_EQ(d->wideAngle, 1u); }},
      {"narrow lens",
       [](devicesim::Faults& f) { f.scriptedReplies[0x0be60c30] = {lensEntry("2.8;75")}; }, 0, false,
       DS_Ready, [](const DeviceDetails* d) { ASSERT_NE(d, nullptr); EXPECT_EQ(d->wideAngle, 0u); }},
      {"short replies end their own reading only",
       [](devicesim::Faults& f) {
         // Both replies break off after five bytes. The run must still end in Ready with the rest
         // of the details, and the position kind is then 1.
         f.scriptedReplies[0x0bdf0c30] = {{0, 16, 0, 1, 0}};
         f.scriptedReplies[0x0bf40c30] = {{0, 0, 0, 4, 0}};
       },
       0, false, DS_Ready, [](const DeviceDetails* d) {
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->positionKind, 1u);
       }},
  };
  for (const GatherCase& c : cases) {
    SCOPED_TRACE(c.name);
    devicesim::Faults faults;
    c.script(faults);
    // settlesIn watches for 300 ms after the state is reached. A period of 200 ms would start a
    // failed run again in that time and change the state under test.
    Device* device = connectOne(faults, c.verification, c.wrongMac, false, RECONNECT_PERIOD_MS);
    EXPECT_TRUE(settlesIn(device, c.state)) << "state " << device->getState();
    DeviceDetails details;
    bool gathered = device->getGatheredDetails(details);
    // The details are passed on only if they were gathered, so a case that expects failure sees
    // null and not an empty structure.
    c.check(gathered ? &details : nullptr);
    // The manager goes before the simulator its device is connected to, so the simulator's end is
    // not taken for a dropped connection.
    destroyDeviceManager(manager_);
    manager_ = nullptr;
    sim_.reset();
  }
}

TEST_F(DeviceTest, ALineNameCutOffByItsReplyIsDroppedAndCounted) {
  devicesim::Faults faults;
  faults.scriptedReplies[0x00191430] = {{0, 'C', 0, 'a', 0}};  // no 0 character, an odd byte
  // The count is not tied to one device or test, so only its growth says anything.
  const uint64_t droppedBefore = xcmplus::System::droppedCount();
  Device* device = connectOne(faults);
  // The lost name alone must not stop the gathering: the device still gets to Ready.
  EXPECT_TRUE(settlesIn(device, DS_Ready)) << "state " << device->getState();
  EXPECT_GT(xcmplus::System::droppedCount(), droppedBefore);
}

TEST_F(DeviceTest, TheClientGetsTheWholeUrlOrNone) {
  struct Case {
    const char* name;
    uint32_t mode;
    std::string remoteHost;
    bool hasUrl;
  };
  // Adding "xy" makes 127 characters and "xyz" makes 128, the two sides of the limit.
  const std::string longHost = std::string(120, 'h') + ".test";  // 125 characters
  const Case cases[] = {
      {"local address, credentials encoded past 128 characters", 0, "", true},
      {"127-character remote host with encoded credentials", 1, longHost + "xy", true},
      {"128-character remote host", 1, longHost + "xyz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No simulator is started here. The test needs only the URL that the device builds and the
    // failed connection that follows.
    manager_ = createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    // Mode 0 takes the local address and mode 1 the remote host. It is set before the device
    // exists, so its first URL already follows it.
    manager_->setNetworkMode(c.mode);
    NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of("127.0.0.1");
    access.localHttpPort = 1;  // nothing listens: the connection fails at once
    access.remoteHttpPort = 1;
    std::snprintf(access.remoteHost, sizeof access.remoteHost, "%s", c.remoteHost.c_str());
    // Percent-encoding turns each of these characters into three: 19 become 57 and 43 become 129,
    // which is 186 characters of credentials alone.
    std::snprintf(access.user, sizeof access.user, "%s", std::string(19, '@').c_str());
    std::snprintf(access.password, sizeof access.password, "%s", std::string(43, '%').c_str());
    DeviceDesc desc;
    desc.deviceId.bytes[7] = 1;
    desc.networkAccess = &access;
    desc.line = 1;
    Device* device = manager_->createDevice(desc);
    ASSERT_NE(device, nullptr);
    manager_->addDevice(device);
    net::NetAddress expected;
    // When no record can be made, url stays empty, and the client must then hold an empty URL too.
    const bool recorded = device->getUrlRecord(expected);
    EXPECT_EQ(recorded, c.hasUrl);
    char url[DEVICE_URL_BYTES] = {};
    if (recorded) {
      ASSERT_TRUE(expected.toURL(url, sizeof url, true));
    }
    if (c.hasUrl) {
      EXPECT_GT(std::strlen(url), 200u);
    }
    // The cast reaches the client of the implementation. Comparing whole strings shows a cut at
    // whatever place it happens.
    const std::string given = static_cast<DeviceImpl*>(device)->client()->getUrl();
    EXPECT_EQ(given, url);
    // Never a cut host, port or password: the connection fails instead.
    EXPECT_TRUE(pumpUntil([&] { return device->getState() == DS_Disconnected; }))
        << "state " << device->getState();
    destroyDeviceManager(manager_);
    manager_ = nullptr;
  }
}

TEST_F(DeviceTest, SnapshotAndSettingsUrlsFollowTheGatheredFirmware) {
  // The rows stand on both sides of two limits. A camera offers the x540 snapshot from 6.10 on and
  // L at 6.09; a recorder has a settings page from 3.01 on and none at 3.00.
  struct UrlCase {
    const char* firmware;
    bool recorder;
    const char* snapshot;
    const char* settingsTail;   // null: no settings page
  } cases[] = {
      {"00000610", false, "/snap.jpg?JpegCam=1&JpegSize=x540", "/Settings.html"},
      {"00000609", false, "/snap.jpg?JpegCam=1&JpegSize=L", "/Settings.html"},
      {"00000300", true, "/snap.jpg?JpegCam=0&JpegSize=L", nullptr},
      {"00000301", true, "/snap.jpg?JpegCam=0&JpegSize=L", "/configurationsite"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.firmware);
    devicesim::Faults faults;
    faults.scriptedReplies[0x002f1030] = {text(c.firmware)};
    // No verification, so that the old firmware texts still lead to Ready.
    Device* device = connectOne(faults, 0, false, c.recorder);
    ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
    char path[128];
    ASSERT_TRUE(device->getSnapshotUrl(nullptr, path, sizeof path, true));
    if (!c.recorder) {
      EXPECT_STREQ(path, c.snapshot);
    }
    // Left uninitialised. The comparison with an empty string below therefore also shows that a
    // refused call writes a terminator.
    char page[256];
    bool ok = device->getSettingsPageUrl(page, sizeof page, false);
    EXPECT_EQ(ok, c.settingsTail != nullptr);
    if (c.settingsTail) {
      std::string s = page;
      // Only the end is compared, because the start holds the address and port that the simulator
      // got for this run.
      EXPECT_EQ(s.substr(s.size() - std::strlen(c.settingsTail)), c.settingsTail);
      EXPECT_EQ(s.find("live"), std::string::npos);   // no credentials without asking
    } else {
      EXPECT_STREQ(page, "");
    }
    destroyDeviceManager(manager_);
    manager_ = nullptr;
    sim_.reset();
  }
}

TEST_F(DeviceTest, PermissionsBeforeAndAfterGathering) {
  Device* device = connectOne({});
  // A right needs both its granted bit and its mask bit. In the third row 1 & 0xfffffffe is 0, so
  // the granted bit does not count.
  struct { uint32_t granted, mask, bits; bool expected; } before[] = {
      {1, 0xffffffff, 1, true}, {0, 0xffffffff, 1, false}, {1, 0xfffffffe, 1, false}};
  for (auto& c : before) {
    device->setPermissions(c.granted, c.mask);
    // Once the device is Ready its own level decides, so these expectations hold only before that.
    if (device->getState() != DS_Ready) {
      EXPECT_EQ(device->hasPermissions(c.bits), c.expected);
    }
  }
  // Grants nothing, so the rights seen after Ready must come from the device and not from this
  // call.
  device->setPermissions(0, 0xffffffff);
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  EXPECT_TRUE(device->hasPermissions(0x103));    // the live level's rights
  EXPECT_FALSE(device->hasPermissions(0x10));
}

TEST_F(DeviceTest, SwitchWriteReachesTheDeviceAndItsReportComesBack) {
  Device* device = connectOne({});
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == DS_Ready; }));
  EXPECT_TRUE(device->isSwitchKnown());
  EXPECT_FALSE(device->isSwitchOn());
  device->setSwitch(true);
  // The write goes over the connection and its report comes back later, so the result is pumped
  // for and not read at once.
  ASSERT_TRUE(pumpUntil([&] { return device->isSwitchOn(); }));
  device->toggleSwitch();
  // Asks for both at once, so that a moment in which the switch is unknown does not pass for off.
  ASSERT_TRUE(pumpUntil([&] { return device->isSwitchKnown() && !device->isSwitchOn(); }));
}

}  // namespace
