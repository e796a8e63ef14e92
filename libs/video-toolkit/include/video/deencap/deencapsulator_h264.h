#pragma once

#include <cstdint>

#include "video/deencap/deencapsulator_base.h"
#include "video/deencap/h264parser.h"

namespace video::deencap {

// Rebuilds H.264 access units from RTP payloads (RFC 6184: single NAL unit, STAP-A, FU-A) as
// length-prefixed NAL units, keeps the latest SPS and PPS, types frames by their slices and takes
// the device's metadata from its user-data SEI. Driven by one thread at a time; owned by the RTP
// de-encapsulator (or a live depacketiser).
class DeencapsulatorH264 : public DeencapsulatorBase {
 public:
  static constexpr uint32_t SPS_CAPACITY = 128;
  static constexpr uint32_t PPS_CAPACITY = 128;

  explicit DeencapsulatorH264(IEncodedFrameFactory* factory);

  bool onRtpPacket(const RtpPacket& packet, bool* gap) override;
  bool isFrameStart(const RtpPacket& packet) const override;
  void beginFrame(const RtpPacket& packet) override;

  // The stored SPS and PPS NAL units with their header byte; length 0 when none is stored.
  const uint8_t* sps() const { return spsCopy_; }
  uint32_t spsLength() const { return spsLength_; }
  const uint8_t* pps() const { return ppsCopy_; }
  uint32_t ppsLength() const { return ppsLength_; }
  // Packets that failed since creation.
  uint64_t brokenPacketCount() const { return brokenPackets_; }

 private:
  bool processPayload(const RtpPacket& packet);
  // complete is false for the first fragment of an FU-A, whose SEI or parameter set is read
  // when its last fragment arrives.
  bool writeNalUnit(uint32_t nalRefIdc, uint32_t type, uint8_t header, const uint8_t* bytes,
                    uint64_t count, bool complete = true);
  // Frame type, interlace, metadata and parameter-set copies from one NAL unit.
  void inspectUnit(uint32_t type, uint8_t header, const uint8_t* bytes, uint64_t count);
  // Finishes the frame that an FU-A left incomplete and begins the next with this packet;
  // false when the packet cannot begin a frame.
  bool abandonFragmentedFrame(const RtpPacket& packet);
  void forgetParameterSets();

  uint8_t fuaInProgress_ = 0;
  uint8_t fuaDropped_ = 0;  // the fragmented unit is of a type that is not written
  uint32_t fuaType_ = 0;
  uint64_t fuaLengthOffset_ = 0;
  uint64_t fuaLength_ = 0;
  H264SequenceParameterSet parsedSps_;
  uint8_t interlaced_ = 0;
  uint32_t width_ = 0, height_ = 0, codedWidth_ = 0, codedHeight_ = 0;
  uint8_t spsCopy_[SPS_CAPACITY];
  uint32_t spsLength_ = 0;
  uint8_t ppsCopy_[PPS_CAPACITY];
  uint32_t ppsLength_ = 0;
  uint64_t brokenPackets_ = 0;
};

}  // namespace video::deencap
