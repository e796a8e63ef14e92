/*
 * Turns scan requests, scan replies and by-MAC messages into datagrams and back. Each kind starts
 * with its own 32-bit magic, which the decoder checks together with the minimum size before
 * reading further. The decoders return false for anything that does not fit, so a receiver can try
 * them in turn.
 */
#include "xcmplus/scan_datagram.h"

#include <cstring>

#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

namespace {
// 4 magic + 2 id + 1 kind + 1 zero + 6 MAC + 2 line + 4 command + 4 value + 4 length = 28.
constexpr size_t BY_MAC_HEADER = 28;
constexpr size_t MAX_DATAGRAM_PAYLOAD = 60000;

std::vector<uint8_t> toVector(const XcmOutputStream& s) {
  return std::vector<uint8_t>(s.data(), s.data() + s.size());
}

// Reads big-endian, so 00 00 01 02 gives 258. The caller must have checked that four bytes are
// there. Widening to uint32_t first keeps a top byte of 0x80 or more from shifting into the sign
// of an int.
uint32_t peek32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
}  // namespace

std::vector<uint8_t> encodeScanRequest(uint16_t id, uint8_t code, uint8_t hops) {
  XcmOutputStream s;
  s.writeU32(protocol::SCAN_MAGIC_REQUEST).writeU16(id).writeU8(code).writeU8(hops);
  return toVector(s);
}

bool decodeScanRequest(const uint8_t* data, size_t size, ScanRequestView& out) {
  if (size < 8 || peek32(data) != protocol::SCAN_MAGIC_REQUEST) {
    return false;
  }
  XcmInputStream in(data + 4, size - 4);
  out.id = in.readU16();
  out.code = in.readU8();
  out.hops = in.readU8();
  return true;
}

std::vector<uint8_t> encodeScanReply(uint16_t id, const void* payload, size_t size) {
  XcmOutputStream s;
  // The zero 16-bit field fills the header to 8 bytes, where decodeScanReply finds the payload;
  // its value is not looked at there.
  s.writeU32(protocol::SCAN_MAGIC_REPLY).writeU16(id).writeU16(0).writeBytes(payload, size);
  return toVector(s);
}

bool decodeScanReply(const uint8_t* data, size_t size, ScanReplyView& out) {
  if (size < 8 || peek32(data) != protocol::SCAN_MAGIC_REPLY) {
    return false;
  }
  out.id = static_cast<uint16_t>(data[4] << 8 | data[5]);
  // Points into data rather than copying, so the view is good only as long as the caller's buffer.
  out.payload = data + 8;
  out.payloadSize = size - 8;
  return true;
}

std::vector<uint8_t> encodeByMac(const ByMacDatagram& d, const void* payload, size_t size) {
  XcmOutputStream s;
  s.writeU32(protocol::SCAN_MAGIC_BY_MAC).writeU16(d.id).writeU8(d.kind).writeU8(0);
  s.writeBytes(d.mac, 6).writeU16(d.line).writeU32(d.command).writeU32(d.value);
  s.writeU32(static_cast<uint32_t>(size)).writeBytes(payload, size);
  return toVector(s);
}

// On false, out may already be partly filled, but payload and payloadSize are left as they were.
bool decodeByMac(const uint8_t* data, size_t size, ByMacDatagram& out, const uint8_t*& payload,
                 size_t& payloadSize) {
  if (size < BY_MAC_HEADER || peek32(data) != protocol::SCAN_MAGIC_BY_MAC) {
    return false;
  }
  XcmInputStream in(data + 4, size - 4);
  out.id = in.readU16();
  out.kind = in.readU8();
  in.skip(1);
  in.readBytes(out.mac, 6);
  out.line = in.readU16();
  out.command = in.readU32();
  out.value = in.readU32();
  uint32_t length = in.readU32();
  // The stated length must fit in what was received: 10 is accepted in a 38-byte datagram but not
  // in one of 37, where only 9 bytes follow the header. Extra bytes after the payload are ignored.
  if (length > in.unread() || length > MAX_DATAGRAM_PAYLOAD) {
    return false;
  }
  payload = in.current();
  payloadSize = length;
  return true;
}

}  // namespace xcmplus
