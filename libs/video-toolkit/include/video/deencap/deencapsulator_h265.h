#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "video/deencap/deencapsulator_base.h"
#include "video/deencap/h265parser.h"
#include "video/deencap/hvcc.h"

namespace video::deencap {

// Rebuilds H.265 access units from RTP payloads (RFC 7798: single NAL unit, aggregation and
// fragmentation units) as length-prefixed NAL units, keeps the latest VPS, SPS and PPS, and
// parses each finished access unit for its type, picture size and hvcC fields. Driven by one
// thread at a time; owned by the RTP de-encapsulator (or a live depacketiser).
class DeencapsulatorH265 : public DeencapsulatorBase {
 public:
  using ParameterSetCopy = utils::InlineVector<uint8_t, 64>;

  DeencapsulatorH265(IEncodedFrameFactory* factory, utils::IHeap* heap);

  bool onRtpPacket(const RtpPacket& packet, bool* gap) override;
  void finishFrame(AppendableEncodedFrame*& frame, const RtpPacket& packet) override;
  bool isFrameStart(const RtpPacket& packet) const override;
  void beginFrame(const RtpPacket& packet) override;

  // The latest parameter-set NAL units with their 2-byte header (empty when none).
  const ParameterSetCopy& vps() const { return vpsCopy_; }
  const ParameterSetCopy& sps() const { return spsCopy_; }
  const ParameterSetCopy& pps() const { return ppsCopy_; }
  const h265::HvccSource& hvccSource() const { return hvccSource_; }

 private:
  bool processPayload(const RtpPacket& packet);
  // complete is false for the first fragment of a fragmentation unit, whose parameter set is
  // copied when its last fragment arrives.
  bool writeNalUnit(uint32_t type, uint32_t layerId, uint32_t temporalId, const uint8_t* bytes,
                    uint64_t count, bool complete = true);
  bool copyParameterSet(uint32_t type, const uint8_t header[2], const uint8_t* bytes, uint64_t count);
  void restartFragmentedUnit(const RtpPacket& packet);

  H265Parser parser_;
  H265PictureInfo pictureInfo_ = {};
  uint8_t fuInProgress_ = 0;
  uint8_t fuDropped_ = 0;  // the fragmented unit is of a type that is not written
  uint32_t fuType_ = 0;
  uint64_t fuLengthOffset_ = 0;
  uint64_t fuLength_ = 0;
  ParameterSetCopy spsCopy_;
  ParameterSetCopy ppsCopy_;
  ParameterSetCopy vpsCopy_;
  h265::HvccSource hvccSource_;
};

}  // namespace video::deencap
