/*
 * Builds one category with three nested groups, puts devices into the lowest group and checks what
 * the levels above hold afterwards. A status change or a change of membership travels up the
 * chain, adjusting the list of problem devices and the device count on the way and handing events
 * to observers. The tests compare several levels after each step, since a broken relay shows as
 * levels that disagree. Two suites without the tree check a device's serial numbers and the bytes
 * its constructor writes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/group_data.h"

namespace {

using tree::CategoryData;
using tree::ChangeEvent;
using tree::DeviceData;
using tree::GroupData;

struct CountingHost : tree::IDataHost {
  void dataChanged(tree::Data*) override { ++changes; }
  int changes = 0;
};

// Records the events a group relays to its parent.
struct EventLog {
  // Packs the pair into one number: kind 1 with code 1 reads as 11, kind 0 with code 3 as plain 3.
  // This stays unambiguous only while codes are below 10. The context is the log itself.
  static void record(const ChangeEvent& event, void* context) {
    static_cast<EventLog*>(context)->codes.push_back(event.sourceKind * 10 + event.code);
  }
  std::vector<uint32_t> codes;
};

lby::LobbyGroupEntry groupEntry(uint32_t id, uint32_t parent) {
  lby::LobbyGroupEntry entry{};
  entry.groupId = id;
  entry.parentId = parent;
  return entry;
}

lby::LobbyDeviceEntry deviceEntry(uint8_t n) {
  lby::LobbyDeviceEntry entry{};
  entry.init();
  entry.deviceId.bytes[0] = n;
  return entry;
}

// The fields are written directly, so the notification has to follow by hand; the assignments
// alone tell the groups nothing.
void setStatus(DeviceData& device, uint32_t severity, const char16_t* text) {
  device.status_.severity = severity;
  device.status_.text_ = text;
  device.notifyObservers();
}

class TreeDataTest : public testing::Test {
 protected:
  // host is declared before the category and the groups because they are given its address on
  // construction. The entries name 0, 1 and 2 as parents, but the links are made by the calls
  // below, from the top down.
  TreeDataTest() : cameras(0, &host, 0), top(groupEntry(1, 0), &host), middle(groupEntry(2, 1), &host), bottom(groupEntry(3, 2), &host) {
    cameras.attachGroup(&top);
    top.addSubgroup(&middle);
    middle.addSubgroup(&bottom);
  }

  CountingHost host;
  CategoryData cameras;
  GroupData top, middle, bottom;
};

TEST_F(TreeDataTest, CategoryTitlesByKind) {
  EXPECT_EQ(std::u16string(CategoryData(0, &host, 0).title), u"Cameras");
  EXPECT_EQ(std::u16string(CategoryData(1, &host, 1).title), u"Favorites");
  EXPECT_EQ(std::u16string(CategoryData(2, &host, 2).title), u"");
}

TEST_F(TreeDataTest, SeverityChangesGiveCodesInEveryGroupAndLeaveNoEntry) {
  DeviceData device(nullptr, deviceEntry(1));
  EventLog log;
  bottom.addObserver(&EventLog::record, &log);
  EventLog topLog;
  top.addObserver(&EventLog::record, &topLog);
  bottom.addDevice(&device);
  // Adding the device has already raised events, so both logs start again and hold only those of
  // the four status changes.
  log.codes.clear();
  topLog.codes.clear();
  // Severity 0 to 0 gives code 0, 0 to 3 gives 1, a new text at severity 3 gives 2, and 3 back to
  // 0 gives 3.
  setStatus(device, 0, u"");
  setStatus(device, 3, u"Not reachable");
  setStatus(device, 3, u"Authentication failed");
  setStatus(device, 0, u"");
  EXPECT_EQ(log.codes, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(topLog.codes, (std::vector<uint32_t>{0, 1, 2, 3}));
  for (const tree::StatusEntries* entries : {&bottom.statusEntries, &middle.statusEntries, &top.statusEntries, &cameras.statusEntries}) {
    EXPECT_EQ(entries->size(), 0u);
  }
}

TEST_F(TreeDataTest, AProblemDeviceIsListedUpToCamerasAndRemovalLowersEveryCount) {
  DeviceData device(nullptr, deviceEntry(1));
  // Set without a notification and before the device joins, so the group has to read the status at
  // the moment of adding.
  device.status_ = {u"Not reachable", u"", 0, 3};
  bottom.addDevice(&device);
  for (const tree::StatusEntries* entries : {&bottom.statusEntries, &middle.statusEntries, &top.statusEntries, &cameras.statusEntries}) {
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].device, &device);
    EXPECT_EQ((*entries)[0].text, u"Not reachable");
  }
  EXPECT_EQ(cameras.deviceCount, 1u);
  EXPECT_EQ(top.deviceCount, 1u);
  bottom.addDevice(&device);  // twice changes nothing
  EXPECT_EQ(bottom.deviceCount, 1u);
  bottom.removeDevice(&device);
  for (const tree::StatusEntries* entries : {&bottom.statusEntries, &middle.statusEntries, &top.statusEntries, &cameras.statusEntries}) {
    EXPECT_EQ(entries->size(), 0u);
  }
  EXPECT_EQ(bottom.deviceCount + middle.deviceCount + top.deviceCount + cameras.deviceCount, 0u);
  // The group must take its observer off the device, or a later status change would still call a
  // group that no longer lists it.
  EXPECT_TRUE(device.observers.empty());
}

TEST_F(TreeDataTest, AMovedSubgroupCarriesItsEntriesAndCounts) {
  // A second branch under the same category: the move changes the chain below, while the category
  // stays the common end of both.
  GroupData other(groupEntry(4, 0), &host);
  cameras.attachGroup(&other);
  DeviceData devices[4] = {{nullptr, deviceEntry(1)}, {nullptr, deviceEntry(2)}, {nullptr, deviceEntry(3)}, {nullptr, deviceEntry(4)}};
  for (DeviceData& device : devices) bottom.addDevice(&device);
  setStatus(devices[1], 3, u"Not reachable");
  setStatus(devices[3], 2, u"Device has been replaced");
  ASSERT_EQ(top.statusEntries.size(), 2u);
  ASSERT_EQ(cameras.statusEntries.size(), 2u);

  EventLog log;
  top.addObserver(&EventLog::record, &log);
  middle.removeSubgroup(&bottom);
  // Detached: the old chain lowers its counts and unlists the two problems; "Cameras" keeps its count.
  EXPECT_EQ(top.deviceCount, 0u);
  EXPECT_EQ(cameras.deviceCount, 4u);
  EXPECT_EQ(cameras.statusEntries.size(), 0u);
  // Each of the two problem devices is unlisted with code 3, and only then does the removal of the
  // subgroup arrive as kind 1, code 1.
  EXPECT_EQ(log.codes, (std::vector<uint32_t>{3, 3, 11}));
  other.addSubgroup(&bottom);
  EXPECT_EQ(top.deviceCount, 0u);
  EXPECT_EQ(middle.deviceCount, 0u);
  EXPECT_EQ(other.deviceCount, 4u);
  // Still 4 and not 8: the category kept its count on detaching, so attaching must not add the
  // four devices again.
  EXPECT_EQ(cameras.deviceCount, 4u);
  EXPECT_EQ(top.statusEntries.size(), 0u);
  EXPECT_EQ(middle.statusEntries.size(), 0u);
  EXPECT_EQ(other.statusEntries.size(), 2u);
  EXPECT_EQ(cameras.statusEntries.size(), 2u);
  // A later change reaches the new chain only.
  setStatus(devices[0], 3, u"Not reachable");
  EXPECT_EQ(other.statusEntries.size(), 3u);
  EXPECT_EQ(cameras.statusEntries.size(), 3u);
  EXPECT_EQ(top.statusEntries.size(), 0u);
  for (DeviceData& device : devices) bottom.removeDevice(&device);
  EXPECT_EQ(cameras.statusEntries.size(), 0u);
  EXPECT_EQ(cameras.deviceCount, 0u);
}

TEST_F(TreeDataTest, ObserverOfTheSameContextIsReplaced) {
  EventLog log;
  top.addObserver(&EventLog::record, &log);
  // The context is the key, not the function, so this lambda takes the place of record instead of
  // joining it.
  top.addObserver([](const ChangeEvent&, void* context) { static_cast<EventLog*>(context)->codes.push_back(99); }, &log);
  EXPECT_EQ(top.observers.size(), 2u);  // the category and the log
  DeviceData device(nullptr, deviceEntry(1));
  top.addDevice(&device);
  // Adding one device raises two events here, and both reach the new function alone.
  EXPECT_EQ(log.codes, (std::vector<uint32_t>{99, 99}));
}

TEST_F(TreeDataTest, NamesAreCutTo64Characters) {
  const std::u16string seventy(70, u'x');
  const int before = host.changes;
  top.setName(seventy.c_str());
  EXPECT_EQ(std::u16string(top.name), std::u16string(64, u'x'));
  EXPECT_EQ(host.changes, before + 1);
  top.setName(nullptr);
  EXPECT_EQ(std::u16string(top.name), u"");
}

TEST(DeviceDataSerial, RunsFromZeroAfterAReset) {
  tree::DeviceData::resetSerialCounter();
  DeviceData a(nullptr, deviceEntry(1));
  DeviceData b(nullptr, deviceEntry(2));
  EXPECT_EQ(a.serial, 0u);
  EXPECT_EQ(b.serial, 1u);
  EXPECT_EQ(a.status_.kind, 6u);
  EXPECT_EQ(a.status_.severity, 0u);
  EXPECT_EQ(a.viewLayout.mountType, 3);
}

// The item heap warms only the lines in writtenRanges() for a new item: a byte the constructor
// writes outside them would wait for memory. Made over zeros and over ones, so that any write shows.
TEST(DeviceDataLayout, ConstructionWritesOnlyWithinTheWrittenRanges) {
  lby::LobbyDeviceEntry entry = deviceEntry(7);
  // Filled to the last byte without a terminator, so a copy that stopped at the end of a string
  // would fail the memcmp below.
  std::memset(entry.externalPasswordLong, 'p', sizeof entry.externalPasswordLong);
  constexpr auto ranges = DeviceData::writtenRanges();
  for (size_t r = 0; r < ranges.size(); ++r) {
    EXPECT_LT(ranges[r].begin, ranges[r].end);
    EXPECT_LE(ranges[r].end, sizeof(DeviceData));
    if (r > 0) {
      EXPECT_LE(ranges[r - 1].end, ranges[r].begin);
    }
  }
  for (const uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
    alignas(DeviceData) uint8_t storage[sizeof(DeviceData)];
    std::memset(storage, fill, sizeof storage);
    auto* item = new (storage) DeviceData(nullptr, entry);
    size_t outside = 0;
    for (size_t b = 0; b < sizeof storage; ++b) {
      // A byte equal to the fill cannot be told from an untouched one, hence the two passes: a
      // written 0 is hidden over zeros but shows over 0xFF, and a written 0xFF the other way
      // round.
      if (storage[b] == fill) continue;
      bool within = false;
      for (const auto& range : ranges) within = within || (b >= range.begin && b < range.end);
      if (!within) ++outside;
    }
    EXPECT_EQ(outside, 0u) << "fill " << int(fill);
    EXPECT_EQ(std::memcmp(&item->entry, &entry, sizeof entry), 0);
    EXPECT_EQ(item->snapshotUrl[0], 0);
    EXPECT_FALSE(item->snapshotAddress.isValid());
    item->~DeviceData();
  }
}

}  // namespace
