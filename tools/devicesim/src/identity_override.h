#pragma once

#include <cstdint>
#include <string>

namespace devicesim {

// The eight-digit version text that says version (IdentityOverride::firmware): digits 1, 2 and 4
// the build (tens, units, hundreds), digit 3 unused, 5 and 6 the major, 7 and 8 the minor number.
std::string firmwareText(uint32_t version);

// The value of the capability list's type tag that a client reads as deviceType (1 and 2 are
// swapped on the wire).
uint32_t capabilityTypeValue(uint32_t deviceType);

// The MAC of the unit that took a device's place: the same vendor part, another device part.
void replacementMac(const uint8_t mac[6], uint8_t out[6]);

}  // namespace devicesim
