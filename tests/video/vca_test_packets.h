/*
 * Byte builders that nest: field fragments go into object records, records or other payloads into
 * blocks, and blocks into RTP packets, with join placing several parts one after another. Numbers
 * are written high byte first. Sizes are not checked, so callers must keep them within the header
 * fields.
 */
#pragma once

#include <cstdint>
#include <vector>

// Builds analytics metadata fixtures: block headers, object records and field fragments, RTP
// packets of payload type 98.
namespace vcatest {

inline void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
  putU16(out, v >> 16);
  putU16(out, v & 0xffff);
}

inline std::vector<uint8_t> block(uint16_t tag, const std::vector<uint8_t>& payload,
                                  bool continuation = false, bool more = false, uint8_t layer = 0) {
  std::vector<uint8_t> out;
  // Bit 31 is continuation, bit 30 more, then tag, layer and a 12-bit length: tag 7 with 3 bytes
  // gives 0x00070003. A payload over 4095 bytes would spill into the layer.
  putU32(out, (continuation ? 1u << 31 : 0) | (more ? 1u << 30 : 0) | uint32_t{tag} << 16 |
                  uint32_t{layer} << 12 | static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline std::vector<uint8_t> frameHeader(uint16_t width, uint16_t height) {
  std::vector<uint8_t> p;
  putU16(p, 0);
  putU16(p, width);
  putU16(p, height);
  return block(1, p);
}

inline std::vector<uint8_t> fieldFragment(uint8_t type, const std::vector<uint8_t>& data,
                                          bool continuation = false, bool more = false) {
  std::vector<uint8_t> out;
  // The length has only the low 6 bits, so at most 63 bytes: type 5 with 3 bytes and more set
  // gives 0x0543.
  putU16(out, uint32_t{type} << 8 | (continuation ? 0x80u : 0) | (more ? 0x40u : 0) |
                  static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline std::vector<uint8_t> objectRecord(uint32_t id, const std::vector<uint8_t>& fields) {
  std::vector<uint8_t> out;
  putU32(out, id);
  out.push_back(0);
  out.insert(out.end(), fields.begin(), fields.end());
  return out;
}

inline std::vector<uint8_t> rtp(uint16_t sequence, const std::vector<uint8_t>& payload,
                                bool marker = false, uint8_t payloadType = 98,
                                uint32_t timestamp = 9000) {
  // 0x80 is RTP version 2 without padding, extension or CSRC entries, which makes the header 12
  // bytes. The marker shares a byte with the type: 98 with it set is 0xE2.
  std::vector<uint8_t> p = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | payloadType)};
  putU16(p, sequence);
  putU32(p, timestamp);
  putU32(p, 0x1234);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

template <typename... Parts>
std::vector<uint8_t> join(const Parts&... parts) {
  std::vector<uint8_t> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

}  // namespace vcatest
