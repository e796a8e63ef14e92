/*
 * Converts big-endian integers byte by byte, so neither host byte order nor alignment matters.
 */
#pragma once

#include <cstdint>

namespace video::deencap {

inline uint16_t readBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t readBE32(const uint8_t* p) {
  // Widening first keeps a top byte of 0x80 or more out of a signed shift.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t readBE64(const uint8_t* p) {
  return (uint64_t{readBE32(p)} << 32) | readBE32(p + 4);
}
inline void writeBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace video::deencap
