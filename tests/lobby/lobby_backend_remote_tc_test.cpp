/*
 * Logs in to simulated devices over the device protocol and checks both the events of the login
 * and the lobby it fills. Some tests go through the manager, which first determines the type of
 * the address; the others hand a lobby straight to a back-end of their own. Faults given to the
 * simulator replace single replies, force errors or slow the device down, which steers a login
 * into each of its endings. One test needs no device and checks how workflow events translate into
 * lobby events. The simulator has to outlive the lobbies and the back-end that talk to it.
 */
#include "video/lobby/lobby_backend_remote_tc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devicesim/simulator.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/text_conversion.h"
#include "lobby_test_support.h"
#include "video/lobby/lobby_remote_tc_outcome.h"
#include "video/workflow/xcmworkflow.h"
#include "xcmplus/xcm_output_stream.h"

namespace {

// The simulator is keyed by these command numbers: the tests use them to script a reply, to force
// an error and to count what a device was asked.
constexpr uint32_t CMD_VERSION = 0x002f1030;
constexpr uint32_t CMD_CAPABILITIES = 0x0b600c30;
constexpr uint32_t CMD_MAC = 0x00bc0c30;
constexpr uint32_t CMD_PRODUCT = 0x002e1030;
constexpr uint32_t CMD_LINE_COUNT = 0x01d60830;
constexpr uint32_t CMD_LINE_INFO = 0x0b520c30;
constexpr uint32_t CMD_LINE_NAME = 0x00191430;

// The copy includes the terminating zero, so text("00000381") is nine bytes long.
std::vector<uint8_t> text(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); }

std::string narrow(const char16_t* w) {
  char out[256];
  utils::wideToUtf8(w, out, sizeof out);
  return out;
}

// A capability list of one tag: the device type as the device codes it.
std::vector<uint8_t> capabilities(uint8_t typeCode) {
  xcmplus::XcmOutputStream s;
  // Nine bytes in all, 4 + 2 + 2 + 1, with the type code last.
  s.writeU32(1).writeU16(1).writeU16(1).writeU8(typeCode);
  return std::vector<uint8_t>(s.data(), s.data() + s.size());
}

// A line information reply naming a network camera.
std::vector<uint8_t> lineInfo(uint8_t macTail, const char* address, const char* name) {
  xcmplus::XcmOutputStream s;
  const uint8_t mac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0x00, macTail};
  s.writeBytes(mac, 6).writeU16(0).writeU16(0).writeU16(0).writeU32(2);
  // The second of the four ports, 8080, is the one that appears as the camera's external HTTP port
  // in the test of the network cameras.
  s.writeU16(80).writeU16(8080).writeU16(443).writeU16(8443);
  // Texts are sent as a 16-bit length followed by the bytes, without a terminating zero. An empty
  // name is therefore just a length of 0.
  s.writeU16(static_cast<uint16_t>(std::strlen(address))).writeBytes(address, std::strlen(address));
  s.writeU16(0);
  s.writeU16(static_cast<uint16_t>(std::strlen(name))).writeBytes(name, std::strlen(name));
  return std::vector<uint8_t>(s.data(), s.data() + s.size());
}

class LobbyBackendRemoteTCTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    startManager();
  }

  void TearDown() override {
    // The order matters: lobbies first, then the back-end, which reports through the manager and
    // so must go before the base class's teardown, and the simulator last, so that the devices are
    // there as long as someone may talk to them.
    destroyLoadedLobbies();
    if (backend_) lby::destroyLobbyBackendRemoteTC(backend_);
    LobbyEnvironment::TearDown();
    sim_.reset();
  }

  void startSite(uint32_t cameras, uint32_t transcoderLines, bool recorder,
                 const devicesim::Faults& faults = {}) {
    devicesim::SimulatorOptions o;
    // Devices are numbered with the cameras first and a transcoder or recorder after them: one
    // camera and a transcoder make the transcoder device 1, two cameras and a recorder make the
    // recorder device 2.
    o.cameras = cameras;
    o.transcoderLines = transcoderLines;
    o.recorder = recorder;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.faults = faults;
    o.users.push_back({"installer", "tc-secret", 2});
    // Each site's devices have MACs of their own: a loaded site is kept under its host's MAC.
    o.seed = ++seed_;
    // Replaces the simulator of an earlier case. Lobbies loaded from it have to be destroyed
    // before.
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }

  std::string address(size_t device) const {
    const devicesim::DeviceInfo d = sim_->device(device);
    // Can only be built once the simulator runs, since the port is the one it reports.
    return "http://" + d.address + ":" + std::to_string(d.protocolPort) + "/";
  }

  net::NetAddress loginAddress(size_t device, const char* user, const char* password) const {
    net::NetAddress a;
    a.init();
    a.parseURL(address(device).c_str());
    a.setCredentials(user, password, false);
    return a;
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

  lby::Lobby* loaded() const {
    // Gives the first loaded lobby since events_ was cleared, or null when the login ended without
    // one.
    for (const lby::LobbyEvent& e : events_) {
      if (e.kind == lby::LEK_Loaded) return e.object;
    }
    return nullptr;
  }

  // A back-end of the test's own, reporting through the manager.
  lby::LobbyBackendRemoteTC* backend() {
    // Created on first use and kept until TearDown, so the cases of one test log in one after the
    // other on the same back-end, which must be ready for a new login after each ending.
    if (!backend_) backend_ = lby::createLobbyBackendRemoteTC(utils::defaultHeap(), manager_, queue_);
    return backend_;
  }

  std::vector<uint16_t> linesAsked(size_t device, uint32_t command) const {
    std::vector<uint16_t> lines;
    // Keeps the order in which the device received the commands, and repeats, so a line asked
    // twice is noticed.
    for (const devicesim::ReceivedCommand& c : sim_->receivedCommands(device)) {
      if (c.command == command) lines.push_back(c.line);
    }
    return lines;
  }

  std::unique_ptr<devicesim::Simulator> sim_;
  lby::LobbyBackendRemoteTC* backend_ = nullptr;
  uint32_t seed_ = 0;
};

TEST_F(LobbyBackendRemoteTCTest, ATranscoderAddressFillsTheSiteWithItsLines) {
  startSite(1, 2, false);
  const size_t transcoder = 1;
  EXPECT_EQ(manager_->openRemoteSite(address(transcoder).c_str(), "service", "service", 0), 0);
  ASSERT_TRUE(waitForOutcome());
  // LEK_DeterminingType comes first because the manager has to find out what answers at the
  // address. Logins started directly on the back-end begin with LEK_Loading.
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_DeterminingType, lby::LEK_Loading,
                                            lby::LEK_Loaded}));
  lby::Lobby* lobby = loaded();
  ASSERT_NE(lobby, nullptr);
  const devicesim::DeviceInfo d = sim_->device(transcoder);
  const lby::LobbyInfo& info = lobby->getInfo();
  EXPECT_EQ(info.type, lby::LOBBY_TYPE_DEVICES);
  EXPECT_EQ(narrow(info.label), d.name);
  EXPECT_EQ(info.siteId, lby::DeviceKey(d.mac).id);
  EXPECT_EQ(info.hasRemoteAccess, 1);
  EXPECT_EQ(std::memcmp(info.remoteAccess.mac, d.mac, 6), 0);

  // The services group holds the transcoder itself, the unnamed group its two lines.
  ASSERT_EQ(lobby->getGroupCount(), 2);
  EXPECT_EQ(narrow(lobby->getGroup(0).name), "Services");
  EXPECT_EQ(lobby->getGroup(1).name[0], 0);
  ASSERT_EQ(lobby->getDeviceCount(), 3);
  EXPECT_EQ(info.deviceCount, 3);
  // The host and its lines share one MAC and differ only in the number that goes with it: 0 for
  // the transcoder itself, 1 and 2 for its lines.
  const lby::LobbyDeviceEntry* host = lobby->findDevice(lby::DeviceKey(d.mac, 0).id);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->groupId, lobby->getGroup(0).groupId);
  EXPECT_EQ(host->kind, lby::LDK_User);   // a device of the first class, not a recorder
  EXPECT_EQ(host->siteHost, 1u);
  for (uint16_t line = 1; line <= 2; ++line) {
    SCOPED_TRACE(line);
    const lby::LobbyDeviceEntry* camera = lobby->findDevice(lby::DeviceKey(d.mac, line).id);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->line, line);
    EXPECT_EQ(camera->groupId, lobby->getGroup(1).groupId);
    EXPECT_EQ(camera->kind, 1u);
    EXPECT_EQ(camera->stream, 0);
    EXPECT_EQ(narrow(camera->name), d.name + " line " + std::to_string(line));
    EXPECT_STREQ(camera->user, "service");
    EXPECT_EQ(std::string(camera->externalHost), d.address);
  }
  // Four lines are asked for network cameras, and a name for each video line.
  EXPECT_EQ(linesAsked(transcoder, CMD_LINE_INFO), (std::vector<uint16_t>{1, 2, 3, 4}));
  // Only the two video lines are asked for a name, although four were asked for a network camera.
  EXPECT_EQ(linesAsked(transcoder, CMD_LINE_NAME), (std::vector<uint16_t>{1, 2}));
}

// More lines than a site holds: the site fills to its limit and the lines left out are reported.
TEST_F(LobbyBackendRemoteTCTest, LinesPastTheSitesLimitAreReportedLeftOut) {
  devicesim::Faults f;
  // The count is four bytes with the highest first: 1 x 256 + 44 = 300. Only the reply is changed;
  // the transcoder itself still has two lines.
  f.scriptedReplies[CMD_LINE_COUNT] = {{0, 0, 1, 44}};  // 300 lines
  startSite(1, 2, false, f);
  EXPECT_EQ(manager_->openRemoteSite(address(1).c_str(), "service", "service", 0), 0);
  ASSERT_TRUE(waitForOutcome());
  // The limit is reported before LEK_Loaded and does not stop the site from loading.
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_DeterminingType, lby::LEK_Loading,
                                            lby::LEK_DeviceLimit, lby::LEK_Loaded}));
  lby::Lobby* lobby = loaded();
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(lobby->getDeviceCount(), 128);
  EXPECT_EQ(lobby->getInfo().deviceCount, 128);
  for (const lby::LobbyEvent& e : events_) {
    if (e.kind == lby::LEK_DeviceLimit) {
      EXPECT_EQ(e.object, nullptr);
      // The host takes one of the 128 places, so 127 lines fit and 301 - 128 = 173 are left out.
      EXPECT_EQ(e.payload.deviceLimit.leftOut, 301u - 128u);  // the host and 300 lines
    }
  }
}

TEST_F(LobbyBackendRemoteTCTest, LineInformationAddsTheNetworkCamerasBehindTheLines) {
  devicesim::Faults f;
  // One reply for each line in the order they are asked: a full entry, one with an IPv6 address
  // and no name, and one whose address cannot be used.
  f.scriptedReplies[CMD_LINE_INFO] = {lineInfo(1, "10.1.2.3", "Gate"), lineInfo(2, "fe80::7", ""),
                                      lineInfo(3, "0.0.0.0", "Nowhere")};
  startSite(1, 0, false, f);
  backend()->startLogin(manager_->allocLobby(false, nullptr), loginAddress(0, "service", "service"),
                        nullptr, lby::LOBBY_TYPE_DEVICES);
  ASSERT_TRUE(waitForOutcome());
  lby::Lobby* lobby = loaded();
  ASSERT_NE(lobby, nullptr);
  const uint8_t gateMac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0x00, 1};
  // The camera is found by its own MAC and the number of the line that named it, not by the MAC of
  // the device that was logged in to.
  const lby::LobbyDeviceEntry* gate = lobby->findDevice(lby::DeviceKey(gateMac, 1).id);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(narrow(gate->name), "Gate");
  // The line of the logged-in device is kept as the host number, while the camera's own line is 0.
  EXPECT_EQ(gate->hostNumber, 1);
  EXPECT_EQ(gate->line, 0);
  EXPECT_EQ(gate->externalHttpPort, 8080);
  EXPECT_EQ(gate->localIpv4[0], 10);
  // The service user's rights.
  EXPECT_EQ(gate->reserved2 & 0x10001fu, 0x10001fu);
  // A camera without a name is named after its line; one without a valid address is left out.
  const uint8_t secondMac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0x00, 2};
  const lby::LobbyDeviceEntry* second = lobby->findDevice(lby::DeviceKey(secondMac, 2).id);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(narrow(second->name), "Camera 2");
  const uint8_t nowhereMac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0x00, 3};
  EXPECT_EQ(lobby->findDevice(lby::DeviceKey(nowhereMac, 3).id), nullptr);
}

TEST_F(LobbyBackendRemoteTCTest, TheProductTextDecidesWhetherARecorderIsLoggedIn) {
  // The texts differ only in their sixth character: C, 8 and 9 lead to a recorder login, A to a
  // login as an ordinary device.
  const struct {
    const char* product;
    uint32_t type;
  } cases[] = {{"0000FC00000", lby::LOBBY_TYPE_RECORDER},
               {"0000F800000", lby::LOBBY_TYPE_RECORDER},
               {"0000F900000", lby::LOBBY_TYPE_RECORDER},
               {"0000FA00000", lby::LOBBY_TYPE_DEVICES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    devicesim::Faults f;
    f.scriptedReplies[CMD_PRODUCT] = {text(c.product)};
    // The same version for each case, so that the product text is the only thing that changes.
    f.scriptedReplies[CMD_VERSION] = {text("00000381")};
    startSite(2, 0, true, f);
    const size_t recorder = 2;
    events_.clear();
    backend()->startLogin(manager_->allocLobby(false, nullptr),
                          loginAddress(recorder, "service", "service"), nullptr, 0);
    ASSERT_TRUE(waitForOutcome());
    lby::Lobby* lobby = loaded();
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(lobby->getInfo().type, c.type);
    if (c.type == lby::LOBBY_TYPE_RECORDER) {
      // The recorder's two cameras beside the recorder in its services group.
      EXPECT_EQ(lobby->getDeviceCount(), 3);
      // Each type leaves its own trace at the device: a recorder is asked for its camera list, any
      // other device for its line count.
      EXPECT_GT(sim_->commandCount(recorder, 0xd0070c30), 0u);
    } else {
      EXPECT_GT(sim_->commandCount(recorder, CMD_LINE_COUNT), 0u);
    }
    // The next case starts another simulator in place of this one, so the lobby has to go first.
    destroyLoadedLobbies();
  }
}

TEST_F(LobbyBackendRemoteTCTest, FailedLoginsEndWithTheirEventThenNine) {
  struct Case {
    const char* name;
    bool recorder;
    devicesim::Faults faults;
    const char* password;
    uint32_t event;
    // Read only when the event is LEK_Unsupported; the other cases leave it 0.
    uint32_t reason;
  };
  // Builds a fault set that replaces the reply to a single command and leaves the rest of the
  // login as it is.
  auto faults = [](uint32_t command, std::vector<uint8_t> reply) {
    devicesim::Faults f;
    f.scriptedReplies[command] = {std::move(reply)};
    return f;
  };
  devicesim::Faults lineCountFails;
  // The device answers this one command with an error, so the login gets past the password and
  // fails at the line count.
  lineCountFails.errorCommands[CMD_LINE_COUNT] = 144;
  const Case cases[] = {
      {"a wrong password", false, {}, "wrong", lby::LEK_AuthenticationFailed, 0},
      {"firmware too old", false, faults(CMD_VERSION, text("00000000")), "service",
       lby::LEK_Unsupported, 2},
      {"an unknown device type", false, faults(CMD_CAPABILITIES, capabilities(0)), "service",
       lby::LEK_Unsupported, 1},
      {"a recorder without cameras", true, faults(CMD_CAPABILITIES, capabilities(4)), "service",
       lby::LEK_Unsupported, 3},
      {"a refused line count", false, lineCountFails, "service", lby::LEK_InternalError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startSite(1, 0, c.recorder, c.faults);
    events_.clear();
    backend()->startLogin(manager_->allocLobby(false, nullptr),
                          loginAddress(c.recorder ? 1 : 0, "service", c.password), nullptr, 0);
    ASSERT_TRUE(waitForOutcome());
    // An ASSERT and not an EXPECT, because the checks below index events_[1].
    ASSERT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, c.event, lby::LEK_Finished}));
    if (c.event == lby::LEK_Unsupported) {
      EXPECT_EQ(events_[1].payload.unsupported.reason, c.reason);
    }
    if (c.event == lby::LEK_InternalError) {
      EXPECT_STREQ(events_[1].payload.internalError.message, "XCM+ login workflow failed");
    }
  }
}

TEST_F(LobbyBackendRemoteTCTest, AStoredSiteOfAnotherDeviceIsRefused) {
  startSite(1, 0, false);
  // Device and password are in order here. What sets this login apart is the true passed to
  // allocLobby, and it has to end with LEK_StoredDataCorrupt instead of a loaded site.
  lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
  backend()->startLogin(lobby, loginAddress(0, "service", "service"), nullptr, 0);
  ASSERT_TRUE(waitForOutcome());
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_StoredDataCorrupt,
                                            lby::LEK_Finished}));
}

TEST_F(LobbyBackendRemoteTCTest, TheLocalAddressIsUsedOnlyWhenTheSiteHostAnswersThere) {
  // Device 0 stands at the stored local address; device 1 is the site's host at its login
  // address.
  startSite(2, 0, false);
  const devicesim::DeviceInfo local = sim_->device(0);
  const devicesim::DeviceInfo host = sim_->device(1);
  struct Case {
    const char* name;
    const uint8_t* mac;
    uint32_t zone;
    size_t loggedInAt;
  };
  // In both cases device 0 answers at the stored local address. With its own MAC stored there the
  // login stays with it and the zone is local; with the MAC of device 1 stored, the answer does
  // not match and the login goes on to the login address, in the Internet zone.
  const Case cases[] = {{"the same MAC", local.mac, lby::LZ_Local, 0},
                        {"another MAC", host.mac, lby::LZ_Internet, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lby::LobbyRemoteAccess access;
    access.init();
    ASSERT_TRUE(net::isIPv4Address(local.address.c_str(), access.localIpv4, net::IPV4_RefuseBoth));
    access.localHttpPort = local.protocolPort;
    std::memcpy(access.mac, c.mac, 6);
    events_.clear();
    // Both cases use one simulator, whose counters keep running, so the login is recognized by an
    // increase of exactly one at the expected device.
    const uint64_t typeRequestsBefore = sim_->commandCount(c.loggedInAt, CMD_LINE_COUNT);
    backend()->startLogin(manager_->allocLobby(false, nullptr), loginAddress(1, "service", "service"),
                          &access, lby::LOBBY_TYPE_DEVICES);
    ASSERT_TRUE(waitForOutcome());
    lby::Lobby* lobby = loaded();
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(lobby->getInfo().remoteAccess.presetZone, c.zone);
    EXPECT_EQ(sim_->commandCount(c.loggedInAt, CMD_LINE_COUNT), typeRequestsBefore + 1);
    destroyLoadedLobbies();
  }
  // Device 0 was asked for its MAC, which is what the choice between the two addresses rests on.
  EXPECT_GT(sim_->commandCount(0, CMD_MAC), 0u);
}

TEST(RemoteTCReport, WorkflowEventsAndTheLobbyEventsTheyReport) {
  struct Case {
    uint32_t workflowEvent;
    uint32_t code;
    uint32_t kind;
    uint32_t reason;
    // Tells whether the event settles how the login ends. A device limit is reported but does not
    // decide, which is why a site can still load after it.
    bool decides;
  };
  // For a suspended target the code makes the difference: 127 is a failed authentication, while
  // 126 is not reported at all.
  const Case cases[] = {
      {xcmworkflow::XWE_TargetSuspended, 127, lby::LEK_AuthenticationFailed, 0, true},
      {xcmworkflow::XWE_TargetSuspended, 126, lby::RTC_NO_REPORT, 0, false},
      {xcmworkflow::XWE_DeviceMessage, 0, lby::LEK_DnsFailed, 0, true},
      {1001, 0, lby::LEK_AuthenticationFailed, 0, true},
      {1002, 0, lby::LEK_TimedOut, 0, true},
      {1003, 0, lby::LEK_Unsupported, 2, true},
      {1004, 0, lby::LEK_Unsupported, 1, true},
      {1005, 0, lby::LEK_StoredDataCorrupt, 0, true},
      {1006, 0, lby::LEK_Unsupported, 3, true},
      {1007, 0, lby::LEK_DeviceLimit, 0, false},
      {1008, 0, lby::RTC_NO_REPORT, 0, false},
      {xcmworkflow::XWE_TargetStarted, 0, lby::RTC_NO_REPORT, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workflowEvent);
    const lby::RemoteTCReport report = lby::remoteTCReport(c.workflowEvent, c.code);
    EXPECT_EQ(report.kind, c.kind);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.decides, c.decides);
  }
}

// A login that is cut short or goes wrong on the way still ends its lobby exactly once; the
// password is never printed.
TEST_F(LobbyBackendRemoteTCTest, EventsOnTheWayEndTheLobbyOnce) {
  // A recorder whose camera list holds more cameras than a site takes.
  xcmplus::XcmOutputStream list;
  // 130 cameras are two more than the 128 devices a site holds, even before the recorder takes a
  // place of its own.
  for (uint16_t number = 1; number <= 130; ++number) {
    xcmplus::XcmOutputStream entry;
    entry.writeU16(number).writeU32(0x0a000000u + number).writeU8(0).writeU8(1);
    const char16_t name[] = u"C";
    entry.writeBytes(name, sizeof name).writeU16(0).writeU16(0);
    // An entry is built apart because its length goes in front, and that length includes its own
    // two bytes: 2 + 4 + 1 + 1 + 4 for the name with its zero + 2 + 2 = 16, so 18 is written.
    list.writeU16(static_cast<uint16_t>(entry.size() + 2)).writeBytes(entry.data(), entry.size());
  }
  devicesim::Faults longList;
  longList.scriptedReplies[0xd0070c30] = {std::vector<uint8_t>(list.data(), list.data() + list.size())};
  devicesim::Faults noAnswer;
  // The missing answer is played by an error code on the version command, so this case does not
  // have to sit out a time limit.
  noAnswer.errorCommands[CMD_VERSION] = 257;
  devicesim::Faults slow;
  // Each reply takes 300 ms, which keeps the login under way while the test pushes its message.
  slow.replyDelayMs = 300;
  struct Case {
    const char* name;
    bool recorder;
    devicesim::Faults faults;
    bool closedPort;
    bool deviceLost;  // the device reports itself lost during the login
    std::vector<uint32_t> kinds;
  };
  const Case cases[] = {
      {"nothing listens at the address", false, {}, true, false,
       {lby::LEK_Loading, lby::LEK_TimedOut, lby::LEK_Finished}},
      {"the device does not answer in time", false, noAnswer, false, false,
       {lby::LEK_Loading, lby::LEK_TimedOut, lby::LEK_Finished}},
      {"the device is lost during the login", false, slow, false, true,
       {lby::LEK_Loading, lby::LEK_DnsFailed, lby::LEK_Finished}},
      {"the camera list is cut", true, longList, false, false,
       {lby::LEK_Loading, lby::LEK_DeviceLimit, lby::LEK_Loaded}},
  };
  lobbytest::OutputCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startSite(1, 0, c.recorder, c.faults);
    const size_t device = c.recorder ? 1 : 0;
    // Logs in as the installer because that password is a word of its own, which the captured
    // output can be searched for.
    net::NetAddress address = loginAddress(device, "installer", "tc-secret");
    if (c.closedPort) address.port = 1;
    events_.clear();
    backend()->startLogin(manager_->allocLobby(false, nullptr), address, nullptr, 0);
    if (c.deviceLost) {
      // Waits up to 5 s for the device's first request, so the loss is announced during the login
      // and not before it began.
      for (int i = 0; i < 500 && sim_->requestCount(device) == 0; ++i) sys::sleepMs(10);
      sim_->pushMessage(device, xcmworkflow::MSG_DEVICE_LOST, {});
    }
    ASSERT_TRUE(waitForOutcome());
    // A second outcome would come with the workflow's end.
    sys::sleepMs(200);
    drain();
    // The full list is compared, so both a second ending and a missing reason are noticed. In the
    // case of the cut camera list the lobby still loads.
    EXPECT_EQ(kinds(), c.kinds);
    destroyLoadedLobbies();
  }
  lobbytest::expectNoSecrets(capture.take(), {"tc-secret"});
}

}  // namespace
