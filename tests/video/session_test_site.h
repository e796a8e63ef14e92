#pragma once

#include <cstring>
#include <string>

#include "device_test_site.h"
#include "foundation/net/net_address.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video_test_device.h"

// One simulated H.264 camera (320 x 180, 25 frames per second), its device ready with every right,
// a graphics device sized for its pictures and the main task queue installed.
class SessionTestSite : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    sys::setMainTaskQueue(queue_);
  }
  void TearDown() override {
    if (manager_) video::destroyDeviceManager(manager_);
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
  }

  // With a recorder, it is device 1.
  void startSimulator(const devicesim::Faults& faults = {}, bool vcaMetadata = false, bool recorder = false,
                      bool ptz = false) {
    devicesim::SimulatorOptions o;
    o.vcaMetadata = vcaMetadata;
    o.ptzCamera = ptz ? 1 : 0;
    o.cameras = 1;
    o.recorder = recorder;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 25;
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    o.faults = faults;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    manager_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
  }
  // The camera's device, added to the manager; not yet connected.
  video::Device* addCamera() {
    devicesim::DeviceInfo info = sim_->device(0);
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "live");
    std::snprintf(access.password, sizeof access.password, "live");
    video::DeviceDesc desc;
    desc.deviceId.bytes[7] = 1;
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 1;
    video::Device* camera = manager_->createDevice(desc);
    camera->setPermissions(~0u, ~0u);
    return camera;
  }

  VideoTestDevice dev_{48, 320, 192};
  video::DeviceManager* manager_ = nullptr;
};
