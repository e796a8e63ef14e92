#include "app/session/sidebar_device_address.h"

namespace app {

namespace {

constexpr uint32_t NO_IPV4 = 0xFFFFFFFFu;

bool usableIpv4(uint32_t a) {
  const uint32_t first = a >> 24;
  return a != 0 && a != NO_IPV4 && first != 0 && first != 127 && (first < 224 || first > 239);
}

bool allZero(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i]) return false;
  }
  return true;
}

bool usableIpv6(const uint8_t a[16]) {
  if (allZero(a, 16)) return false;                   // unspecified
  if (allZero(a, 15) && a[15] == 1) return false;     // loopback
  if (a[0] == 0xff) return false;                     // multicast
  // IPv4 mapped: the embedded address decides.
  if (allZero(a, 10) && a[10] == 0xff && a[11] == 0xff) {
    return usableIpv4(uint32_t{a[12]} << 24 | uint32_t{a[13]} << 16 | uint32_t{a[14]} << 8 | a[15]);
  }
  return true;
}

}  // namespace

bool isStorableDeviceAddress(uint32_t ipv4, const uint8_t ipv6[16]) {
  const bool v6 = !allZero(ipv6, 16);
  if ((ipv4 == 0 || ipv4 == NO_IPV4) && !v6) return false;
  // Each part that is given must be usable; an IPv4 of 0 or all ones stands for none.
  if (ipv4 != 0 && ipv4 != NO_IPV4 && !usableIpv4(ipv4)) return false;
  return !v6 || usableIpv6(ipv6);
}

}  // namespace app
