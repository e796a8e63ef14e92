/*
 * Splits an RTP packet into header, extension and payload by pointing into the caller's buffer,
 * which must outlive the view. Lengths are checked in wire order, each before the part behind it
 * is used. The accessors return 0 when there is no header.
 */
#include "video/deencap/rtp_packet.h"

#include "foundation/platform/fatal_assert.h"
#include "video/deencap/big_endian.h"

namespace video::deencap {

// Stops at the first part that does not fit; header_ then stays set while the payload stays empty.
RtpPacket::RtpPacket(const uint8_t* data, uint64_t length) : data_(data), length_(length) {
  FATAL_ASSERT(data);
  if (length < FIXED_HEADER_SIZE) return;
  header_ = data;
  headerLength_ = FIXED_HEADER_SIZE;
  const uint64_t csrcCount = data[0] & 0x0f;
  if (FIXED_HEADER_SIZE + 4 * csrcCount > length) return;
  headerLength_ += 4 * csrcCount;
  if (data[0] & 0x10) {
    if (headerLength_ + 4 > length) return;
    extension_ = data + headerLength_;
    // The field counts 32-bit words after the four-byte extension header, so 3 gives 4 + 12 = 16
    // bytes.
    extensionLength_ = 4 + 4 * uint64_t{readBE16(extension_ + 2)};
    if (headerLength_ + extensionLength_ > length) {
      extension_ = nullptr;
      extensionLength_ = 0;
      return;
    }
    headerLength_ += extensionLength_;
  }
  uint64_t payloadLength = length - headerLength_;
  if (data[0] & 0x20) {
    // The last byte counts the padding, itself included; a count that does not fit in the
    // payload makes the packet unusable.
    const uint64_t padding = payloadLength ? data[length - 1] : 0;
    if (padding == 0 || padding > payloadLength) return;
    payloadLength -= padding;
  }
  payloadLength_ = payloadLength;
  if (payloadLength_) payload_ = data + headerLength_;
}

uint16_t RtpPacket::sequenceNumber() const { return header_ ? readBE16(header_ + 2) : 0; }
uint32_t RtpPacket::timestamp() const { return header_ ? readBE32(header_ + 4) : 0; }
uint32_t RtpPacket::ssrc() const { return header_ ? readBE32(header_ + 8) : 0; }

}  // namespace video::deencap
