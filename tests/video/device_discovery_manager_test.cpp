/*
 * Runs device discovery against simulated devices and checks the records, lookups and thumbnails
 * it hands back, then reads scan replies directly as XML text. Scan reports and thumbnails arrive
 * through callbacks while pumpUntil works through the main queue, so a test starts something,
 * pumps until a flag changes and then looks at what the callback stored. Listeners have to be
 * registered before the scan or request whose results they should see. The reader tests at the end
 * need neither a manager nor a network.
 */
#include "video/configuration/device_discovery_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "configuration/device_discovery_manager_impl.h"
#include "device_test_site.h"
#include "foundation/graphics/jpeg/jpeg_decode.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "xcmplus/network_scanner.h"
#include "xcmplus/scan_datagram.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcmutils.h"

using namespace cfg;

namespace {

class DeviceDiscoveryManagerTest : public DeviceTestSite {
 protected:
  // The manager was created on the fixture's queue, so it goes before the base class cleans up.
  void TearDown() override {
    destroyDeviceDiscoveryManager(discovery_);
    DeviceTestSite::TearDown();
  }
  // Creates the manager, registers onScan before the scan starts so that no report is missed, and
  // pumps until the end is reported. A failed ASSERT leaves this helper and not the calling test,
  // which then goes on.
  void scan() {
    discovery_ = createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
    discovery_->addListener(&onScan, this);
    discovery_->triggerScan(1);
    ASSERT_TRUE(pumpUntil([&] { return ended_; }));
  }
  // A call with records passes the whole list; the entries from previous up to count are new, so
  // previous 2 and count 3 add just records[2]. A call with null records is the end of the scan.
  // previous must match what was already collected, which catches a report that was lost or sent
  // twice.
  static void onScan(void* context, const DiscoveredDevice* records, uint32_t count, uint32_t previous) {
    auto* self = static_cast<DeviceDiscoveryManagerTest*>(context);
    if (!records) {
      self->ended_ = true;
      self->reportedAtEnd_ = self->reported_.size();
      return;
    }
    EXPECT_EQ(previous, self->reported_.size());
    for (uint32_t i = previous; i < count; ++i) self->reported_.push_back(records[i]);
  }
  static void onThumbnail(void* context, uint16_t id, const uint8_t* bytes, uint64_t count) {
    auto* self = static_cast<DeviceDiscoveryManagerTest*>(context);
    self->thumbnailId_ = id;
    self->thumbnail_.assign(bytes, bytes + count);
    self->thumbnailDone_ = true;
  }

  DeviceDiscoveryManager* discovery_ = nullptr;
  std::vector<DiscoveredDevice> reported_;
  bool ended_ = false;
  // How many records had arrived when the end was reported; it shows whether a late device was
  // listed before the end rather than after it.
  size_t reportedAtEnd_ = 0;
  bool thumbnailDone_ = false;
  uint16_t thumbnailId_ = 0;
  std::vector<uint8_t> thumbnail_;
};

TEST_F(DeviceDiscoveryManagerTest, ScanListsEveryDeviceOnceWithItsFields) {
  startSite(3);
  scan();
  ASSERT_EQ(reported_.size(), 3u);
  EXPECT_EQ(discovery_->getDeviceCount(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    devicesim::DeviceInfo info = sim_->device(i);
    int found = 0;
    for (const DiscoveredDevice& r : reported_) {
      // Matching by MAC keeps the test independent of the order in which the devices answer; found
      // then exposes a device listed twice as well as one left out.
      if (std::memcmp(r.mac, info.mac, 6) != 0) continue;
      ++found;
      EXPECT_STREQ(r.friendlyName, info.name.c_str());
      EXPECT_EQ(r.ipv4, ipv4Of(info.address));
      EXPECT_EQ(r.subnetMask, 0xff000000u);
      EXPECT_EQ(r.protocolPort, info.protocolPort);
      EXPECT_EQ(r.httpPort, info.httpPort);
      EXPECT_EQ(r.httpsPort, info.httpsPort);
      EXPECT_EQ(r.dhcp, 0);
      EXPECT_EQ(r.jpegThumbnails, 1);
      EXPECT_EQ(r.productCode, 53);
      EXPECT_EQ(r.capabilities.videoLineCount, 1);
    }
    EXPECT_EQ(found, 1) << i;
  }
  // A lookup of a known MAC answers before it returns.
  bool answered = false;
  ASSERT_TRUE(discovery_->lookupDevice(sim_->device(1).mac,
      [](void* c, const LookupEntry*, const DiscoveredDevice* r) { *static_cast<bool*>(c) = r != nullptr; },
      &answered));
  EXPECT_TRUE(answered);
}

TEST_F(DeviceDiscoveryManagerTest, MalformedAndOversizedRepliesAreDroppedAndTheScanGoesOn) {
  devicesim::Faults faults;
  // The text stops inside friendlyName and is then closed with a zero byte, so the terminator is
  // in order and the unfinished XML is the reason for dropping the reply.
  std::string broken = "<root><device><friendlyName>cut";
  faults.extraScanReply.assign(broken.begin(), broken.end());
  faults.extraScanReply.push_back(0);
  startSite(2, faults);
  scan();
  EXPECT_EQ(reported_.size(), 2u);

  // 10 << 20 makes a name of 10,485,760 characters. The elements are closed and the address is
  // well-formed, so the size is what makes the reader refuse it.
  std::string huge = "<root><device><friendlyName>" + std::string(10 << 20, 'x') +
                     "</friendlyName><physAddress>02-00-00-00-00-09</physAddress></device></root>";
  DiscoveredDevice record;
  EXPECT_FALSE(parseScanReply(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), record));
}

TEST_F(DeviceDiscoveryManagerTest, ThumbnailArrivesByMacAndDecodes) {
  startSite(1);
  scan();
  discovery_->addThumbnailListener(&onThumbnail, this);
  ThumbnailResult first{}, second{};
  discovery_->getThumbnail(first, sim_->device(0).mac, 1, false);
  discovery_->getThumbnail(second, sim_->device(0).mac, 1, false);   // pending: no second request
  // status carries the id under which the picture is later reported, so an equal status means that
  // both calls share one request.
  EXPECT_EQ(second.status, first.status);
  ASSERT_TRUE(pumpUntil([&] { return thumbnailDone_; }));
  EXPECT_EQ(thumbnailId_, first.status);
  ASSERT_GT(thumbnail_.size(), 100u);

  gfx::DecodedImage picture{};
  gfx::decodeJpeg(&picture, utils::defaultHeap(), thumbnail_.data(), thumbnail_.size(), gfx::CS_BGRA,
                  false);
  ASSERT_EQ(picture.format, uint32_t(gfx::CS_BGRA));
  EXPECT_EQ(picture.width, 32u);
  EXPECT_EQ(picture.height, 24u);
  gfx::releaseDecodedImage(&picture);

  ThumbnailResult cached{};
  discovery_->getThumbnail(cached, sim_->device(0).mac, 1, false);
  EXPECT_EQ(cached.status, first.status);
  ASSERT_EQ(cached.count, thumbnail_.size());
  EXPECT_EQ(std::memcmp(cached.bytes, thumbnail_.data(), cached.count), 0);
}

// The library's request ids run through every value of their low byte; a request whose id ends in
// 0 is answered like any other.
TEST_F(DeviceDiscoveryManagerTest, ThumbnailArrivesWhoseRequestIdEndsInZero) {
  startSite(1);
  scan();
  discovery_->addThumbnailListener(&onThumbnail, this);
  const uint8_t nobody[6] = {0x02, 0xee, 0xee, 0xee, 0xee, 0xee};
  // Commands by MAC take ids from the same counter: the next id ends in 0.
  for (int i = 0; i < 600; ++i) {
    if ((xcmplus::NetworkScanner::setCommand(nobody, 0x00bc0c31, xcmplus::noPayload) & 0xff) == 0xff) {
      break;
    }
  }
  ThumbnailResult first{};
  discovery_->getThumbnail(first, sim_->device(0).mac, 1, false);
  // The status is the low byte of the library's id, so 0 is a valid id here and not a sign of
  // failure.
  ASSERT_EQ(first.status, 0);
  ASSERT_TRUE(pumpUntil([&] { return thumbnailDone_; }));
  EXPECT_EQ(thumbnailId_, 0);
  EXPECT_GT(thumbnail_.size(), 100u);
}

// A request whose entry was taken over by a later one is answered (here by its time-out) after
// that: the answer belongs to no entry and never to a later request whose id has the same low
// byte.
TEST_F(DeviceDiscoveryManagerTest, AnAnswerOfARequestWhoseEntryWasTakenIsNotAnotherRequestsThumbnail) {
  startSite(2);
  scan();
  struct Seen {
    uint16_t id;
    uint64_t count;
  };
  std::vector<Seen> seen;
  discovery_->addThumbnailListener(
      [](void* c, uint16_t id, const uint8_t*, uint64_t count) {
        static_cast<std::vector<Seen>*>(c)->push_back({id, count});
      },
      &seen);
  const uint8_t lost[6] = {0x02, 0xdd, 0xdd, 0xdd, 0xdd, 0x01};
  const uint8_t other[6] = {0x02, 0xdd, 0xdd, 0xdd, 0xdd, 0x02};
  ThumbnailResult result{};
  discovery_->getThumbnail(result, lost, 1, false);  // nobody answers: its time-out comes in 5 s
  const uint16_t lostId = result.status;
  // The other 31 entries of the cache, then one more request takes the lost one's entry.
  for (uint32_t i = 1; i < THUMBNAIL_CACHE_SIZE; ++i) {
    const size_t before = seen.size();
    // The last argument is false in the first pass and true from the second on: a finished picture
    // of this MAC would otherwise come back from the cache without a new report, and the wait
    // below would time out. Asking anew makes each pass use up an entry, so 31 passes and the lost
    // request fill the 32 entries.
    discovery_->getThumbnail(result, sim_->device(0).mac, 1, i > 1);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() > before; })) << i;
  }
  discovery_->getThumbnail(result, other, 1, false);
  const uint16_t otherId = result.status;
  // Both time-outs have come once the later one's has been reported.
  ASSERT_TRUE(pumpUntil([&] {
    return std::any_of(seen.begin(), seen.end(), [&](const Seen& x) { return x.id == otherId; });
  }));
  // The next request's id ends like the lost one's.
  const uint8_t nobody[6] = {0x02, 0xee, 0xee, 0xee, 0xee, 0xee};
  // With a lost id of 7 the loop stops at an id ending in 6, and the request after it gets 7. The
  // casts make the comparison wrap, so a lost id of 0 is matched by one ending in 0xff.
  for (int i = 0; i < 600; ++i) {
    const uint16_t id = xcmplus::NetworkScanner::setCommand(nobody, 0x00bc0c31, xcmplus::noPayload);
    if (static_cast<uint8_t>(id + 1) == static_cast<uint8_t>(lostId)) break;
  }
  const size_t before = seen.size();
  // Device 1 has not been asked for a picture yet, so this cannot be served from the cache and
  // needs a new request.
  discovery_->getThumbnail(result, sim_->device(1).mac, 1, false);
  ASSERT_EQ(result.status, lostId);
  ASSERT_TRUE(pumpUntil([&] {
    for (size_t i = before; i < seen.size(); ++i) {
      if (seen[i].id == lostId) return true;
    }
    return false;
  }));
  for (size_t i = before; i < seen.size(); ++i) {
    if (seen[i].id == lostId) {
      EXPECT_GT(seen[i].count, 100u);
    }
  }
}

// A scan of a network with more devices than the list holds: the device looked up is found
// also when it answers after the list is full.
TEST_F(DeviceDiscoveryManagerTest, ALookupIsAnsweredByAReplyPastTheListsLimit) {
  discovery_ = createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
  // No simulated devices are started: the records go in through the implementation class, so the
  // test controls which one comes after the list is full.
  auto* impl = static_cast<DeviceDiscoveryManagerImpl*>(discovery_);
  const uint8_t wanted[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
  const DiscoveredDevice* found = nullptr;
  DiscoveredDevice copy{};
  // The callback copies the record into the test's own variable and points found at it, so the
  // later checks do not depend on how long the manager keeps its record.
  struct Answer {
    const DiscoveredDevice** found;
    DiscoveredDevice* copy;
  } answer{&found, &copy};
  ASSERT_TRUE(discovery_->lookupDevice(
      wanted,
      [](void* c, const LookupEntry*, const DiscoveredDevice* r) {
        auto* a = static_cast<Answer*>(c);
        if (r) *a->copy = *r;
        *a->found = r ? a->copy : nullptr;
      },
      &answer));
  for (uint32_t i = 0; i < MAX_DISCOVERED_DEVICES; ++i) {
    DiscoveredDevice other{};
    other.mac[0] = 0x02;
    // The index is spread over the last two bytes to keep the addresses distinct: 300 becomes 1
    // and 44. The second byte stays 0, while the wanted address has 0x10 there, so the two cannot
    // meet.
    other.mac[4] = static_cast<uint8_t>(i >> 8);
    other.mac[5] = static_cast<uint8_t>(i);
    impl->addRecord(other);
  }
  ASSERT_EQ(discovery_->getDeviceCount(), MAX_DISCOVERED_DEVICES);
  DiscoveredDevice moved{};
  std::memcpy(moved.mac, wanted, 6);
  moved.ipv4 = 0x7f000105;
  impl->addRecord(moved);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ipv4, 0x7f000105u);
  EXPECT_EQ(discovery_->getDeviceCount(), MAX_DISCOVERED_DEVICES);
}

// A device's reply too short to hold anything is dropped like any other broken reply: the scan
// ends when the library says so, and a device answering after that reply is still found.
TEST_F(DeviceDiscoveryManagerTest, AShortReplyOfADeviceDoesNotEndTheScan) {
  // A device of the test's own: it answers a scan at once with one byte, later with its record.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  // Binding with port 0 lets the system pick a free port, which getsockname reads back for
  // setScanTargets.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
  xcmplus::System::setScanTargets({"127.0.0.1"}, ntohs(local.sin_port));
  // The window has to be longer than the 300 ms the device waits before its second reply. It is
  // set to 400 again below, since the setting would outlast this test.
  xcmplus::System::setScanWindow(1500);
  const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
  std::thread device([fd] {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    xcmplus::ScanRequestView request;
    if (n <= 0 || !xcmplus::decodeScanRequest(buffer, static_cast<size_t>(n), request)) return;
    const uint8_t shortReply = 0;
    const std::vector<uint8_t> first = xcmplus::encodeScanReply(request.id, &shortReply, 1);
    ::sendto(fd, first.data(), first.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    sys::sleepMs(300);
    const std::string xml =
        "<root><device><friendlyName>Late</friendlyName><physAddress>02-00-00-00-00-77</physAddress>"
        "<unitIPAddress>127.0.0.1</unitIPAddress></device></root>";
    const std::vector<uint8_t> second = xcmplus::encodeScanReply(request.id, xml.c_str(), xml.size() + 1);
    ::sendto(fd, second.data(), second.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
  });
  discovery_ = createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
  discovery_->addListener(&onScan, this);
  struct Answer {
    bool answered = false;
    bool found = false;
  } answer;
  // The results are kept in variables and asserted after join: an ASSERT that returned while the
  // thread was still joinable would destroy it and end the program through std::terminate.
  const bool asked = discovery_->lookupDevice(
      mac,
      [](void* c, const LookupEntry*, const DiscoveredDevice* r) {
        auto* a = static_cast<Answer*>(c);
        a->answered = true;
        a->found = r != nullptr;
      },
      &answer);
  const bool answered = pumpUntil([&] { return answer.answered; });
  const bool ended = pumpUntil([&] { return ended_; });
  device.join();
  ::close(fd);
  xcmplus::System::setScanWindow(400);
  ASSERT_TRUE(asked);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answer.found);
  ASSERT_TRUE(ended);
  EXPECT_EQ(reportedAtEnd_, 1u);
}

// A lookup made after a scan has ended but before its end reached the main thread starts a scan of
// its own: the device that this scan finds is the answer, not the end of the one before.
TEST_F(DeviceDiscoveryManagerTest, TheEndOfTheScanBeforeDoesNotAnswerALookupThatScansAgain) {
  startSite(1);
  discovery_ = createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
  discovery_->addListener(&onScan, this);
  uint8_t mac[6];
  std::memcpy(mac, sim_->device(0).mac, 6);
  discovery_->triggerScan(0);
  // The scan ends on the library's thread; its end waits in the main queue.
  DiscoveredDevice record{};
  // Waits by sleeping instead of pumping, up to 400 times 5 ms or 2 seconds, so the end of the
  // scan stays in the main queue. findDevice sees the record without the queue being run.
  for (int i = 0; i < 400 && !discovery_->findDevice(mac, record); ++i) sys::sleepMs(5);
  ASSERT_TRUE(discovery_->findDevice(mac, record));
  sys::sleepMs(800);
  // With the record gone the lookup cannot be answered from the list and has to scan.
  ASSERT_TRUE(discovery_->removeDevice(mac));
  struct Answer {
    bool answered = false;
    bool found = false;
  } answer;
  ASSERT_TRUE(discovery_->lookupDevice(
      mac,
      [](void* c, const LookupEntry*, const DiscoveredDevice* r) {
        auto* a = static_cast<Answer*>(c);
        a->answered = true;
        a->found = r != nullptr;
      },
      &answer));
  // Pumping now delivers the earlier scan's end first; taken as the lookup's answer it would set
  // answered with found still false.
  ASSERT_TRUE(pumpUntil([&] { return answer.answered; }));
  EXPECT_TRUE(answer.found);
  // The scan the lookup started reports its end.
  ended_ = false;
  EXPECT_TRUE(pumpUntil([&] { return ended_; }));
}

struct ReplyCase {
  const char* name;
  std::string xml;
  // Whether the reply is to be accepted. The fields after it are compared for dropped replies too,
  // where they are expected to stay 0.
  bool ok;
  uint8_t productCode;
  uint32_t ipv4;
};

TEST(ScanReplyReaderTest, ReadsOrDropsEachReply) {
  const std::string dev = "<serialNumber>00003500003000710</serialNumber><physAddress>02-0A-0b-0C-0D-0E</physAddress>";
  const ReplyCase cases[] = {
      {"plain", "<root><device>" + dev + "<unitIPAddress>10.1.2.3</unitIPAddress></device></root>", true, 0x35, 0x0a010203},
      {"names in any case and a BOM", "\xef\xbb\xbf<ROOT><Device><UNITIPADDRESS>10.0.0.1</UNITIPADDRESS></Device></ROOT>", true, 0, 0x0a000001},
      {"serial of 16", "<root><device><serialNumber>0000350000300071</serialNumber></device></root>", true, 0, 0},
      {"serial of 18", "<root><device><serialNumber>000035000030007100</serialNumber></device></root>", true, 0, 0},
      {"address that does not parse", "<root><device><unitIPAddress>10.1.2</unitIPAddress></device></root>", true, 0, 0},
      {"no device", "<root><other/></root>", false, 0, 0},
      {"no root", "<device></device>", false, 0, 0},
      {"unclosed", "<root><device><friendlyName>x</device>", false, 0, 0},
      {"not xml", "\x01\x02garbage", false, 0, 0},
      {"deep nesting", "<root><device>" + std::string(1300, '<') + "</device></root>", false, 0, 0},
      {"entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><root><device><friendlyName>&e;</friendlyName></device></root>", true, 0, 0},
      {"too long for the reader", "<root><device><friendlyName>" + std::string(5000, 'n') + "</friendlyName></device></root>", false, 0, 0},
  };
  for (const ReplyCase& c : cases) {
    DiscoveredDevice r;
    std::vector<uint8_t> bytes(c.xml.begin(), c.xml.end());
    bytes.push_back(0);
    EXPECT_EQ(parseScanReply(bytes.data(), bytes.size(), r), c.ok) << c.name;
    EXPECT_EQ(r.productCode, c.productCode) << c.name;
    EXPECT_EQ(r.ipv4, c.ipv4) << c.name;
  }
  DiscoveredDevice r;
  std::string xml = "<root><device>" + dev + "<friendlyName>" + std::string(100, 'f') +
                    "</friendlyName><dhcp>1</dhcp><TvJpeg>2</TvJpeg></device></root>";
  ASSERT_TRUE(parseScanReply(reinterpret_cast<const uint8_t*>(xml.c_str()), xml.size() + 1, r));
  // 100 characters go in and 63 remain: a name that is too long is cut, and the reply is still
  // taken.
  EXPECT_EQ(std::strlen(r.friendlyName), 63u);
  const uint8_t mac[6] = {2, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
  EXPECT_EQ(std::memcmp(r.mac, mac, 6), 0);
  EXPECT_EQ(r.dhcp, 1);
  EXPECT_EQ(r.jpegThumbnails, 0);
  uint32_t version = 0;
  xcmutils::parseVersionString("03000710", version);
  EXPECT_EQ(r.firmwareVersion, version);
}

TEST(ScanReplyReaderTest, CapabilitiesFallBackToTheProductTable) {
  // A non-hexadecimal character: defaults, then the product table of the serial's code.
  std::string xml = "<root><device><serialNumber>00003500003000710</serialNumber>"
                    "<deviceCapabilities>0G</deviceCapabilities></device></root>";
  DiscoveredDevice r;
  ASSERT_TRUE(parseScanReply(reinterpret_cast<const uint8_t*>(xml.c_str()), xml.size() + 1, r));
  // The expectation comes from the product table itself, looked up with the 0x35 of the serial, so
  // the test stays right when the table's values change.
  video::DeviceDetails expected;
  xcmutils::getProductCapabilities(0x35, expected);
  EXPECT_EQ(r.capabilities.deviceType, expected.deviceType);
  EXPECT_EQ(r.capabilities.value20, expected.value20);
  EXPECT_EQ(r.capabilities.firmwareFlagB, expected.firmwareFlagB);
}

}  // namespace
