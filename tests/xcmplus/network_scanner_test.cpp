/*
 * Tests network discovery and requests addressed by MAC against simulated devices on loopback. The
 * fixture starts a simulator and points the static scan settings of System at its scan port. Each
 * test sends through NetworkScanner and gathers the answers in a Recorder, waiting for the
 * expected number of calls before it reads them. A scan's XML replies are picked apart with
 * element(), and the call with the timeout error that follows them marks the end of the scan.
 */
#include "xcmplus/network_scanner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "devicesim/simulator.h"
#include "recorder.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

using namespace xcmplus;

namespace {

// A plain text search, not an XML parse: it gives what lies between the first opening tag without
// attributes and the first closing tag of that name, or an empty string when either is absent.
std::string element(const std::string& xml, const std::string& name) {
  size_t begin = xml.find("<" + name + ">");
  size_t end = xml.find("</" + name + ">");
  if (begin == std::string::npos || end == std::string::npos) {
    return "";
  }
  // The extra 2 is for the angle brackets: for physAddress, 11 letters, begin moves on by 13.
  begin += name.size() + 2;
  return xml.substr(begin, end - begin);
}

class NetworkScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<devicesim::Simulator>(testOptions(2, true));
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    // The options leave the scan port at 0, so the port in use is asked from the simulator after
    // start().
    System::setScanTargets({"127.0.0.1"}, sim_->scanPort());
    System::setScanWindow(300);
  }
  std::unique_ptr<devicesim::Simulator> sim_;
};

TEST_F(NetworkScannerTest, ScanFindsEveryDeviceOnceThenEnds) {
  // Code 21 brings one XML text from each of the 3 devices, with the end 4 calls. Code 53 adds 3
  // binary replies, which makes 7.
  for (uint8_t code : {uint8_t{21}, uint8_t{53}}) {
    SCOPED_TRACE(int{code});
    Recorder replies;
    NetworkScanner::triggerScan(code, 255, 0, &Recorder::callback, &replies);
    ASSERT_TRUE(replies.waitForCommand(protocol::CMD_SCAN_REPLY));
    // The end of the scan is the reply with error 257.
    ASSERT_TRUE(replies.waitFor(code == 53 ? 7 : 4));
    auto calls = replies.calls();
    ASSERT_EQ(calls.back().header.errorCode, protocol::ERROR_TIMEOUT);
    std::map<std::string, int> seen;
    int binary = 0;
    // Stops one short of the last call, which is the end of the scan and was checked above.
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
      const std::vector<uint8_t>& p = calls[i].payload;
      EXPECT_EQ(calls[i].header.errorCode, 0u);
      ASSERT_GE(p.size(), 4u);
      // A reply that begins with these four bytes is counted as binary and kept away from the XML
      // checks. The size check above makes the four reads valid.
      if (p[0] == 0x99 && p[1] == 0x39 && p[2] == 0xa4 && p[3] == 0x27) {
        ++binary;
        continue;
      }
      // The string below is built from a bare pointer, so the payload has to bring its own
      // terminating zero.
      ASSERT_EQ(p.back(), 0);
      std::string xml(reinterpret_cast<const char*>(p.data()));
      ++seen[element(xml, "unitIPAddress")];
      EXPECT_EQ(element(xml, "serialNumber").size(), 17u);
    }
    EXPECT_EQ(binary, code == 53 ? 3 : 0);
    ASSERT_EQ(seen.size(), sim_->deviceCount());
    for (size_t d = 0; d < sim_->deviceCount(); ++d) {
      // An address that never answered is inserted here with a count of 0, so a missing device
      // fails just as a repeated one does.
      EXPECT_EQ(seen[sim_->device(d).address], 1);
    }
  }
}

// Without a target on loopback the scan reaches the devices of this machine through the
// loopback network's broadcast.
TEST_F(NetworkScannerTest, WithoutTargetsTheLoopbackBroadcastReachesLocalDevices) {
  System::setScanTargets({}, sim_->scanPort());
  Recorder replies;
  NetworkScanner::triggerScan(21, 255, 0, &Recorder::callback, &replies);
  // One call for each device and one for the end of the scan.
  ASSERT_TRUE(replies.waitFor(static_cast<int>(sim_->deviceCount()) + 1));
  auto calls = replies.calls();
  ASSERT_EQ(calls.back().header.errorCode, protocol::ERROR_TIMEOUT);
  std::map<std::string, int> seen;
  for (size_t i = 0; i + 1 < calls.size(); ++i) {
    ++seen[element(std::string(reinterpret_cast<const char*>(calls[i].payload.data())), "unitIPAddress")];
  }
  ASSERT_EQ(seen.size(), sim_->deviceCount());
  for (size_t d = 0; d < sim_->deviceCount(); ++d) EXPECT_EQ(seen[sim_->device(d).address], 1);
}

// Two simulated installations at once, as suites running side by side start them, on address
// ranges of their own and one scan port: the loopback broadcast reaches both, and every camera
// answers with a MAC of its own (a scan keeps one device per MAC).
TEST_F(NetworkScannerTest, TwoInstallationsOnOnePortAnswerWithMacsOfTheirOwn) {
  devicesim::SimulatorOptions options = testOptions(2, true);
  options.addressPrefix = "127.0.2.";
  options.scanPort = sim_->scanPort();
  devicesim::Simulator other(options);
  std::string error;
  ASSERT_TRUE(other.start(&error)) << error;
  System::setScanTargets({}, sim_->scanPort());
  Recorder replies;
  NetworkScanner::triggerScan(21, 255, 0, &Recorder::callback, &replies);
  const size_t devices = sim_->deviceCount() + other.deviceCount();
  ASSERT_TRUE(replies.waitFor(static_cast<int>(devices) + 1));
  std::map<std::string, std::string> macOf;
  for (const Recorded& r : replies.calls()) {
    // Leaves out the call that ends the scan, whose error code is not 0.
    if (r.payload.empty() || r.header.errorCode != 0) continue;
    const std::string xml(reinterpret_cast<const char*>(r.payload.data()));
    // Keyed by MAC: two devices with the same MAC would share one entry and leave the map smaller
    // than the device count.
    macOf[element(xml, "physAddress")] = element(xml, "unitIPAddress");
  }
  EXPECT_EQ(macOf.size(), devices);
}

TEST_F(NetworkScannerTest, ScanReplyCarriesThePortsAndTheMac) {
  Recorder replies;
  NetworkScanner::triggerScan(21, 255, 0, &Recorder::callback, &replies);
  ASSERT_TRUE(replies.waitFor(4));
  devicesim::DeviceInfo d = sim_->device(0);
  // Six pairs of hex digits and five dashes are 17 characters, and the terminating zero makes 18.
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", d.mac[0], d.mac[1], d.mac[2],
                d.mac[3], d.mac[4], d.mac[5]);
  // Without this flag the test would pass when no reply came from the device, as the loop would
  // then check nothing.
  bool found = false;
  for (const Recorded& r : replies.calls()) {
    if (r.payload.empty()) continue;
    std::string xml(reinterpret_cast<const char*>(r.payload.data()));
    // Nothing here relies on the order of the replies; the device is picked by its address.
    if (element(xml, "unitIPAddress") != d.address) continue;
    found = true;
    EXPECT_EQ(element(xml, "physAddress"), mac);
    EXPECT_EQ(element(xml, "XCMPort"), std::to_string(d.protocolPort));
    EXPECT_EQ(element(xml, "HTTPSPort"), std::to_string(d.httpsPort));
    EXPECT_EQ(element(xml, "friendlyName"), d.name);
  }
  EXPECT_TRUE(found);
}

TEST_F(NetworkScannerTest, RequestByMacReachesThatDeviceOnly) {
  devicesim::DeviceInfo d = sim_->device(1);
  Recorder replies;
  uint16_t id = NetworkScanner::sendRequest(2000, d.mac, 0x00bc0c30, 0xffffffff, 0, noPayload,
                                            &Recorder::callback, &replies);
  ASSERT_TRUE(replies.waitFor(1));
  Recorded r = replies.calls()[0];
  EXPECT_EQ(r.header.requestId, id);
  EXPECT_EQ(r.header.errorCode, 0u);
  // The payload is the answering device's own MAC, which shows that the request reached the one it
  // was addressed to.
  EXPECT_EQ(r.payload, std::vector<uint8_t>(d.mac, d.mac + 6));

  // No simulated device has this MAC, so nothing answers. The caller still gets one call, a
  // timeout that carries the id of the request.
  uint8_t unknown[6] = {0x02, 0xee, 0xee, 0xee, 0xee, 0xee};
  Recorder none;
  id = NetworkScanner::sendRequest(200, unknown, 0x00bc0c30, 0, 0, noPayload, &Recorder::callback, &none);
  ASSERT_TRUE(none.waitFor(1));
  EXPECT_EQ(none.calls()[0].header.errorCode, protocol::ERROR_TIMEOUT);
  EXPECT_EQ(none.calls()[0].header.requestId, id);

  Recorder address;
  NetworkScanner::setIpAddress(d.mac, 0x7f000105, 0xff000000, 0, false, &Recorder::callback, &address);
  ASSERT_TRUE(address.waitFor(1));
  EXPECT_EQ(address.calls()[0].header.errorCode, 0u);
}

}  // namespace
