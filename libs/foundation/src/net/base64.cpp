#include "foundation/utils/base64.h"

namespace utils {

namespace {

constexpr uint8_t ABSENT = 255;

uint8_t value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return ABSENT;
}

}  // namespace

uint32_t base64Decode(const char* text, uint32_t length, uint8_t* output, uint32_t capacity) {
  if (length == 0 || length % 4 != 0 || uint64_t(length) / 4 * 3 > capacity) return 0;
  uint32_t written = 0;
  for (uint32_t i = 0; i < length; i += 4) {
    const uint8_t a = value(text[i]);
    const uint8_t b = value(text[i + 1]);
    const uint8_t c = value(text[i + 2]);
    const uint8_t d = value(text[i + 3]);
    // An absent character is padding: only the last one or two of the last group may be absent,
    // so no byte is ever built from the marker value (RFC 4648, 3.3).
    const bool last = i + 4 == length;
    if (a == ABSENT || b == ABSENT || (c == ABSENT && d != ABSENT) ||
        (d == ABSENT && !last)) {
      return 0;
    }
    output[written++] = static_cast<uint8_t>(a << 2 | (b >> 4 & 3));
    if (c != ABSENT) output[written++] = static_cast<uint8_t>(b << 4 | (c >> 2 & 15));
    if (d != ABSENT) output[written++] = static_cast<uint8_t>(c << 6 | (d & 63));
  }
  return written;
}

}  // namespace utils
