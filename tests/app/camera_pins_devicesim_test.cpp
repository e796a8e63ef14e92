// Camera pins from the details that real devices gather from the simulated site.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "devicesim/simulator.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "xcmplus/system.h"

namespace {

TEST(CameraPinsDevicesimTest, APlacedSiteGivesPinsWithShapesAndHeadings) {
  devicesim::SimulatorOptions o;
  o.cameras = 5;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.loopFrames = 4;
  o.placedSite = true;
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                                             sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  cfg::DeviceDiscoveryManager* discovery = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue);
  video::DeviceManager* manager = video::createDeviceManager(utils::defaultHeap(), queue, discovery, 200);
  {
    app::CameraPinStorage storage;
    app::CameraPinModel model(manager, &storage);
    std::vector<video::Device*> devices;
    for (size_t i = 0; i < o.cameras; ++i) {
      const devicesim::DeviceInfo info = sim.device(i);
      video::NetworkAccess access;
      access.init();
      unsigned a, b, c, d;
      std::sscanf(info.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
      access.localIPv4 = a << 24 | b << 16 | c << 8 | d;
      access.localHttpPort = info.protocolPort;
      access.localHttpsPort = info.httpsPort;
      std::snprintf(access.user, sizeof access.user, "live");
      std::snprintf(access.password, sizeof access.password, "live");
      video::DeviceDesc desc;
      desc.deviceId.bytes[0] = static_cast<uint8_t>(i + 1);
      desc.networkAccess = &access;
      std::memcpy(desc.expectedMac, info.mac, 6);
      desc.line = 1;
      desc.expectedType = 1;  // the simulated cameras' type
      devices.push_back(manager->createDevice(desc));
      manager->addDevice(devices.back());
    }
    bool ready = false;
    for (int i = 0; i < 4000 && !ready; ++i) {
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      ready = std::all_of(devices.begin(), devices.end(), [](video::Device* d) { return d->getState() == video::DS_Ready; });
      sys::sleepMs(5);
    }
    ASSERT_TRUE(ready);
    sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    // The details events gave the pins; a rebuild from the list gives the same.
    EXPECT_EQ(storage.pinsLength_, 4u);
    model.rebuild(devices);
    ASSERT_EQ(storage.pinsLength_, 4u);
    struct Expected {
      size_t camera;
      uint32_t shape;
      bool heading;
    } expected[] = {{0, app::CPS_Directional, true}, {2, app::CPS_FullView, false}, {3, app::CPS_HalfView, true},
                    {4, app::CPS_Directional, true}};
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.camera);
      const uint64_t index = storage.find(*devices[e.camera]->getId());
      ASSERT_NE(index, app::kNoPin);
      const app::CameraPinLocation& pin = storage.pins_[index];
      EXPECT_EQ(pin.shape, e.shape);
      const double azimuth = std::fmod(e.camera * 47.0, 360.0) * std::numbers::pi / 180.0;
      EXPECT_NEAR(pin.heading, e.heading ? -azimuth : 0.0, 1e-4);
      // Within about 100 m of the site's place.
      const double x = (13.4050 + 180.0) / 360.0;
      EXPECT_NEAR(pin.mapX, x, 3e-6);
    }
    EXPECT_EQ(storage.find(*devices[1]->getId()), app::kNoPin);
  }
  video::destroyDeviceManager(manager);
  cfg::destroyDeviceDiscoveryManager(discovery);
  sys::destroyTaskQueueManaged(queue);
}

}  // namespace
