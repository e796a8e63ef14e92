#include "foundation/platform/motion_manager.h"

#include <gtest/gtest.h>

#include "foundation/utils/heap.h"

namespace {

// Without a location service nothing is ever reported and the status says so.
TEST(MotionManager, LocationIsNeverAvailable) {
  sys::MotionManager* manager = sys::createMotionManager(utils::defaultHeap(), nullptr);
  ASSERT_NE(manager, nullptr);
  int calls = 0;
  sys::addLocationListener(
      manager, [](void* context, const sys::LocationPosition&) { ++*static_cast<int*>(context); },
      &calls);
  sys::addLocationStatusListener(
      manager, [](void* context, uint32_t) { ++*static_cast<int*>(context); }, &calls);
  sys::LocationPosition position{1, 2, 3};
  EXPECT_FALSE(sys::getLastLocation(manager, &position));
  EXPECT_EQ(position.longitude, 1);
  EXPECT_EQ(sys::getLocationStatus(manager), 2u);
  sys::removeLocationListeners(manager, &calls);
  EXPECT_EQ(calls, 0);
  sys::DeviceMotion motion{};
  EXPECT_EQ(sys::getDeviceMotion(manager, &motion), 0);
  sys::destroyMotionManager(manager);
}

}  // namespace
