#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"
#include "video/lobby/lobby_info.h"

namespace lby {

// Device kinds.
enum LobbyDeviceKind : uint32_t {
  LDK_User = 0,       // entered by the user or found by the network scan
  LDK_Cloud = 1,      // listed by a cloud portal account
  LDK_Recorder = 3,   // the recorder of a management-system site
  LDK_Transcoder = 4,
};

// A group of an opened site. Plain data.
struct LobbyGroupEntry {
  char16_t name[LOBBY_LABEL_UNITS];
  uint32_t groupId;
  uint32_t parentId;  // 0: top level
  uint32_t state;     // 0xFFFFFFFF: none
  uint32_t reserved;
};

// A device of an opened site. Plain data.
struct LobbyDeviceEntry {
  sys::UUID deviceId;
  uint32_t kind;
  uint32_t siteHost;  // 1: the device through which the site is reached
  uint8_t localIpv4[4];
  uint8_t localIpv6[16];
  char externalHost[LOBBY_HOST_BYTES];
  char externalPasswordLong[256];
  char externalUser[64];
  char externalPassword[44];
  uint16_t localHttpPort;
  uint16_t externalHttpPort;
  uint16_t localHttpsPort;
  uint16_t externalHttpsPort;
  uint8_t backendBlock[32];
  uint16_t line;
  uint16_t stream;
  uint32_t reserved0;
  uint16_t hostNumber;
  uint8_t reserved1[14];
  double backendValue;
  uint8_t mac[6];
  uint8_t useHttps;
  char16_t name[LOBBY_LABEL_UNITS];
  char user[64];
  char password[44];
  uint32_t groupId;
  uint32_t reserved2;
  int32_t reserved3;
  uint32_t reserved4;

  // The defaults of a new entry: stream 1, the first back-end value all ones, the rest zero.
  void init();
};

// {MAC address; line as little-endian u32; 6 zero bytes}, compared as an identifier.
struct DeviceKey {
  explicit DeviceKey(const uint8_t mac[6], uint32_t line = 0);
  sys::UUID id;
};

}  // namespace lby
