#pragma once

#include <cstdint>

#include "video/device/device.h"

namespace lby {
struct LobbyDeviceEntry;
}

// What a site entry's device is made from, kept from one device to the next: each entry writes
// every field it gives, and a text only as far as it or the longer text before it reaches, so that
// making the devices of a large site does not clear a kilobyte for each. Main thread only.
class DeviceDescription {
 public:
  DeviceDescription();
  DeviceDescription(const DeviceDescription&) = delete;
  DeviceDescription& operator=(const DeviceDescription&) = delete;

  // The entry's device; routeMode 1 or 2 routes it through gateway (none when gateway is null).
  const video::DeviceDesc& describe(const lby::LobbyDeviceEntry& entry, uint32_t routeMode, video::Device* gateway);

 private:
  video::NetworkAccess access_;
  video::DeviceDesc desc_;
};
