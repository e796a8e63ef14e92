#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace sys {

// 16-byte identifier of sites, accounts and cameras; stored raw, written as 36 characters
// (8-4-4-4-12 hexadecimal digits of the bytes in memory order). A value type.
struct UUID {
  uint8_t bytes[16];

  // Byte for byte, as two 64-bit words.
  bool operator==(const UUID& other) const {
    uint64_t a[2];
    uint64_t b[2];
    std::memcpy(a, bytes, sizeof a);
    std::memcpy(b, other.bytes, sizeof b);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
  }
};

constexpr int UUID_STRING_LENGTH = 36;  // the buffer for uuidToString takes one more

// Byte for byte; the same as ==, under the name callers use.
inline bool uuidEquals(const UUID& a, const UUID& b) { return a == b; }
// False for the null identifier (both 64-bit halves zero), which names nothing.
bool isValidUUID(const UUID& uuid);

// A new random (version 4) identifier; false when the system has no random source.
bool createUUID(UUID* out);

// Writes the 36 characters and a terminator; digits a-f when lowerCase, A-F otherwise.
void uuidToString(char out[UUID_STRING_LENGTH + 1], const UUID& uuid, bool lowerCase);

// Takes hexadecimal digits in pairs from the text and skips every other character, so braced and
// dash-less forms read the same; stops after 32 digits or at the end of the text. Bytes without
// digits keep their value; an odd last digit sets the high half of its byte and clears the low.
void uuidFromString(UUID* out, std::string_view text);

}  // namespace sys
