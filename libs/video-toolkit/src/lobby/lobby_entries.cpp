/*
 * Sets a device entry to its defaults and packs a MAC address with a line number into a key.
 */
#include "video/lobby/lobby_entries.h"

#include <cstring>

namespace lby {

void LobbyDeviceEntry::init() {
  std::memset(this, 0, sizeof(*this));
  stream = 1;
  std::memset(backendBlock, 0xFF, 16);
  reserved3 = -1;
}

DeviceKey::DeviceKey(const uint8_t mac[6], uint32_t line) {
  // Bytes past the tenth stay zero, so equal inputs give equal keys.
  std::memset(id.bytes, 0, sizeof(id.bytes));
  std::memcpy(id.bytes, mac, 6);
  id.bytes[6] = static_cast<uint8_t>(line);
  id.bytes[7] = static_cast<uint8_t>(line >> 8);
  id.bytes[8] = static_cast<uint8_t>(line >> 16);
  id.bytes[9] = static_cast<uint8_t>(line >> 24);
}

}  // namespace lby
