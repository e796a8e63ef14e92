/*
 * Tests the network configuration against simulated devices on loopback addresses, then the
 * address plan and the record list on their own. A fixture test starts a simulated site, adds a
 * record per device, starts a run and pumps the task queue until the awaited code arrives. The
 * callback gathers the codes in order of arrival, and the tests compare them with the records and
 * often with what the simulator holds or received. Codes pile up over several runs, so a test that
 * starts another run must clear them first.
 */
#include "video/configuration/network_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "device_test_site.h"
#include "video/configuration/address_plan.h"
#include "video/configuration/config_data.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_header.h"
#include "xcmplus/xcm_output_stream.h"

using namespace cfg;

namespace {

constexpr uint32_t CMD_LINE_NAME = 0x00191430;
constexpr uint32_t CMD_VERSION = 0x002f1030;

class NetworkConfigTest : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    data_ = createConfigData(utils::defaultHeap());
    config_ = createNetworkConfig(utils::defaultHeap(), queue_);
  }
  void TearDown() override {
    // The configuration was given data_ by pointer when a run started, so it goes before the
    // records do.
    destroyNetworkConfig(config_);
    destroyConfigData(data_);
    DeviceTestSite::TearDown();
  }

  void startSiteWith(uint32_t cameras, std::vector<devicesim::UserAccount> extraUsers = {},
                     uint32_t transcoderLines = 0) {
    devicesim::SimulatorOptions o;
    o.cameras = cameras;
    o.transcoderLines = transcoderLines;
    // The ports are left at 0 and the real ones are read back from the simulator: scanPort below,
    // httpPort in add.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    // Each extra account goes in front of those already listed, so it comes before one of the same
    // name; several extras end up in reverse order.
    for (auto& u : extraUsers) o.users.insert(o.users.begin(), u);
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    // Keeps the scan on loopback and on the simulator's port, so devices in the network around the
    // test machine are not asked.
    xcmplus::System::setScanTargets({"127.0.0.1"}, sim_->scanPort());
    xcmplus::System::setScanWindow(400);
  }

  // A record for the simulated device, reached by its address and plain port.
  DeviceConfigRecord* add(size_t index, const char* user = "service", const char* password = "service") {
    devicesim::DeviceInfo d = sim_->device(index);
    DeviceConfigRecord* r = data_->addRecord();
    // The record expects the MAC of the very device it points to. Tests alter it afterwards to
    // provoke a mismatch, or clear it to have it learnt.
    std::memcpy(r->discovered.mac, d.mac, 6);
    r->networkAccess.localIPv4 = ipv4Of(d.address);
    r->networkAccess.localHttpPort = d.httpPort;
    std::snprintf(r->networkAccess.user, sizeof r->networkAccess.user, "%s", user);
    std::snprintf(r->networkAccess.password, sizeof r->networkAccess.password, "%s", password);
    return r;
  }

  void start(const NetworkConfigOptions& options) {
    config_->startVerification(options, data_, &onCode, this);
  }
  static void onCode(void* context, NetworkConfig*, uint32_t code, uint32_t index) {
    // The callback passes the code before the index, but the pairs are stored index first.
    static_cast<NetworkConfigTest*>(context)->codes_.emplace_back(index, code);
  }
  std::vector<uint32_t> codesOf(uint32_t index) const {
    std::vector<uint32_t> out;
    for (auto& [i, c] : codes_) {
      // The all-done code comes with index 0 although it concerns the whole run, so it is left out
      // here; otherwise it would appear among the codes of device 0.
      if (i == index && c != NCC_AllDone) out.push_back(c);
    }
    return out;
  }
  bool has(uint32_t code) const {
    // Looks through the codes of all records since the last clear, so an all-done code from an
    // earlier run still counts.
    for (auto& [i, c] : codes_) {
      if (c == code) return true;
    }
    return false;
  }
  bool allDone() const { return has(NCC_AllDone); }

  // A protocol request over a new connection to the address; the error code, 0xFFFFFFFF on none.
  uint32_t ask(const std::string& address, uint16_t port) {
    std::string url = "http://service:service@" + address + ":" + std::to_string(port);
    xcmplus::XcmClient client(url.c_str(), 0, 0);
    struct Result {
      // The preset value means that no answer has come, so a reply with error code 0 can be told
      // from silence. It is atomic because the handler may run on another thread than the loop
      // that polls it.
      std::atomic<uint32_t> error{0xffffffffu};
    } result;
    client.sendRequest(3000, CMD_VERSION, xcmplus::noPayload,
                       [](void* c, const xcmplus::XcmHeader& h, xcmplus::XcmInputStream&) {
                         static_cast<Result*>(c)->error = h.errorCode;
                       },
                       &result);
    // Waits at most 400 * 10 ms, about 4 seconds, and then returns the preset value.
    for (int i = 0; i < 400 && result.error == 0xffffffffu; ++i) sys::sleepMs(10);
    // The handler writes into a local that is destroyed before the client, so it has to be
    // unregistered before the return, or a late reply would write to a dead object.
    client.unregisterCallback(nullptr, &result);
    return result.error;
  }

  ConfigData* data_ = nullptr;
  NetworkConfig* config_ = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> codes_;
};

TEST_F(NetworkConfigTest, VerificationReadsTheDevicesAndReportsEachDone) {
  startSiteWith(2);
  add(0);
  DeviceConfigRecord* second = add(1);
  std::memset(second->discovered.mac, 0, 6);   // learnt from the device
  NetworkConfigOptions o;
  o.verifyOnly = 1;
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(codesOf(i), (std::vector<uint32_t>{NCC_Started, NCC_Done}));
    devicesim::DeviceInfo d = sim_->device(i);
    DeviceConfigRecord* r = data_->getRecord(i);
    EXPECT_EQ(r->verified, 1);
    EXPECT_STREQ(r->discovered.unitName, d.name.c_str());
    // For the second record this shows that the cleared MAC was filled in from the device, for the
    // first that the known one was kept.
    EXPECT_EQ(std::memcmp(r->discovered.mac, d.mac, 6), 0);
    EXPECT_EQ(r->networkAccess.localHttpPort, d.httpPort);
    EXPECT_EQ(r->networkAccess.localHttpsPort, d.httpsPort);
    EXPECT_EQ(r->verifiedCapabilities.deviceType, 1u);
    EXPECT_EQ(r->lineNames.size(), 0u);   // one video line: no names asked
  }
  EXPECT_EQ(sim_->commandCount(0, CMD_LINE_NAME), 0u);
  // The all-done code must be the last one, after the codes of both devices.
  EXPECT_EQ(codes_.back(), std::make_pair(0u, uint32_t{NCC_AllDone}));
}

// Another device at the record's address is refused, and refused again by a retry of the target
// and by a new run over the same record: the record keeps the MAC it expects and is not verified.
TEST_F(NetworkConfigTest, AnotherDeviceAtTheAddressIsRefusedOnEveryRun) {
  startSiteWith(2);
  DeviceConfigRecord* record = add(0);
  // The address leads to device 0 while the MAC expected is that of device 1.
  std::memcpy(record->discovered.mac, sim_->device(1).mac, 6);
  NetworkConfigOptions o;
  o.verifyOnly = 1;
  const std::vector<uint32_t> refused{NCC_Started, NCC_MacMismatch};
  const auto expectRefused = [&](const std::vector<uint32_t>& codes) {
    EXPECT_EQ(codesOf(0), codes);
    EXPECT_EQ(std::memcmp(record->discovered.mac, sim_->device(1).mac, 6), 0);
    EXPECT_EQ(record->verified, 0);
  };
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  expectRefused(refused);

  config_->retryTarget(0);
  // The retry adds a second pair of codes to the first, so four codes are awaited. The all-done
  // code cannot serve here, as the first run has already left one in the list.
  ASSERT_TRUE(pumpUntil([&] { return codesOf(0).size() == 4; }));
  // Keeps the queue running for at least another 100 ms, so that a code arriving late would show
  // up in the next comparison.
  for (int i = 0; i < 20; ++i) {
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    sys::sleepMs(5);
  }
  expectRefused({NCC_Started, NCC_MacMismatch, NCC_Started, NCC_MacMismatch});

  // Without this, allDone would be true at once from the first run and the second would be judged
  // before it had finished.
  codes_.clear();
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  expectRefused(refused);
}

TEST_F(NetworkConfigTest, ATranscoderGetsTheNamesOfItsLines) {
  // With no cameras, device 0 is the transcoder with its three lines.
  startSiteWith(0, {}, 3);
  add(0);
  NetworkConfigOptions o;
  o.verifyOnly = 1;
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  ASSERT_EQ(codesOf(0), (std::vector<uint32_t>{NCC_Started, NCC_Done}));
  const DeviceConfigRecord* r = data_->getRecord(0);
  EXPECT_STREQ(r->discovered.unitName, "Transcoder 1");
  ASSERT_EQ(r->lineNames.size(), 3u);
  std::vector<uint32_t> lines;
  for (uint32_t i = 0; i < 3; ++i) {
    lines.push_back(r->lineNames[i].line);
    std::u16string name(r->lineNames[i].name);
    EXPECT_EQ(name, u"Transcoder 1 line " + std::u16string(1, char16_t(u'0' + r->lineNames[i].line)));
  }
  // The order in which the names were stored is not part of the check, so the numbers are sorted
  // before they are compared.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(NetworkConfigTest, AUserBelowItsLevelWaitsForCredentials) {
  // "service" with this password logs in with the live level only.
  startSiteWith(1, {{"service", "weak", 3}});
  add(0, "service", "weak");
  NetworkConfigOptions o;
  o.verifyOnly = 1;
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return has(NCC_WaitingForCredentials); }));
  // A device that waits for credentials keeps the run open, so all-done must not have come yet.
  EXPECT_FALSE(allDone());
  config_->setTargetCredentials(0, "service", "service");
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  // New credentials start the device afresh, hence the second started code. They are also stored
  // in the record in place of the weak ones.
  EXPECT_EQ(codesOf(0), (std::vector<uint32_t>{NCC_Started, NCC_WaitingForCredentials, NCC_Started, NCC_Done}));
  EXPECT_STREQ(data_->getRecord(0)->networkAccess.password, "service");
  EXPECT_EQ(data_->getRecord(0)->verified, 1);
}

// The device's address spelt out to the full 127 characters a remote host may have: its first
// octet in octal behind leading zeros.
std::string longSpelling(const std::string& address) {
  const std::string rest = address.substr(address.find('.'));
  const std::string octal = "0" + std::to_string(std::stoi(address) / 64) +
                            std::to_string(std::stoi(address) / 8 % 8) + std::to_string(std::stoi(address) % 8);
  return std::string(127 - octal.size() - rest.size(), '0') + octal + rest;
}

TEST_F(NetworkConfigTest, AnUnreachableDeviceTriesItsRemoteHostOnce) {
  // The cases pair a remote host with a local address. If the local address is silent or not set,
  // the remote host decides between done and failed. If it answers, the device is reached there,
  // and a remote host that is too long is reported as a mismatch instead.
  enum Remote { Answers, Silent, AnswersUnderALongName, TooLongName };
  enum Local { LocalSilent, LocalAnswers, NoLocal };
  struct Case {
    const char* name;
    Remote remote;
    Local local;
    std::vector<uint32_t> codes;
  } cases[] = {{"remote answers", Answers, LocalSilent, {NCC_Started, NCC_Done}},
               {"remote silent", Silent, LocalSilent, {NCC_Started, NCC_Failed}},
               // A host of 127 characters keeps its port, on the fallback and as the first address.
               {"long remote host", AnswersUnderALongName, LocalSilent, {NCC_Started, NCC_Done}},
               {"long remote host only", AnswersUnderALongName, NoLocal, {NCC_Started, NCC_Done}},
               // One character more is another host: cut to 127, it would reach the device and
               // be taken for the one named.
               {"remote host of 128 characters", TooLongName, LocalSilent, {NCC_Started, NCC_Failed}},
               {"remote host of 128 characters only", TooLongName, NoLocal, {NCC_Started, NCC_Failed}},
               {"external host of 128 characters", TooLongName, LocalAnswers, {NCC_Started, NCC_ExternalHostMismatch}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startSiteWith(1);
    DeviceConfigRecord* r = add(0);
    devicesim::DeviceInfo d = sim_->device(0);
    // For LocalAnswers the address set by add stays, so the device itself answers.
    if (c.local != LocalAnswers) {
      r->networkAccess.localIPv4 = c.local == LocalSilent ? ipv4Of("127.0.9.9") : 0;   // nothing listens there
    }
    r->localAccessWanted = 0;
    const std::string remote = c.remote == Answers  ? d.address
                               : c.remote == Silent ? "127.0.9.10"
                                                    : longSpelling(d.address) + (c.remote == TooLongName ? "x" : "");
    // Checks the premise of the case: the long spelling fills the limit of 127 exactly, and the
    // added "x" makes it 128.
    ASSERT_LE(remote.size(), c.remote == TooLongName ? 128u : 127u);
    std::snprintf(r->networkAccess.remoteHost, sizeof r->networkAccess.remoteHost, "%s", remote.c_str());
    r->networkAccess.remoteHttpPort = d.httpPort;
    NetworkConfigOptions o;
    o.verifyOnly = 1;
    start(o);
    ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
    EXPECT_EQ(codesOf(0), c.codes);
    // The run works on data_, so it is stopped before the records are cleared. The codes go too,
    // since the next case waits for a new all-done code and expects its record at index 0.
    config_->stop();
    data_->clear();
    codes_.clear();
  }
}

TEST_F(NetworkConfigTest, ADeviceThatRefusesDhcpTwiceFailsAndIsNotDone) {
  startSiteWith(1);
  add(0);
  devicesim::Faults f;
  f.errorCommands[0x00af0131] = 1;
  sim_->setFaults(f);
  NetworkConfigOptions o;
  o.useDhcp = 1;
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  EXPECT_EQ(codesOf(0), (std::vector<uint32_t>{NCC_Started, NCC_Failed}));
  // The command went out twice: one repeat after the first refusal, then the device is given up
  // with a single failed code.
  EXPECT_EQ(sim_->commandCount(0, 0x00af0131), 2u);
}

TEST_F(NetworkConfigTest, AFixedAddressMovesTheDeviceAndANewConnectionReachesItThere) {
  startSiteWith(1);
  add(0);
  // Kept from before the move, because the last check connects to the new address on the same
  // port.
  const uint16_t port = sim_->device(0).httpPort;
  NetworkConfigOptions o;
  o.firstIPv4 = ipv4Of("127.0.5.10");
  o.subnetMask = 0xffffff00;
  o.gateway = ipv4Of("127.0.5.1");
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  EXPECT_EQ(codesOf(0), (std::vector<uint32_t>{NCC_Started, NCC_WaitingAfterAddressChange, NCC_Done}));
  EXPECT_EQ(sim_->device(0).address, "127.0.5.10");
  EXPECT_EQ(data_->getRecord(0)->networkAccess.localIPv4, ipv4Of("127.0.5.10"));
  std::vector<std::pair<uint32_t, std::string>> written;
  for (const auto& r : sim_->receivedCommands(0)) {
    if (r.command == 0x007c1031 || r.command == 0x007d1031 || r.command == 0x007f1031) {
      // The text in the payload ends with a zero byte, which is cut off for the comparison; a
      // payload of these commands must therefore not be empty.
      written.emplace_back(r.command, std::string(r.payload.begin(), r.payload.end() - 1));
    }
  }
  // The order counts as well: address, then subnet mask, then gateway.
  EXPECT_EQ(written, (std::vector<std::pair<uint32_t, std::string>>{
                         {0x007c1031, "127.0.5.10"}, {0x007d1031, "255.255.255.0"}, {0x007f1031, "127.0.5.1"}}));
  // An error code of 0 can only come from a reply, so the device really answers at its new
  // address.
  EXPECT_EQ(ask("127.0.5.10", port), 0u);
}

TEST_F(NetworkConfigTest, ADeviceUnreachableAtItsOldAddressIsMovedThroughTheScanner) {
  startSiteWith(1);
  DeviceConfigRecord* r = add(0);
  const uint16_t port = sim_->device(0).httpPort;
  // Nothing listens at this address, so the device cannot be reached over a connection. The record
  // still holds the right MAC, and the codes must be the same as for a move over a connection.
  r->networkAccess.localIPv4 = ipv4Of("127.0.9.9");
  NetworkConfigOptions o;
  o.firstIPv4 = ipv4Of("127.0.6.20");
  o.subnetMask = 0xffffff00;
  o.gateway = ipv4Of("127.0.6.1");
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  EXPECT_EQ(codesOf(0), (std::vector<uint32_t>{NCC_Started, NCC_WaitingAfterAddressChange, NCC_Done}));
  EXPECT_EQ(sim_->device(0).address, "127.0.6.20");
  EXPECT_EQ(ask("127.0.6.20", port), 0u);
}

TEST_F(NetworkConfigTest, TheCameraPositionReadsBackAsItWasWritten) {
  startSiteWith(1);
  DeviceConfigRecord* r = add(0);
  r->changeCameraPosition = 1;
  r->positionKind = 2;
  r->latitude = 48.25;
  // Latitude and longitude are entered in degrees here but read back in radians below.
  r->longitude = -11.5;
  r->altitude = 520.0;
  r->height = 12.5;
  r->orientationKind = 3;
  r->orientation[0] = 0.5;
  r->orientation[1] = 1.0;
  r->orientation[2] = 1.5;
  std::snprintf(r->serviceUser, sizeof r->serviceUser, "service");
  std::snprintf(r->servicePassword, sizeof r->servicePassword, "service");
  NetworkConfigOptions o;
  o.verifyOnly = 1;
  start(o);
  ASSERT_TRUE(pumpUntil([&] { return allDone(); }));
  ASSERT_EQ(codesOf(0), (std::vector<uint32_t>{NCC_Started, NCC_Done}));

  // The device information gathering reads what was written.
  video::DeviceManager* manager = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
  devicesim::DeviceInfo info = sim_->device(0);
  video::NetworkAccess access;
  access.init();
  access.localIPv4 = ipv4Of(info.address);
  // The device manager connects to the protocol port, unlike the records made by add, which use
  // the HTTP port.
  access.localHttpPort = info.protocolPort;
  std::snprintf(access.user, sizeof access.user, "service");
  std::snprintf(access.password, sizeof access.password, "service");
  video::DeviceDesc desc;
  desc.deviceId.bytes[7] = 1;
  desc.networkAccess = &access;
  std::memcpy(desc.expectedMac, info.mac, 6);
  desc.line = 1;
  desc.expectedType = 1;
  video::Device* device = manager->createDevice(desc);
  manager->addDevice(device);
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == video::DS_Ready; }));
  video::DeviceDetails d;
  ASSERT_TRUE(device->getGatheredDetails(d));
  constexpr double DEG = 3.14159265358979323846 / 180;
  EXPECT_EQ(d.positionKind, 2u);
  // 48.25 degrees are about 0.8421 radians and -11.5 about -0.2007; the negative value shows that
  // the sign survives.
  EXPECT_NEAR(d.position.geographic.latitude, 48.25 * DEG, 1e-9);
  EXPECT_NEAR(d.position.geographic.longitude, -11.5 * DEG, 1e-9);
  EXPECT_NEAR(d.position.geographic.altitude, 520.0, 1e-4);
  EXPECT_EQ(d.heightKind, 2u);
  EXPECT_NEAR(d.height, 12.5, 1e-4);
  EXPECT_EQ(d.orientationKind, 3u);
  // The three angles come back as written, 0.5, 1.0 and 1.5, with no conversion from degrees.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(d.orientation[i], 0.5 * (i + 1), 1e-5);
  video::destroyDeviceManager(manager);
}

TEST(AddressPlan, HandsOutHostAddressesInsideTheSubnet) {
  // Puts the first octet into the highest byte, so adding 1 gives the next address: ip(10, 0, 1,
  // 0) is 0x0a000100.
  auto ip = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; };
  const struct {
    uint32_t first, mask, gateway;
    std::vector<uint32_t> expected;   // then the plan runs out, unless it ends in 0
  } cases[] = {
      {ip(192, 168, 0, 10), 0xffffff00, ip(192, 168, 0, 1), {ip(192, 168, 0, 10), ip(192, 168, 0, 11), ip(192, 168, 0, 12), 0}},
      // The broadcast address is skipped and the next subnet is not entered.
      {ip(10, 0, 0, 252), 0xffffff00, ip(10, 0, 0, 1), {ip(10, 0, 0, 252), ip(10, 0, 0, 253), ip(10, 0, 0, 254)}},
      {ip(10, 0, 0, 255), 0xffffff00, 0, {}},
      // The network address and the gateway are never handed out.
      {ip(10, 0, 1, 0), 0xffffff00, ip(10, 0, 1, 1), {ip(10, 0, 1, 2), 0}},
      // A gateway outside the subnet refuses the plan.
      {ip(10, 0, 1, 5), 0xffffff00, ip(10, 0, 2, 1), {}},
      // Without a mask, .0 and .255 are skipped while counting on.
      {ip(10, 0, 0, 254), 0, 0, {ip(10, 0, 0, 254), ip(10, 0, 1, 1), 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    AddressPlan plan(c.first, c.mask, c.gateway);
    for (uint32_t want : c.expected) {
      // A 0 ends the list without asking the plan for more, for cases where further addresses
      // would follow.
      if (want == 0) break;
      uint32_t got = 0;
      ASSERT_TRUE(plan.next(got));
      EXPECT_EQ(got, want);
    }
    // Without a closing 0 the plan must now be used up. An empty list means that it gives no
    // address from the start, as for a first address that is the broadcast address.
    if (c.expected.empty() || c.expected.back() != 0) {
      uint32_t got = 0;
      EXPECT_FALSE(plan.next(got));
    }
  }
  // A /24 plan never gives .0 or .255, over the whole range.
  AddressPlan plan(ip(172, 16, 4, 0), 0xffffff00, 0);
  // The start is the network address and no gateway is set, so of the 256 addresses only .0 and
  // .255 drop out, which leaves 254.
  uint32_t got, count = 0;
  while (plan.next(got)) {
    EXPECT_NE(got & 0xff, 0u);
    EXPECT_NE(got & 0xff, 255u);
    // The upper three octets must not change: the plan ends with its subnet, and that is also what
    // ends this loop.
    EXPECT_EQ(got >> 8, ip(172, 16, 4, 0) >> 8);
    ++count;
  }
  EXPECT_EQ(count, 254u);
}

TEST(ConfigData, RecordsKeepTheirContentsWhenTheListGrows) {
  ConfigData* data = createConfigData(utils::defaultHeap());
  for (uint32_t i = 0; i < 17; ++i) {
    DeviceConfigRecord* r = data->addRecord();
    ASSERT_NE(r, nullptr);
    // A new record starts with these values, not with zeros; a height of -1.0, for one, differs
    // from a real height of 0.
    EXPECT_EQ(r->positionKind, 1u);
    EXPECT_EQ(r->height, -1.0);
    EXPECT_EQ(r->localAccessWanted, 1);
    EXPECT_EQ(r->verifiedCapabilities.value20, 2u);
    EXPECT_EQ(r->discovered.capabilities.firmwareFlagB, 1);
    // Marks the record with its index, so that the second loop can tell whether each one kept its
    // own contents and place.
    r->discovered.mac[5] = static_cast<uint8_t>(i);
    for (uint32_t l = 0; l <= i % 3; ++l) {
      char16_t name[] = {u'L', static_cast<char16_t>(u'0' + l), 0};
      // The name is a local array that is gone after this pass, so the check in the second loop
      // holds only if append copied the text.
      ASSERT_TRUE(r->lineNames.append(name, l + 1));
    }
  }
  ASSERT_EQ(data->getCount(), 17u);
  // The valid indexes are 0 to 16; the count itself already gives null.
  EXPECT_EQ(data->getRecord(17), nullptr);
  for (uint32_t i = 0; i < 17; ++i) {
    const DeviceConfigRecord* r = data->getRecord(i);
    EXPECT_EQ(r->discovered.mac[5], i);
    ASSERT_EQ(r->lineNames.size(), i % 3 + 1);
    for (uint32_t l = 0; l < r->lineNames.size(); ++l) {
      EXPECT_EQ(r->lineNames[l].line, l + 1);
      EXPECT_EQ(r->lineNames[l].name[1], u'0' + l);
    }
  }
  data->clear();
  EXPECT_EQ(data->getCount(), 0u);
  destroyConfigData(data);
}

}  // namespace
