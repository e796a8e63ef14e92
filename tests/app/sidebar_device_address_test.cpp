/*
 * Runs app::isStorableDeviceAddress over a table of IPv4 and IPv6 pairs: one usable address is
 * enough when the other is empty, but a loopback IPv6 address spoils even a good IPv4 one.
 */
#include "app/session/sidebar_device_address.h"

#include <gtest/gtest.h>

namespace {

TEST(SidebarDeviceAddress, OnlyUsableAddressesAreKept) {
  constexpr uint32_t LAN = 0xC0A8010Au;  // 192.168.1.10
  const uint8_t none[16] = {};
  const uint8_t global[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t multicast[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  const uint8_t mappedLan[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 10};
  // The language zeroes the other fifteen bytes, so this row fails if the emptiness check looks at
  // less than the whole array, for example at the last byte alone.
  const uint8_t firstByteOnly[16] = {0x20};
  const struct {
    const char* name;
    uint32_t ipv4;
    const uint8_t* ipv6;
    bool kept;
  } cases[] = {
      {"no address", 0, none, false},
      {"all ones and nothing else", 0xFFFFFFFFu, none, false},
      {"a LAN address", LAN, none, true},
      {"IPv4 0 but an IPv6 address", 0, global, true},
      {"IPv4 0, only the first IPv6 byte set", 0, firstByteOnly, true},
      {"both", LAN, global, true},
      {"IPv4 loopback", 0x7F000001u, none, false},
      {"IPv4 multicast", 0xE0000001u, none, false},
      {"IPv4 in 0/8", 0x00000005u, none, false},
      {"IPv6 loopback", 0, loopback, false},
      {"IPv6 multicast", 0, multicast, false},
      {"IPv4-mapped loopback", 0, mappedLoopback, false},
      {"IPv4-mapped LAN address", 0, mappedLan, true},
      {"a good IPv4 with a loopback IPv6", LAN, loopback, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::isStorableDeviceAddress(c.ipv4, c.ipv6), c.kept) << c.name;
  }
}

}  // namespace
