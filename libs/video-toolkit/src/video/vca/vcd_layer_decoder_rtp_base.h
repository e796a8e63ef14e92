#pragma once

#include <cstdint>

#include "xcmplus/vcd_bit_reader.h"

namespace video::vca {

// Reassembles the blocks of an analytics metadata stream (RTP payload type 98) and presents them
// one after the other with their tag, layer and payload. One per stream, driven by one thread.
class C_VCDLayerDecoder_RTP_Base {
 public:
  virtual ~C_VCDLayerDecoder_RTP_Base() = default;
  virtual bool decodeRtpPacket(VcdBitReader packet) = 0;
  virtual bool decode(const uint8_t* data, uint32_t length) = 0;
  virtual uint16_t lastSequence() const = 0;
  virtual uint32_t lastTimestamp() const = 0;
  virtual bool blockComplete() const = 0;
  virtual bool nextLayerBlock() = 0;
  virtual bool isValid() const = 0;
  virtual void reset() = 0;
  virtual uint8_t layer() const = 0;
  virtual uint16_t tag() const = 0;
  virtual VcdBitReader blockData() const = 0;
  virtual uint32_t blockLength() const = 0;
  virtual const uint8_t* blockPointer() const = 0;
  virtual uint32_t errorBits() const = 0;
};

}  // namespace video::vca
