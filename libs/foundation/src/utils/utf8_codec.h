#pragma once

#include <cstdint>

namespace utils::detail {

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes one code point from [p, end) (p < end). Malformed input gives U+FFFD and sets invalid;
// returns the bytes consumed (at least 1, never past end).
inline uint64_t decodeUtf8(const uint8_t* p, const uint8_t* end, uint32_t* codePoint, bool* invalid) {
  const uint8_t lead = p[0];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  uint32_t length;
  uint32_t value;
  if (lead < 0xC0 || lead >= 0xFE) {
    *codePoint = REPLACEMENT_CHARACTER;
    *invalid = true;
    return 1;
  } else if (lead < 0xE0) {
    length = 2, value = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3, value = lead & 0x0F;
  } else if (lead < 0xF8) {
    length = 4, value = lead & 0x07;
  } else if (lead < 0xFC) {
    length = 5, value = lead & 0x03;
  } else {
    length = 6, value = lead & 0x01;
  }
  uint64_t used = 1;
  for (; used < length; ++used) {
    // A byte that is not a continuation ends the sequence and starts the next one.
    if (p + used >= end || (p[used] & 0xC0) != 0x80) {
      *codePoint = REPLACEMENT_CHARACTER;
      *invalid = true;
      return used;
    }
    value = (value << 6) | (p[used] & 0x3F);
  }
  static constexpr uint32_t MIN_FOR_LENGTH[5] = {0x80, 0x800, 0x10000, 0, 0};
  if (length > 4 || value < MIN_FOR_LENGTH[length - 2] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    *codePoint = REPLACEMENT_CHARACTER;
    *invalid = true;
  } else {
    *codePoint = value;
  }
  return used;
}

// Encodes a code point (at most U+10FFFF, no surrogate) into out; returns 1 to 4.
inline uint32_t encodeUtf8(uint32_t cp, uint8_t out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

// True when the byte ranges [a, a + aSize) and [b, b + bSize) share a byte.
inline bool rangesOverlap(const void* a, uint64_t aSize, const void* b, uint64_t bSize) {
  auto x = reinterpret_cast<uintptr_t>(a);
  auto y = reinterpret_cast<uintptr_t>(b);
  return aSize && bSize && x < y + bSize && y < x + aSize;
}

}  // namespace utils::detail
