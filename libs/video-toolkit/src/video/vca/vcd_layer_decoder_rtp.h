#pragma once

#include <cstdint>

#include "video/vca/vcd_layer_decoder.h"

namespace video::vca {

// Takes the RTP packets of an analytics metadata stream (payload type 98) one by one: a sequence
// gap drops what was partly assembled. Single-threaded.
class C_VCDLayerDecoder_RTP final : public C_VCDLayerDecoder {
 public:
  static constexpr uint8_t PAYLOAD_TYPE = 98;

  using C_VCDLayerDecoder::C_VCDLayerDecoder;

  bool decodeRtpPacket(VcdBitReader packet) override;
  bool decode(const uint8_t* data, uint32_t length) override;
  uint16_t lastSequence() const override { return lastSequence_; }
  uint32_t lastTimestamp() const override { return lastTimestamp_; }
  // The marker bit of the last packet taken: the last packet of a frame's metadata.
  bool lastMarker() const { return lastMarker_; }
  // The last packet taken followed a sequence gap.
  bool lastGap() const { return lastGap_; }

 private:
  uint16_t lastSequence_ = 0;
  uint32_t lastTimestamp_ = 0;
  bool lastMarker_ = false;
  bool lastGap_ = false;
};

}  // namespace video::vca
