#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/devicetree/device_state_index.h"
#include "app/lobby/tree_state.h"

namespace {

sys::UUID idOf(uint32_t n) {
  sys::UUID id{};
  id.bytes[0] = static_cast<uint8_t>(n);
  id.bytes[1] = static_cast<uint8_t>(n >> 8);
  id.bytes[15] = 1;
  return id;
}

// Each stored record names its device and carries its place in the list as its order.
std::vector<TreeDeviceState> statesOf(const std::vector<uint32_t>& devices) {
  std::vector<TreeDeviceState> states(devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    states[i].deviceId = idOf(devices[i]);
    states[i].siblingOrder = static_cast<uint32_t>(i);
  }
  return states;
}

}  // namespace

// Each case: the stored list, the devices looked up in turn and the place each one gets (-1: none).
// The first record of a device wins however the lookups meet the list's order.
TEST(DeviceStateIndex, EachDeviceGetsTheFirstRecordOfItsUuidInAnyOrder) {
  struct Case {
    const char* name;
    std::vector<uint32_t> stored;
    std::vector<uint32_t> lookups;
    std::vector<int> places;
  };
  const Case cases[] = {
      {"in order", {1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 2, 3}},
      {"reversed", {1, 2, 3, 4}, {4, 3, 2, 1}, {3, 2, 1, 0}},
      {"a new device first", {1, 2, 3}, {9, 1, 2, 3}, {-1, 0, 1, 2}},
      {"a device gone", {1, 2, 3}, {1, 3}, {0, 2}},
      {"a second record right after the first", {1, 1, 2}, {1, 2}, {0, 2}},
      {"a second record where the order goes on", {2, 1, 1, 3}, {1, 2, 3}, {1, 0, 3}},
      {"a second record before the one expected", {3, 1, 2, 1}, {2, 3, 1}, {2, 0, 1}},
      {"nothing stored", {}, {1, 2}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TreeDeviceState> states = statesOf(c.stored);
    DeviceStateIndex index;
    index.start(states);
    for (size_t i = 0; i < c.lookups.size(); ++i) {
      index.prefetchNext(1);
      const TreeDeviceState* found = index.find(idOf(c.lookups[i]));
      if (c.places[i] < 0) {
        EXPECT_EQ(found, nullptr) << i;
      } else {
        EXPECT_EQ(found, &states[static_cast<size_t>(c.places[i])]) << i;
      }
    }
  }
}

TEST(DeviceStateIndex, ALargeListInOrderAndShuffledAndACleared) {
  std::vector<uint32_t> devices;
  for (uint32_t n = 1; n <= 5000; ++n) devices.push_back(n);
  const std::vector<TreeDeviceState> states = statesOf(devices);
  DeviceStateIndex index;
  index.start(states);
  for (uint32_t n = 1; n <= 5000; ++n) ASSERT_EQ(index.find(idOf(n)), &states[n - 1]) << n;
  // Started again: every seventh device first, then the rest.
  index.start(states);
  for (uint32_t n = 7; n <= 5000; n += 7) ASSERT_EQ(index.find(idOf(n)), &states[n - 1]) << n;
  for (uint32_t n = 1; n <= 5000; ++n) {
    if (n % 7 != 0) {
      ASSERT_EQ(index.find(idOf(n)), &states[n - 1]) << n;
    }
  }
  index.clear();
  EXPECT_EQ(index.find(idOf(1)), nullptr);
}
