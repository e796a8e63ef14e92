/*
 * Checks how a lobby entry becomes a device description, using one entry with every text filled to
 * its limit and one with short texts. The first test describes both in turn with the same object
 * and compares the results with those of fresh objects, so leftovers from the earlier entry show
 * up. The second checks single values, text truncation, and how the route number and gateway
 * decide the management data.
 */
#include "app/devicetree/device_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "video/lobby/lobby_entries.h"

namespace {

// Capping the run at size - 1 after zeroing keeps a terminator even when length equals the field
// size: a field of 64 bytes gets 63 characters.
void fill(char* field, size_t size, char c, size_t length) {
  std::memset(field, 0, size);
  std::memset(field, c, std::min(length, size - 1));
}

// An entry whose texts all run to their field's end, routed through a recorder.
lby::LobbyDeviceEntry longEntry() {
  lby::LobbyDeviceEntry entry;
  entry.init();
  entry.deviceId.bytes[0] = 7;
  entry.kind = 3;
  entry.siteHost = 1;
  // Bytes 10, 0, 0 and 9 are expected back as 0x0A000009, the first byte being the highest.
  entry.localIpv4[0] = 10;
  entry.localIpv4[3] = 9;
  entry.localIpv6[15] = 1;
  fill(entry.externalHost, sizeof entry.externalHost, 'h', sizeof entry.externalHost);
  fill(entry.externalUser, sizeof entry.externalUser, 'u', sizeof entry.externalUser);
  fill(entry.externalPassword, sizeof entry.externalPassword, 'p', sizeof entry.externalPassword);
  fill(entry.user, sizeof entry.user, 'U', sizeof entry.user);
  fill(entry.password, sizeof entry.password, 'P', sizeof entry.password);
  // Stops one unit early. The expected name length of LOBBY_LABEL_UNITS - 1 relies on that last
  // unit being zero after init().
  for (size_t i = 0; i + 1 < lby::LOBBY_LABEL_UNITS; ++i) entry.name[i] = u'N';
  entry.localHttpPort = 80;
  entry.externalHttpsPort = 8443;
  entry.useHttps = 1;
  entry.mac[5] = 0x42;
  entry.line = 3;
  // Expected as managementInfo.id on route 1, but as 0 on route 2.
  entry.reserved0 = 77;
  entry.hostNumber = 5;
  // These sixteen bytes are expected as two 64-bit halves. Equal bytes make the check independent
  // of byte order.
  std::memset(entry.backendBlock, 0x11, 16);
  entry.reserved4 = 1;
  return entry;
}

// An entry with short texts and none of the other's values.
lby::LobbyDeviceEntry shortEntry() {
  lby::LobbyDeviceEntry entry;
  entry.init();
  // Sets the opposite end of the id from longEntry(), so a partly overwritten id would differ from
  // a fresh one.
  entry.deviceId.bytes[15] = 9;
  entry.kind = 2;
  std::strcpy(entry.externalHost, "h.example");
  std::strcpy(entry.user, "service");
  entry.name[0] = u'C';
  entry.name[1] = u'1';
  return entry;
}

// Compares whole arrays and structs, so bytes behind a string's terminator count too, which a
// string comparison would miss. networkAccess is compared by content because two descriptions may
// point at different storage.
void expectSame(const video::DeviceDesc& a, const video::DeviceDesc& b) {
  EXPECT_EQ(std::memcmp(a.networkAccess, b.networkAccess, sizeof(video::NetworkAccess)), 0);
  EXPECT_EQ(a.deviceId, b.deviceId);
  EXPECT_EQ(a.secure, b.secure);
  EXPECT_EQ(std::memcmp(a.expectedMac, b.expectedMac, 6), 0);
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.expectedCapabilities, b.expectedCapabilities);
  EXPECT_EQ(std::memcmp(&a.managementInfo, &b.managementInfo, sizeof a.managementInfo), 0);
  EXPECT_EQ(a.expectedType, b.expectedType);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(std::memcmp(a.name, b.name, sizeof a.name), 0);
}

// A description used for one entry after another is, byte for byte, the one a fresh description
// gives the later entry: nothing of a longer text or a route before it is left.
TEST(DeviceDescription, LaterEntryKeepsNothingOfTheEarlierOne) {
  // Not a real object: it serves only as a pointer value to compare, so describe() must not read
  // through it.
  video::Device* const gateway = reinterpret_cast<video::Device*>(uintptr_t{0x1000});
  const lby::LobbyDeviceEntry first = longEntry();
  const lby::LobbyDeviceEntry second = shortEntry();
  for (uint32_t route : {0u, 1u, 2u}) {
    SCOPED_TRACE(route);
    DeviceDescription kept;
    const video::DeviceDesc& routed = kept.describe(first, route, gateway);
    // Read before the next describe() on the same object, which may rewrite what this reference
    // refers to.
    EXPECT_EQ(routed.managementInfo.type, route);
    const video::DeviceDesc& later = kept.describe(second, 0, gateway);
    DeviceDescription fresh;
    expectSame(later, fresh.describe(second, 0, gateway));
    // Matching a fresh description would not reveal a mistake made in both, so some values are
    // checked outright. remoteUser must be empty because the short entry leaves externalUser unset
    // while the long one filled it.
    EXPECT_STREQ(later.networkAccess->remoteHost, "h.example");
    EXPECT_STREQ(later.networkAccess->user, "service");
    EXPECT_EQ(later.networkAccess->remoteUser[0], 0);
    EXPECT_EQ(std::u16string(later.name), u"C1");
    EXPECT_EQ(later.managementInfo.manager, nullptr);
    // And the long one again after the short one.
    DeviceDescription again;
    // The route 0 call in between cleared the manager, so this call has to set the routed values
    // anew.
    expectSame(kept.describe(first, route, gateway), again.describe(first, route, gateway));
  }
}

// What the entry gives, each text cut to its field, and the route of each mode.
TEST(DeviceDescription, FieldsOfTheEntry) {
  video::Device* const gateway = reinterpret_cast<video::Device*>(uintptr_t{0x1000});
  const lby::LobbyDeviceEntry entry = longEntry();
  DeviceDescription description;
  const video::DeviceDesc& desc = description.describe(entry, 1, gateway);
  const video::NetworkAccess& access = *desc.networkAccess;
  EXPECT_EQ(access.localIPv4, 0x0A000009u);
  EXPECT_EQ(access.localIPv6[15], 1);
  EXPECT_EQ(access.localHttpPort, 80);
  EXPECT_EQ(access.remoteHttpsPort, 8443);
  EXPECT_EQ(access.localTimeStamp, ~uint64_t{0});
  EXPECT_EQ(access.remoteTimeStamp, ~uint64_t{0});
  // The shorter of the two fields limits the text, less one for the terminator. The checks below
  // name only the target's size, so they need source fields at least that long.
  EXPECT_EQ(std::strlen(access.remoteHost), std::min(sizeof access.remoteHost, sizeof entry.externalHost) - 1);
  EXPECT_EQ(std::strlen(access.remoteUser), sizeof access.remoteUser - 1);
  EXPECT_EQ(std::strlen(access.remotePassword), sizeof access.remotePassword - 1);
  EXPECT_EQ(std::strlen(access.user), sizeof access.user - 1);
  EXPECT_EQ(std::strlen(access.password), sizeof access.password - 1);
  EXPECT_EQ(std::u16string(desc.name).size(), lby::LOBBY_LABEL_UNITS - 1);
  EXPECT_EQ(desc.deviceId, entry.deviceId);
  EXPECT_EQ(desc.secure, 1u);
  EXPECT_EQ(desc.expectedMac[5], 0x42);
  EXPECT_EQ(desc.line, 3);
  EXPECT_EQ(desc.expectedType, 4u);  // kind 3
  EXPECT_EQ(desc.flags, 1u | 14u);   // the site's host
  EXPECT_EQ(desc.managementInfo.type, 1u);
  EXPECT_EQ(desc.managementInfo.cameraNumber, 5u);
  EXPECT_EQ(desc.managementInfo.manager, gateway);
  EXPECT_EQ(desc.managementInfo.id, 77u);
  EXPECT_EQ(desc.managementInfo.cameraIdHigh, 0x1111111111111111u);
  EXPECT_EQ(desc.managementInfo.cameraIdLow, 0x1111111111111111u);
  // Reuses the object filled for route 1, so the id of 77 and the 0x11 halves must be reset to
  // zero, not merely left unset.
  const video::DeviceDesc& viaGateway = description.describe(entry, 2, gateway);
  EXPECT_EQ(viaGateway.managementInfo.type, 2u);
  EXPECT_EQ(viaGateway.managementInfo.id, 0u);
  EXPECT_EQ(viaGateway.managementInfo.cameraIdHigh, 0u);
  // Without a gateway, route 1 falls back to type 0, the type route 0 gives.
  const video::DeviceDesc& noGateway = description.describe(entry, 1, nullptr);
  EXPECT_EQ(noGateway.managementInfo.type, 0u);
  EXPECT_EQ(noGateway.managementInfo.manager, nullptr);
}

}  // namespace
