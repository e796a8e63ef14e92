#pragma once

#include <cstdint>

#include "foundation/net/net_address.h"
#include "foundation/utils/uuid.h"
#include "video/lobby/portal_group.h"

namespace lby {

class Lobby;

constexpr uint32_t PORTAL_RELAY_URI_BYTES = 256;
constexpr uint64_t PORTAL_NO_TIME = ~uint64_t{0};
constexpr uint64_t PORTAL_TOKEN_LIFETIME = 27000000;  // 300 s in 90 kHz ticks
constexpr uint64_t PORTAL_RELAY_LIFETIME = 16200000;  // 180 s

// Device types at the cloud portal.
enum PortalDeviceType : uint32_t { PDT_Site = 0, PDT_Camera = 1 };

// One device of an account at the cloud portal and the connections found for it. A value type.
struct PortalDevice {
  uint8_t mac[6];
  uint8_t connected;
  uint32_t type;
  uint32_t subscribed;
  char16_t name[PORTAL_NAME_UNITS];
  char16_t address[PORTAL_ADDRESS_UNITS];
  double longitude;  // the largest finite double when unknown
  double latitude;
  sys::UUID siteId;
  net::NetAddress relayAddress;
  net::NetAddress peerRemoteAddress;
  net::NetAddress peerLocalAddress;
  char relayUri[PORTAL_RELAY_URI_BYTES];
  Lobby* lobby;  // the lobby it is being connected for
  // 90 kHz ticks; the expiry is UTC.
  uint64_t peerExpiry;
  uint64_t reservedTime;
  uint64_t peerTokenLifetime;
  uint64_t relayLifetime;

  void init();
};

}  // namespace lby
