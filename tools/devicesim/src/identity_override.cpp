/*
 * Computes the values with which a device poses as another version, type or unit.
 */
#include "identity_override.h"

#include <cstdio>
#include <cstring>

namespace devicesim {

std::string firmwareText(uint32_t version) {
  const uint32_t major = (version >> 24) % 100;
  const uint32_t minor = (version >> 16 & 0xFF) % 100;
  const uint32_t build = (version & 0xFFFF) % 1000;
  char text[16];
  // Version 0x0502007B has major 5, minor 2 and build 123, which gives "23010502".
  std::snprintf(text, sizeof text, "%u%u0%u%02u%02u", build % 100 / 10, build % 10, build / 100, major, minor);
  return text;
}

uint32_t capabilityTypeValue(uint32_t deviceType) {
  switch (deviceType) {
    case 1: return 2;
    case 2: return 1;
    default: return deviceType;
  }
}

void replacementMac(const uint8_t mac[6], uint8_t out[6]) {
  std::memcpy(out, mac, 6);
  // XOR with a nonzero constant changes the byte for every input, so the result differs from mac.
  out[3] ^= 0xA5;
  out[4] ^= 0x5A;
}

}  // namespace devicesim
