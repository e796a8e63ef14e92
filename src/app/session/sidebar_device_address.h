#pragma once

#include <cstdint>

namespace app {

// Whether a device's report of a new own address (kind 5 of the device events: an IPv4 address,
// high byte first, and 16 bytes of IPv6) is one to keep in the site's entry for the device: a
// report of no address (IPv4 0 or 255.255.255.255 with an all-zero IPv6) changes nothing, and an
// unspecified, loopback or multicast address is never taken from a device. Pure.
bool isStorableDeviceAddress(uint32_t ipv4, const uint8_t ipv6[16]);

}  // namespace app
