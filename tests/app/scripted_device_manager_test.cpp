#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/scripted_device_manager.h"

namespace {

video::DeviceDesc descOf(uint32_t n) {
  video::DeviceDesc desc;
  std::memcpy(desc.deviceId.bytes, &n, sizeof n);
  desc.deviceId.bytes[15] = 1;
  desc.expectedType = n % 5;
  return desc;
}

}  // namespace

// The scripted manager keeps its devices in blocks and finds them through a table that takes the
// last device late: past a block, past the table's growth, after a removal in the middle and after
// everything is destroyed, every device is found and a known UUID refused.
TEST(ScriptedDeviceManager, DevicesAreFoundAndKnownUuidsRefusedThroughGrowthAndRemovals) {
  ScriptedDeviceManager manager;
  std::vector<video::Device*> made;
  for (uint32_t n = 1; n <= 600; ++n) {
    made.push_back(manager.createDevice(descOf(n)));
    ASSERT_NE(made.back(), nullptr) << n;
    // The one just made is found at once, and so is the one before it.
    ASSERT_EQ(manager.findDevice(descOf(n).deviceId), made.back()) << n;
    if (n > 1) {
      ASSERT_EQ(manager.findDevice(descOf(n - 1).deviceId), made[n - 2]) << n;
    }
  }
  EXPECT_EQ(manager.createDevice(descOf(600)), nullptr);
  EXPECT_EQ(manager.createDevice(descOf(17)), nullptr);
  EXPECT_EQ(manager.getDeviceCount(), 600u);
  for (uint32_t n = 1; n <= 600; ++n) {
    ASSERT_EQ(manager.findDevice(descOf(n).deviceId), made[n - 1]) << n;
    EXPECT_EQ(manager.scripted(descOf(n).deviceId)->expectedType, n % 5) << n;
  }
  EXPECT_EQ(manager.findDevice(descOf(601).deviceId), nullptr);

  // A removal in the middle, right after a device was made.
  ASSERT_NE(manager.createDevice(descOf(601)), nullptr);
  manager.destroyDevice(made[299], false);
  EXPECT_EQ(manager.findDevice(descOf(300).deviceId), nullptr);
  EXPECT_EQ(manager.getDeviceCount(), 600u);
  for (uint32_t n = 1; n <= 601; ++n) {
    if (n != 300) {
      ASSERT_NE(manager.findDevice(descOf(n).deviceId), nullptr) << n;
    }
  }
  // Its UUID is taken again and told apart from the rest.
  video::Device* again = manager.createDevice(descOf(300));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(manager.findDevice(descOf(300).deviceId), again);
  EXPECT_EQ(manager.devices.back(), again);

  manager.refuseNext = true;
  EXPECT_EQ(manager.createDevice(descOf(700)), nullptr);
  EXPECT_NE(manager.createDevice(descOf(700)), nullptr);

  manager.destroyAllDevices(false);
  EXPECT_EQ(manager.getDeviceCount(), 0u);
  EXPECT_EQ(manager.findDevice(descOf(1).deviceId), nullptr);
  for (uint32_t n = 1; n <= 300; ++n) ASSERT_NE(manager.createDevice(descOf(n)), nullptr) << n;
  for (uint32_t n = 1; n <= 300; ++n) ASSERT_EQ(manager.findDevice(descOf(n).deviceId), manager.devices[n - 1]) << n;
}
