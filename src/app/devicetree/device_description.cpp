/*
 * Builds the descriptor a device is made from out of its stored site entry. The constructor ties
 * the two member records together once; each describe call then overwrites them in place and
 * returns a reference to the same descriptor. A caller must therefore be done with one result
 * before it asks for the next.
 */
#include "app/devicetree/device_description.h"

#include <cstring>

#include "video/lobby/lobby_entries.h"

namespace {

// Copies at most capacity - 1 units of text and terminates, clearing what is left of a longer
// text before it: a buffer that held zeros after its text holds zeros after the new one.
template <typename Char>
void copyOver(Char* destination, size_t capacity, const Char* text) {
  // With capacity 8, writing "cam" over "gateway" copies three letters, then the loop below zeroes
  // places 3 to 6 and stops at the old terminator in place 7.
  size_t n = 0;
  for (; n + 1 < capacity && text[n]; ++n) destination[n] = text[n];
  for (size_t k = n; k < capacity && destination[k]; ++k) destination[k] = 0;
}

}  // namespace

DeviceDescription::DeviceDescription() {
  access_.init();
  desc_.networkAccess = &access_;
}

const video::DeviceDesc& DeviceDescription::describe(const lby::LobbyDeviceEntry& entry, uint32_t routeMode,
                                                     video::Device* gateway) {
  access_.localIPv4 = static_cast<uint32_t>(entry.localIpv4[0]) << 24 | static_cast<uint32_t>(entry.localIpv4[1]) << 16 |
                      static_cast<uint32_t>(entry.localIpv4[2]) << 8 | entry.localIpv4[3];
  std::memcpy(access_.localIPv6, entry.localIpv6, 16);
  access_.localHttpPort = entry.localHttpPort;
  access_.localHttpsPort = entry.localHttpsPort;
  access_.remoteHttpPort = entry.externalHttpPort;
  access_.remoteHttpsPort = entry.externalHttpsPort;
  copyOver(access_.remoteHost, sizeof access_.remoteHost, entry.externalHost);
  copyOver(access_.remoteUser, sizeof access_.remoteUser, entry.externalUser);
  copyOver(access_.remotePassword, sizeof access_.remotePassword, entry.externalPassword);
  copyOver(access_.user, sizeof access_.user, entry.user);
  copyOver(access_.password, sizeof access_.password, entry.password);

  desc_.deviceId = entry.deviceId;
  desc_.secure = entry.useHttps;
  std::memcpy(desc_.expectedMac, entry.mac, 6);
  desc_.line = entry.line;
  static constexpr uint32_t TYPES[5] = {0, 1, 2, 4, 3};
  // Kinds 3 and 4 swap numbers (3 gives 4, 4 gives 3); a kind above 4 falls back to 0 instead of
  // reading past the table.
  desc_.expectedType = entry.kind <= 4 ? TYPES[entry.kind] : 0;
  desc_.flags = entry.reserved4 | (entry.siteHost == 1 ? 14u : 0u);
  copyOver(desc_.name, sizeof desc_.name / sizeof desc_.name[0], entry.name);
  // Reset first, so that an entry without a route does not inherit the gateway of the entry before
  // it.
  desc_.managementInfo = video::DeviceManagementInfo{};
  if (routeMode != 0 && gateway) {
    desc_.managementInfo.type = routeMode;
    desc_.managementInfo.cameraNumber = entry.hostNumber;
    desc_.managementInfo.manager = gateway;
    if (routeMode == 1) {
      desc_.managementInfo.id = entry.reserved0;
      std::memcpy(&desc_.managementInfo.cameraIdHigh, entry.backendBlock, 8);
      std::memcpy(&desc_.managementInfo.cameraIdLow, entry.backendBlock + 8, 8);
    }
  }
  return desc_;
}
