/*
 * Makes, checks, prints and parses 16-byte UUIDs. Text and bytes share one order, two hex digits
 * per byte with the high nibble first, so uuidFromString reads back what uuidToString writes.
 */
#include "foundation/utils/uuid.h"

#include "foundation/platform/crypto.h"

namespace sys {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isValidUUID(const UUID& uuid) {
  for (uint8_t byte : uuid.bytes) {
    if (byte) return true;
  }
  return false;
}

bool createUUID(UUID* out) {
  // Built in a local so that *out stays untouched when randomBytes fails.
  UUID made;
  if (!randomBytes(made.bytes, sizeof(made.bytes))) return false;
  made.bytes[6] = static_cast<uint8_t>((made.bytes[6] & 0x0f) | 0x40);  // version 4
  made.bytes[8] = static_cast<uint8_t>((made.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  *out = made;
  return true;
}

void uuidToString(char out[UUID_STRING_LENGTH + 1], const UUID& uuid, bool lowerCase) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  int at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
    out[at++] = digits[uuid.bytes[i] >> 4];
    out[at++] = digits[uuid.bytes[i] & 0xf];
  }
  out[at] = '\0';
}

void uuidFromString(UUID* out, std::string_view text) {
  int digitCount = 0;
  for (char c : text) {
    if (c == '\0' || digitCount == 32) break;
    const int value = hexValue(c);
    // Dashes, braces and other non-hex characters are skipped without using up a digit position.
    if (value < 0) continue;
    uint8_t& byte = out->bytes[digitCount / 2];
    if (digitCount % 2 == 0) {
      // Overwrites the whole byte, so the OR below needs no clearing: '4' then 'f' gives 0x40,
      // then 0x4f.
      byte = static_cast<uint8_t>(value << 4);
    } else {
      byte = static_cast<uint8_t>(byte | value);
    }
    ++digitCount;
  }
}

}  // namespace sys
