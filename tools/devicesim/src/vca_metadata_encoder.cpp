/*
 * Serialises a scene frame into tagged blocks, packs these into payloads of limited size and can
 * put an RTP header before each payload. Field encoders feed putField, objectBlock collects an
 * object's fields, and encodeVcaPayloads lays the header block and the object blocks back to back.
 * Splitting happens at two independent levels: fields at 63 bytes inside an object, blocks
 * wherever a payload is full, so a field may straddle two packets. Integers are big-endian.
 */
#include "devicesim/vca_metadata_encoder.h"

#include <algorithm>
#include <cstdlib>

namespace devicesim {

namespace {

constexpr uint16_t TAG_FRAME_HEADER = 1;
constexpr uint16_t TAG_OBJECT = 4;
constexpr uint8_t FIELD_CLASS = 6;
constexpr uint8_t FIELD_OUTLINE = 18;
constexpr uint8_t FIELD_POSITION = 20;
constexpr double TWO_POW_63 = 9223372036854775808.0;
constexpr double PI = 3.14159265358979323846;
constexpr uint32_t MAX_BLOCK_FRAGMENT = 4095;
constexpr uint32_t MAX_FIELD_FRAGMENT = 63;

// Appends bit fields, most significant bit first, to a growing byte vector; unused bits of the
// last byte stay zero. Two calls of put(2, 3) on an empty sink leave 0xf0.
class BitSink {
 public:
  void put(uint32_t bits, uint64_t value) {
    for (uint32_t i = bits; i-- > 0;) {
      if (count_ % 8 == 0) {
        bytes_.push_back(0);
      }
      if ((value >> i) & 1) {
        bytes_.back() |= static_cast<uint8_t>(0x80u >> (count_ % 8));
      }
      ++count_;
    }
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  putU16(out, v >> 16);
  putU16(out, v & 0xffff);
}

// Bits of a two's complement field that holds v.
uint32_t signedBits(int32_t v) {
  uint32_t bits = 1;
  // n bits hold -2^(n-1) to 2^(n-1) - 1: both 3 and -4 need 3 bits, 4 needs 4. The 64-bit shift
  // keeps the bound from overflowing when bits reaches 32.
  while (v < -(int64_t{1} << (bits - 1)) || v >= (int64_t{1} << (bits - 1))) {
    ++bits;
  }
  return bits;
}

// Type 18: 16-bit coordinates (a = b = 3), the box, the first point's offset and the deltas.
std::vector<uint8_t> outlineField(const VcaSceneObject& o) {
  BitSink s;
  s.put(2, 3);
  s.put(2, 3);
  s.put(16, static_cast<uint16_t>(o.x));
  s.put(16, static_cast<uint16_t>(o.y));
  // Sizes are stored less one. An empty size is written as 0 too, since 0 - 1 would wrap to 65535.
  s.put(16, o.width ? o.width - 1 : 0);
  s.put(16, o.height ? o.height - 1 : 0);
  s.put(16, 0);
  s.put(16, 0);
  s.put(16, 0);
  s.put(16, 0);
  const auto first = o.outline.empty() ? std::pair<int32_t, int32_t>{o.x, o.y} : o.outline.front();
  s.put(16, static_cast<uint16_t>(first.first - o.x));
  s.put(16, static_cast<uint16_t>(first.second - o.y));
  s.put(32, 0);
  const uint32_t deltas = o.outline.empty() ? 0 : static_cast<uint32_t>(o.outline.size() - 1);
  // One width serves both axes of all deltas, so the largest step sets it: steps of 0 and 191 need
  // 9 bits.
  uint32_t width = 1;
  for (uint32_t i = 1; i <= deltas; ++i) {
    width = std::max({width, signedBits(o.outline[i].first - o.outline[i - 1].first),
                      signedBits(o.outline[i].second - o.outline[i - 1].second)});
  }
  s.put(16, deltas);
  s.put(4, width - 1);
  for (uint32_t i = 1; i <= deltas; ++i) {
    s.put(width, static_cast<uint32_t>(o.outline[i].first - o.outline[i - 1].first));
    s.put(width, static_cast<uint32_t>(o.outline[i].second - o.outline[i - 1].second));
  }
  return std::move(s.bytes());
}

// A field in fragments of at most 63 bytes.
void putField(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& data) {
  size_t offset = 0;
  // The body runs once even for empty data, so an empty field still gets its head, with length 0.
  do {
    const size_t take = std::min<size_t>(MAX_FIELD_FRAGMENT, data.size() - offset);
    const bool more = offset + take < data.size();
    // Type in the high byte, 0x80 on a continuation, 0x40 when more follows, length in the low six
    // bits. 100 bytes of type 18 become 0x127f with 63 bytes, then 0x12a5 with 37.
    putU16(out, uint32_t{type} << 8 | (offset ? 0x80u : 0) | (more ? 0x40u : 0) |
                    static_cast<uint32_t>(take));
    out.insert(out.end(), data.begin() + offset, data.begin() + offset + take);
    offset += take;
  } while (offset < data.size());
}

// An angle as the u64 fraction of pi (negative ones past pi).
uint64_t halfTurns(double radians) {
  // Adding a full turn keeps the result unsigned: -pi/2 becomes 3pi/2, stored as 1.5 * 2^63, which
  // still fits 64 bits.
  if (radians < 0.0) radians += 2.0 * PI;
  return static_cast<uint64_t>(radians / PI * TWO_POW_63);
}

// Type 20: no local position, a geographic one (latitude, longitude, height in 1/65536 m).
std::vector<uint8_t> positionField(const VcaSceneObject& o) {
  BitSink s;
  s.put(1, 0);
  s.put(1, 1);
  s.put(6, 0);
  s.put(64, halfTurns(o.latitude));
  s.put(64, halfTurns(o.longitude));
  s.put(32, static_cast<uint32_t>(o.altitude * 65536.0f));
  return std::move(s.bytes());
}

std::vector<uint8_t> objectBlock(const VcaSceneObject& o) {
  std::vector<uint8_t> block;
  putU32(block, o.id);
  block.push_back(0);   // flags
  putField(block, FIELD_CLASS, {0, o.classCode});
  putField(block, FIELD_OUTLINE, outlineField(o));
  if (o.geo) putField(block, FIELD_POSITION, positionField(o));
  return block;
}

struct Block {
  uint16_t tag;
  std::vector<uint8_t> payload;
};

}  // namespace

std::vector<std::vector<uint8_t>> encodeVcaPayloads(const VcaSceneFrame& frame, size_t maxPayload) {
  std::vector<Block> blocks;
  Block header{TAG_FRAME_HEADER, {}};
  putU16(header.payload, 0);
  putU16(header.payload, frame.width);
  putU16(header.payload, frame.height);
  blocks.push_back(std::move(header));
  for (const VcaSceneObject& o : frame.objects) {
    blocks.push_back({TAG_OBJECT, objectBlock(o)});
  }
  // A fresh payload must have room for a 4-byte head and some data. With a limit of 4 the loop
  // below would never advance, and with less the unsigned subtraction would wrap.
  maxPayload = std::max<size_t>(maxPayload, 8);
  std::vector<std::vector<uint8_t>> payloads(1);
  for (const Block& b : blocks) {
    size_t offset = 0;
    do {
      // A head and one data byte need 5 bytes. At a limit of 1400, a payload of 1395 bytes still
      // takes one more byte of data; at 1396 a new one opens.
      if (maxPayload - payloads.back().size() < 5) {
        payloads.emplace_back();
      }
      std::vector<uint8_t>& p = payloads.back();
      const size_t take = std::min({b.payload.size() - offset, maxPayload - p.size() - 4,
                                    size_t{MAX_BLOCK_FRAGMENT}});
      const bool more = offset + take < b.payload.size();
      // Bit 31 marks a continuation, bit 30 that more follows; the tag starts at bit 16 and the
      // length sits below it.
      putU32(p, (offset ? 1u << 31 : 0) | (more ? 1u << 30 : 0) | uint32_t{b.tag} << 16 |
                    static_cast<uint32_t>(take));
      p.insert(p.end(), b.payload.begin() + offset, b.payload.begin() + offset + take);
      offset += take;
    } while (offset < b.payload.size());
  }
  return payloads;
}

// Numbers the packets through the caller's sequence, which wraps after 65535, so the next frame
// carries on where this one stopped. All packets of a frame share its timestamp.
std::vector<std::vector<uint8_t>> encodeVcaPackets(const VcaSceneFrame& frame, size_t maxPayload,
                                                   uint16_t& sequence, uint32_t timestamp,
                                                   uint32_t ssrc) {
  std::vector<std::vector<uint8_t>> packets = encodeVcaPayloads(frame, maxPayload);
  for (size_t i = 0; i < packets.size(); ++i) {
    std::vector<uint8_t> packet(12);
    packet[0] = 0x80;
    // The marker bit is set on the frame's last packet only, so a receiver knows the frame is
    // complete.
    packet[1] = static_cast<uint8_t>((i + 1 == packets.size() ? 0x80 : 0) | 98);
    const uint16_t seq = sequence++;
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    for (int b = 0; b < 4; ++b) {
      packet[4 + b] = static_cast<uint8_t>(timestamp >> (24 - 8 * b));
      packet[8 + b] = static_cast<uint8_t>(ssrc >> (24 - 8 * b));
    }
    packet.insert(packet.end(), packets[i].begin(), packets[i].end());
    packets[i] = std::move(packet);
  }
  return packets;
}

}  // namespace devicesim
