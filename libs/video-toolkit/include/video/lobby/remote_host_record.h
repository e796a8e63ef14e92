#pragma once

#include <cstdint>
#include <vector>

#include "foundation/net/net_address.h"
#include "video/device_details.h"
#include "video/lobby/lobby_entries.h"

namespace lby {

// Flags of a remote host login.
enum RemoteHostFlags : uint32_t {
  RHF_CapabilityCheck = 1,
  RHF_CameraRights = 2,    // per-camera rights were received
  RHF_CameraListCut = 4,   // the camera list was cut at 127 cameras
};

// What one login to a site's host (a recorder or a transcoder) learns of it. The host entry holds
// its addresses, host text (externalHost), ports, line, MAC, secure flag, name and the login's
// user name and password. Owned by the login.
struct RemoteHostRecord {
  LobbyDeviceEntry host;
  video::DeviceDetails details;
  uint32_t lineCount = 0;
  char16_t lineNames[16][65] = {};
  uint32_t firmwareVersion = 0;
  char productText[12] = {};
  uint32_t flags = RHF_CapabilityCheck;
  char remoteHost[128] = {};   // the host name the host reports of itself
  net::NetAddress loginAddress{};
  uint64_t startTimeMs = 0;
  uint32_t typeCode = 0;
  // A recorder login's replies (command word, payload), kept until the last one is in: they may
  // come in any order, and the cameras they describe are keyed by what the others give.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> loginReplies;

  RemoteHostRecord() { host.init(); }
};

}  // namespace lby
