/*
 * Turns the RTP payloads of an H.265 stream into frames of length-prefixed NAL units. Each packet
 * goes through onRtpPacket, where processPayload unpacks single units, aggregates and fragments
 * into the current frame; the packet with the marker bit then closes the frame in finishFrame,
 * which lets the parser fill in type and size. The state of an open fragmented unit lasts from
 * packet to packet. Copies of the latest VPS, SPS and PPS are kept beside the frame and dropped
 * after a gap.
 */
#include "video/deencap/deencapsulator_h265.h"

#include "video/deencap/big_endian.h"
#include "video/deencap/encoded_frame.h"
#include "video/deencap/rtp_packet.h"

namespace video::deencap {

namespace {

constexpr uint32_t NAL_VPS = 32;
constexpr uint32_t NAL_SPS = 33;
constexpr uint32_t NAL_PPS = 34;
constexpr uint32_t NAL_END_OF_SEQUENCE = 36;
constexpr uint32_t NAL_FILLER = 38;
constexpr uint32_t NAL_AP = 48;
constexpr uint32_t NAL_FU = 49;
// Types from here on are PACI and undefined: nothing a single NAL unit packet may carry.
constexpr uint32_t NAL_FIRST_UNUSABLE = 50;
constexpr uint64_t MAX_PARAMETER_SET_COPY = 4096;

struct NalHeader {
  uint32_t type;
  uint32_t layerId;
  uint32_t temporalId;
};

// The layer id spans both bytes. Bytes 0x42 0x01 give type 33, layer 0, temporal id 0. A temporal
// field of 0 is read as 1, so the subtraction cannot wrap.
NalHeader readHeader(const uint8_t* p) {
  const uint32_t tid = p[1] & 7;
  return {(p[0] >> 1) & 0x3fu, (p[0] & 1u) * 32 + (p[1] >> 3), (tid == 0 ? 1 : tid) - 1};
}

// A set that is too large leaves the copy empty but still returns true, so the frame goes on
// without it. False means that the reservation failed.
bool assignCopy(DeencapsulatorH265::ParameterSetCopy& copy, const uint8_t header[2],
                const uint8_t* bytes, uint64_t count) {
  copy.clear();
  if (count + 2 > MAX_PARAMETER_SET_COPY) return true;
  if (!copy.reserve(count + 2)) return false;
  copy.push_back(header[0]);
  copy.push_back(header[1]);
  for (uint64_t i = 0; i < count; ++i) copy.push_back(bytes[i]);
  return true;
}

}  // namespace

DeencapsulatorH265::DeencapsulatorH265(IEncodedFrameFactory* factory, utils::IHeap* heap)
    : DeencapsulatorBase(factory, EFC_H265),
      parser_(heap),
      spsCopy_(heap),
      ppsCopy_(heap),
      vpsCopy_(heap),
      hvccSource_(heap) {}

bool DeencapsulatorH265::isFrameStart(const RtpPacket& packet) const {
  if (packet.payloadLength() < 2) return false;
  if (readHeader(packet.payload()).type != NAL_FU) return true;
  if (packet.payloadLength() < 3) return false;
  // The start bit must be set and the end bit clear: 0x80 passes, 0xc0 does not, in line with
  // processPayload, which refuses a fragment carrying both.
  return (packet.payload()[2] & 0xc0) == 0x80;
}

void DeencapsulatorH265::beginFrame(const RtpPacket& packet) { beginFrameCommon(packet); }

bool DeencapsulatorH265::onRtpPacket(const RtpPacket& packet, bool* gap) {
  if (beginPacket(packet, gap)) {
    spsCopy_.clear();
    ppsCopy_.clear();
    vpsCopy_.clear();
    // The next records must come from parameter sets received after the gap.
    hvccSource_.clearParameterSets();
    // The rest of a fragmented unit cut by the gap can never be completed.
    fuInProgress_ = 0;
  }
  if (!waitingForFrameStart_) {
    // A marker while a fragmented unit is still open means its last fragment never came, so the
    // frame counts as damaged just like one with a bad payload.
    if (!processPayload(packet) || (packet.marker() && fuInProgress_)) {
      fuInProgress_ = 0;
      markDiscontinuity();
    }
  }
  if (packet.marker()) finishFrame(m_currentEncodedFrame, packet);
  return !waitingForFrameStart_;
}

void DeencapsulatorH265::finishFrame(AppendableEncodedFrame*& frame, const RtpPacket& packet) {
  if (!frame) return;
  if (!waitingForFrameStart_) {
    if (parser_.parseAccessUnit(frame->data(), frame->size, &hvccSource_)) {
      frame->type = parser_.getFrameType();
      // pictureInfo_ persists between frames because getPictureInfo may carry the interlaced flag
      // over from the previous call.
      parser_.getPictureInfo(&pictureInfo_);
      frame->interlaced = (pictureInfo_.flags & H265PictureInfo::PI_Interlaced) ? 1 : 0;
      frame->width = pictureInfo_.width;
      frame->height = pictureInfo_.height;
      frame->codedWidth = pictureInfo_.codedWidth;
      frame->codedHeight = pictureInfo_.codedHeight;
      const bool sized = pictureInfo_.flags & H265PictureInfo::PI_SizeKnown;
      frame->cropX = sized ? pictureInfo_.cropX : 0;
      frame->cropY = sized ? pictureInfo_.cropY : 0;
    } else {
      markDiscontinuity();
    }
  }
  DeencapsulatorBase::finishFrame(frame, packet);
}

// A new unit arriving while another is still open shows that the end fragment was lost. The
// partial frame is closed after a discontinuity and a new one begun from the same packet, so that
// the new unit does not land behind a half-written one.
void DeencapsulatorH265::restartFragmentedUnit(const RtpPacket& packet) {
  if (!fuInProgress_) return;
  markDiscontinuity();
  finishFrame(m_currentEncodedFrame, packet);
  beginFrame(packet);
}

bool DeencapsulatorH265::processPayload(const RtpPacket& packet) {
  const uint8_t* payload = packet.payload();
  const uint64_t length = packet.payloadLength();
  if (length < 3) return false;
  const NalHeader header = readHeader(payload);

  if (header.type == NAL_FU) {
    if (length == 3) return false;
    const uint8_t fuHeader = payload[2];
    const bool start = fuHeader & 0x80;
    const bool end = fuHeader & 0x40;
    const uint32_t fragmentType = fuHeader & 0x3f;
    if (fragmentType == NAL_FU) return false;
    const uint8_t* fragment = payload + 3;
    const uint64_t fragmentLength = length - 3;
    if (start && end) {
      fuInProgress_ = 0;
      return false;
    }
    if (start) {
      restartFragmentedUnit(packet);
      // Read after the restart, which can change the current frame. The offset is where the length
      // prefix will be, to be patched when the end fragment arrives.
      fuLengthOffset_ = m_currentEncodedFrame->size;
      fuType_ = fragmentType;
      fuLength_ = fragmentLength;
      // The length written here covers the first fragment only, and passing false puts off the
      // parameter set copy until the unit is whole.
      if (!writeNalUnit(fragmentType, header.layerId, header.temporalId, fragment, fragmentLength, false)) {
        fuInProgress_ = 0;
        return false;
      }
      // The fragments of a unit that is not written (filler data) are passed over.
      fuInProgress_ = 1;
      fuDropped_ = m_currentEncodedFrame->size == fuLengthOffset_;
      return true;
    }
    if (!fuInProgress_) return false;
    // A continuation must have the type its start announced, and the prefix to be patched must lie
    // inside the frame.
    if (fragmentType != fuType_ || (!fuDropped_ && fuLengthOffset_ + 4 > m_currentEncodedFrame->size)) {
      fuInProgress_ = 0;
      return false;
    }
    if (fuDropped_) {
      if (end) fuInProgress_ = 0;
      return true;
    }
    if (!m_currentEncodedFrame->append(fragment, fragmentLength)) return false;
    fuLength_ += fragmentLength;
    if (end) {
      uint8_t prefix[4];
      // fuLength_ leaves out the two header bytes. Fragments of 1000, 1000 and 500 bytes give a
      // prefix of 2502.
      writeBE32(prefix, static_cast<uint32_t>(fuLength_ + 2));
      m_currentEncodedFrame->writeAt(fuLengthOffset_, prefix, 4);
      fuInProgress_ = 0;
      // A fragmented parameter set is copied once the whole unit is there.
      const uint8_t* unit = m_currentEncodedFrame->data() + fuLengthOffset_ + 4;
      if (!copyParameterSet(fuType_, unit, unit + 2, fuLength_)) return false;
    }
    return true;
  }

  if (header.type == NAL_AP) {
    // Eight bytes are two units of the smallest kind, each a two-byte size and a two-byte header.
    if (length - 2 < 8) return false;
    fuInProgress_ = 0;
    uint64_t pos = 2;
    while (length - pos >= 2) {
      // The size includes the unit's header. A size of 5 read at position 2 puts the header at 4
      // and the next size field at 9.
      const uint64_t size = readBE16(payload + pos);
      pos += 2;
      if (size < 2 || size > length - pos) return false;
      const NalHeader unit = readHeader(payload + pos);
      if (unit.type >= NAL_AP) return false;
      if (!writeNalUnit(unit.type, unit.layerId, unit.temporalId, payload + pos + 2, size - 2)) {
        return false;
      }
      pos += size;
    }
    return true;
  }

  if (header.type >= NAL_FIRST_UNUSABLE) return false;
  restartFragmentedUnit(packet);
  // Cleared only after the restart, which needs to see whether a unit was open.
  fuInProgress_ = 0;
  return writeNalUnit(header.type, header.layerId, header.temporalId, payload + 2, length - 2);
}

bool DeencapsulatorH265::copyParameterSet(uint32_t type, const uint8_t header[2],
                                          const uint8_t* bytes, uint64_t count) {
  if (type != NAL_VPS && type != NAL_SPS && type != NAL_PPS) return true;
  ParameterSetCopy& copy = type == NAL_VPS ? vpsCopy_ : type == NAL_SPS ? spsCopy_ : ppsCopy_;
  return assignCopy(copy, header, bytes, count);
}

// Builds the header from its fields because a fragmented unit carries its real type in a separate
// byte. Type 33 with layer 0 and temporal id 0 becomes 0x42 0x01.
bool DeencapsulatorH265::writeNalUnit(uint32_t type, uint32_t layerId, uint32_t temporalId,
                                      const uint8_t* bytes, uint64_t count, bool complete) {
  // Types 36 to 38 are left out but count as success; the fragment code notices this by the
  // unchanged frame size.
  if (type >= NAL_END_OF_SEQUENCE && type <= NAL_FILLER) return true;
  if (count + 2 > 0xffffffffull) return false;
  uint8_t prefix[6];
  writeBE32(prefix, static_cast<uint32_t>(count + 2));
  prefix[4] = static_cast<uint8_t>(type * 2 + layerId / 32);
  prefix[5] = static_cast<uint8_t>((layerId % 32) * 8 + temporalId + 1);
  if (complete && !copyParameterSet(type, prefix + 4, bytes, count)) return false;
  return m_currentEncodedFrame->append(prefix, 6) && m_currentEncodedFrame->append(bytes, count);
}

}  // namespace video::deencap
