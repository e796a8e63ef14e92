#pragma once

#include <cstdint>

namespace video::deencap {

// Read-only view of one RTP packet (RFC 3550): fixed header, CSRC list, header extension and
// payload. Built on the caller's stack; the bytes must outlive it. Padding announced by the P
// bit is cut off the payload.
class RtpPacket {
 public:
  static constexpr uint64_t FIXED_HEADER_SIZE = 12;

  RtpPacket(const uint8_t* data, uint64_t length);

  const uint8_t* data() const { return data_; }
  uint64_t length() const { return length_; }
  // Null when the packet is shorter than the fixed header.
  const uint8_t* header() const { return header_; }
  uint64_t headerLength() const { return headerLength_; }
  const uint8_t* extension() const { return extension_; }
  uint64_t extensionLength() const { return extensionLength_; }
  // Null when the payload is empty or the header does not fit.
  const uint8_t* payload() const { return payload_; }
  uint64_t payloadLength() const { return payloadLength_; }

  // Each 0 without a header.
  uint16_t sequenceNumber() const;
  uint32_t timestamp() const;
  uint32_t ssrc() const;
  bool marker() const { return header_ && (header_[1] & 0x80); }
  uint8_t payloadType() const { return header_ ? header_[1] & 0x7f : 0; }

 private:
  const uint8_t* data_;
  uint64_t length_;
  const uint8_t* header_ = nullptr;
  uint64_t headerLength_ = 0;
  const uint8_t* extension_ = nullptr;
  uint64_t extensionLength_ = 0;
  const uint8_t* payload_ = nullptr;
  uint64_t payloadLength_ = 0;
};

}  // namespace video::deencap
