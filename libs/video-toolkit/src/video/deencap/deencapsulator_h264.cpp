/*
 * Rebuilds H.264 access units from RTP payloads, writing each kept NAL unit as a four-byte
 * big-endian length, a header byte and the unit's bytes. onRtpPacket drives the work: beginPacket
 * settles sequence and frame state, processPayload splits single, STAP-A and FU-A payloads, and
 * the marker bit finishes the frame. writeNalUnit appends a unit and inspectUnit reads frame type,
 * metadata and picture size from it. A fragmented unit spans several calls through the fua fields.
 * When a payload fails, the frame is emptied and payloads are skipped until a packet can start a
 * unit.
 */
#include "video/deencap/deencapsulator_h264.h"

#include <atomic>
#include <cstring>

#include "video/deencap/big_endian.h"
#include "video/deencap/bit_reader.h"
#include "video/deencap/diagnostics.h"
#include "video/deencap/encoded_frame.h"
#include "video/deencap/rtp_packet.h"

namespace video::deencap {

namespace {

// Types up to 23 are NAL units proper, while 24 and 28 are RTP wrappers around them. The code also
// compares these by order, so NAL_STAP_A and NAL_FILLER serve as range limits.
constexpr uint32_t NAL_SLICE = 1;
constexpr uint32_t NAL_IDR = 5;
constexpr uint32_t NAL_SEI = 6;
constexpr uint32_t NAL_SPS = 7;
constexpr uint32_t NAL_PPS = 8;
constexpr uint32_t NAL_END_OF_SEQUENCE = 10;
constexpr uint32_t NAL_END_OF_STREAM = 11;
constexpr uint32_t NAL_FILLER = 12;
constexpr uint32_t NAL_STAP_A = 24;
constexpr uint32_t NAL_FU_A = 28;
// Sizes the stack buffer in extractMetadata and bounds the units inspectUnit passes to it, so the
// copy is not cut short.
constexpr uint64_t SEI_COPY_LIMIT = 1152;
constexpr uint8_t METADATA_UUID[16] = {0x40, 0xf7, 0x16, 0x6b, 0xb9, 0x5d, 0x47, 0x46,
                                       0xac, 0xdc, 0x01, 0x32, 0xad, 0x67, 0x85, 0xe2};

std::atomic<uint32_t> g_frameBroken{0};

// A header of 0x67 gives reference value 3 here and type 7, an SPS, below.
uint32_t refIdcOf(uint8_t header) { return (header >> 5) & 3; }
uint32_t typeOf(uint8_t header) { return header & 0x1f; }

// The device's metadata from the first SEI message, when it is a user-data-unregistered
// message with our UUID. A declared size that the bytes or the frame's buffer cannot hold
// leaves the frame without metadata.
void extractMetadata(const uint8_t* bytes, uint64_t count, EncodedFrame* frame) {
  uint8_t sei[SEI_COPY_LIMIT];
  const uint64_t size = h264::removeEmulationPrevention(bytes, count, sei, sizeof(sei));
  if (size == 0 || sei[0] != 5) return;
  uint64_t pos = 1;
  uint64_t payloadSize = 0;
  // The size is a run of 0xff bytes plus one last smaller byte: ff 20 means 255 + 32 = 287, which
  // leaves 271 bytes of metadata after the UUID.
  while (pos < size && sei[pos] == 0xff) {
    payloadSize += 0xff;
    ++pos;
  }
  if (pos >= size) return;
  payloadSize += sei[pos];
  // From the last size byte: it, the UUID and at least nothing more.
  if (size - pos < 17 || std::memcmp(sei + pos + 1, METADATA_UUID, 16) != 0) return;
  const uint64_t present = size - pos - 17;
  if (payloadSize < 16) return;
  const uint64_t metadataLength = payloadSize - 16;
  if (metadataLength > EncodedFrame::METADATA_CAPACITY || metadataLength > present) return;
  std::memcpy(frame->metadata, sei + pos + 17, metadataLength);
  frame->metadataLength = metadataLength;
}

// Reads first_mb_in_slice and slice_type from the slice bytes as they arrive.
bool readSliceType(const uint8_t* bytes, uint64_t count, uint32_t* sliceType) {
  h264::BitReader r(bytes, count);
  // first_mb_in_slice is read only to reach slice_type behind it. The byte 0x9a, bits 1 00110 10,
  // yields 0 and then 5.
  r.readUE();
  *sliceType = r.readUE();
  return !r.overrun();
}

}  // namespace

DeencapsulatorH264::DeencapsulatorH264(IEncodedFrameFactory* factory)
    : DeencapsulatorBase(factory, EFC_H264) {
  // onRtpPacket reads the crop offset from this even when no SPS has arrived, so it must start
  // zeroed.
  std::memset(&parsedSps_, 0, sizeof(parsedSps_));
  std::memset(spsCopy_, 0, sizeof(spsCopy_));
}

// Tells whether parsing can begin at this packet, not whether it opens an access unit. Single
// units and STAP-A qualify, and an FU-A does only with its start bit set and end bit clear: FU
// header 0x85 passes, 0x05 and 0x45 do not.
bool DeencapsulatorH264::isFrameStart(const RtpPacket& packet) const {
  if (packet.payloadLength() < 2) return false;
  const uint32_t type = typeOf(packet.payload()[0]);
  if (type < 25) return true;
  if (type == NAL_FU_A) return (packet.payload()[1] & 0xc0) == 0x80;
  return false;
}

void DeencapsulatorH264::beginFrame(const RtpPacket& packet) { beginFrameCommon(packet); }

// After a gap a new SPS may have been among the lost packets, so the old one is no longer relied
// on. With spsLength_ at 0, inspectUnit skips the interlace test until another SPS arrives.
void DeencapsulatorH264::forgetParameterSets() {
  std::memset(&parsedSps_, 0, sizeof(parsedSps_));
  interlaced_ = 0;
  width_ = height_ = codedWidth_ = codedHeight_ = 0;
  std::memset(spsCopy_, 0, sizeof(spsCopy_));
  spsLength_ = 0;
  ppsLength_ = 0;
}

bool DeencapsulatorH264::onRtpPacket(const RtpPacket& packet, bool* gap) {
  if (beginPacket(packet, gap)) {
    forgetParameterSets();
    // The rest of a fragmented unit cut by the gap can never be completed.
    fuaInProgress_ = 0;
  }

  bool ok = true;
  if (!waitingForFrameStart_) {
    // A marker ends the access unit, so a fragmented unit still open at that point has lost its
    // end and the frame counts as broken.
    ok = processPayload(packet) && !(packet.marker() && fuaInProgress_);
    if (!ok) {
      // A single NAL unit that ends an FU-A can leave no frame under assembly.
      if (m_currentEncodedFrame) {
        m_currentEncodedFrame->broken = 1;
        m_currentEncodedFrame->size = 0;
        m_currentEncodedFrame->metadataLength = 0;
      }
      fuaInProgress_ = 0;
      waitingForFrameStart_ = 1;
      ++brokenPackets_;
      reportDiagnostic(g_frameBroken, nullptr, "Frame broken!");
    }
  }

  if (packet.marker() && m_currentEncodedFrame) {
    AppendableEncodedFrame* frame = m_currentEncodedFrame;
    if (!(frame->broken && frame->type == 0 && frame->size == 0)) {
      frame->interlaced = interlaced_;
      frame->width = width_;
      frame->height = height_;
      frame->codedWidth = codedWidth_;
      frame->codedHeight = codedHeight_;
      h264::getCropOffset(parsedSps_, &frame->cropX, &frame->cropY);
    }
    finishFrame(m_currentEncodedFrame, packet);
  }
  return ok;
}

// Closes the frame that holds an unfinished fragmented unit, emptied and marked broken, and starts
// a new one with this packet if it can. On false there is no frame under assembly, so callers must
// return without touching m_currentEncodedFrame.
bool DeencapsulatorH264::abandonFragmentedFrame(const RtpPacket& packet) {
  if (m_currentEncodedFrame) {
    m_currentEncodedFrame->broken = 1;
    m_currentEncodedFrame->size = 0;
    finishFrame(m_currentEncodedFrame, packet);
  }
  fuaInProgress_ = 0;
  if (!isFrameStart(packet)) return false;
  beginFrame(packet);
  return true;
}

bool DeencapsulatorH264::processPayload(const RtpPacket& packet) {
  const uint8_t* payload = packet.payload();
  const uint64_t length = packet.payloadLength();
  if (length == 0) return packet.ssrc() != 0xffffffffu;
  const uint8_t indicator = payload[0];
  const uint32_t type = typeOf(indicator);

  if (type < NAL_STAP_A) {
    if (fuaInProgress_ && !abandonFragmentedFrame(packet)) return false;
    fuaInProgress_ = 0;
    return writeNalUnit(refIdcOf(indicator), type, indicator, payload + 1, length - 1);
  }

  if (type == NAL_STAP_A) {
    // As for a single unit: the unfinished unit's prefix counts its first fragment only, and the
    // aggregate's units would follow bytes that no prefix covers.
    if (fuaInProgress_ && !abandonFragmentedFrame(packet)) return false;
    fuaInProgress_ = 0;
    uint64_t pos = 1;
    // pos never passes length, because each size is checked against the bytes left, so the
    // unsigned difference cannot wrap. One or two bytes left at the end are ignored.
    while (length - pos > 2) {
      const uint64_t size = readBE16(payload + pos);
      pos += 2;
      if (size == 0 || size > length - pos) return false;
      const uint8_t header = payload[pos];
      // An aggregate may hold only plain units, not another aggregate or a fragment.
      if (typeOf(header) >= NAL_STAP_A) return false;
      if (!writeNalUnit(refIdcOf(header), typeOf(header), header, payload + pos + 1, size - 1)) {
        return false;
      }
      pos += size;
    }
    return true;
  }

  if (type == NAL_FU_A) {
    if (length < 2) return false;
    const uint8_t fuHeader = payload[1];
    const bool start = fuHeader & 0x80;
    const bool end = fuHeader & 0x40;
    const uint32_t fragmentType = typeOf(fuHeader);
    const uint8_t* fragment = payload + 2;
    const uint64_t fragmentLength = length - 2;
    if (start && end) {
      fuaInProgress_ = 0;
      return false;
    }
    if (start) {
      if (fuaInProgress_ && !abandonFragmentedFrame(packet)) return false;
      // Taken after abandonFragmentedFrame, which may have switched to a new frame. The extra 1 in
      // the length is the NAL header byte, which FU-A does not send as such.
      fuaLengthOffset_ = m_currentEncodedFrame->size;
      fuaLength_ = fragmentLength + 1;
      fuaType_ = fragmentType;
      if (!writeNalUnit(refIdcOf(indicator), fragmentType, fuHeader, fragment, fragmentLength, false)) {
        return false;
      }
      // The fragments of a unit that is not written (filler data) are passed over.
      fuaInProgress_ = 1;
      // An unchanged size shows that writeNalUnit accepted the unit without writing it.
      fuaDropped_ = m_currentEncodedFrame->size == fuaLengthOffset_;
      return true;
    }
    if (!fuaInProgress_) return false;
    if (fragmentType != fuaType_) {
      fuaInProgress_ = 0;
      return false;
    }
    if (fuaDropped_) {
      if (end) fuaInProgress_ = 0;
      return true;
    }
    // The prefix must still lie inside the frame; a gap empties the frame under it.
    if (fuaLengthOffset_ + 4 > m_currentEncodedFrame->size) {
      fuaInProgress_ = 0;
      return false;
    }
    if (!m_currentEncodedFrame->append(fragment, fragmentLength)) return false;
    fuaLength_ += fragmentLength;
    if (end) {
      // The first fragment wrote a prefix for itself alone. Fragments of 1000, 1000 and 500 bytes
      // start with 1001, which is replaced by 2501 here.
      uint8_t prefix[4];
      writeBE32(prefix, static_cast<uint32_t>(fuaLength_));
      m_currentEncodedFrame->writeAt(fuaLengthOffset_, prefix, 4);
      fuaInProgress_ = 0;
      // SEI and parameter sets are read once the whole unit is there.
      if (fuaType_ == NAL_SEI || fuaType_ == NAL_SPS || fuaType_ == NAL_PPS) {
        const uint8_t* unit = m_currentEncodedFrame->data() + fuaLengthOffset_ + 4;
        inspectUnit(fuaType_, unit[0], unit + 1, fuaLength_ - 1);
      }
    }
    return true;
  }
  return false;
}

bool DeencapsulatorH264::writeNalUnit(uint32_t nalRefIdc, uint32_t type, uint8_t header,
                                      const uint8_t* bytes, uint64_t count, bool complete) {
  if (type < 1 || type > 23 || (type >= 2 && type <= 4)) return false;
  // Filler data and the extension types (SVC, MVC, auxiliary pictures) are nothing an access
  // unit of the base stream needs: accepted, not written.
  if (type == NAL_END_OF_SEQUENCE || type == NAL_END_OF_STREAM || type >= NAL_FILLER) return true;
  // A slice header sits at the front of the unit, so the first fragment is enough for slices.
  // Other types wait for the whole unit.
  if (complete || type == NAL_SLICE || type == NAL_IDR) inspectUnit(type, header, bytes, count);
  if (count + 1 > 0xffffffffull) return false;
  uint8_t prefix[5];
  writeBE32(prefix, static_cast<uint32_t>(count + 1));
  // The header is rebuilt with the reference value reduced to 0 or 1, so 0x65 is written as 0x25.
  prefix[4] = static_cast<uint8_t>(((nalRefIdc == 0 ? 0 : 1) << 5) | type);
  return m_currentEncodedFrame->append(prefix, 5) && m_currentEncodedFrame->append(bytes, count);
}

void DeencapsulatorH264::inspectUnit(uint32_t type, uint8_t header, const uint8_t* bytes,
                                     uint64_t count) {
  AppendableEncodedFrame* frame = m_currentEncodedFrame;
  if (type == NAL_SLICE || type == NAL_IDR) {
    if (spsLength_ != 0) interlaced_ = h264::isInterlacedSlice(bytes, count, parsedSps_);
    if (type == NAL_IDR) {
      frame->type = EFT_Key;
    } else if (count >= 4) {
      uint32_t sliceType = 0;
      if (readSliceType(bytes, count, &sliceType)) {
        // Slice types 1 and 6 are B slices, and one of them marks the whole frame bidirectional.
        // Other slices set the type only if none is set, so they do not downgrade a key frame.
        if (sliceType == 1 || sliceType == 6) {
          frame->type = EFT_Bidirectional;
        } else if (frame->type == 0) {
          frame->type = EFT_Predicted;
        }
      }
    }
  } else if (type == NAL_SEI) {
    if (count <= SEI_COPY_LIMIT) extractMetadata(bytes, count, frame);
  } else if (type == NAL_SPS) {
    // The capacity includes the header byte. A longer SPS is ignored and the previous one stays in
    // force; if parsing fails, the picture size keeps its former values.
    if (count + 1 <= SPS_CAPACITY) {
      spsCopy_[0] = header;
      std::memcpy(spsCopy_ + 1, bytes, count);
      spsLength_ = static_cast<uint32_t>(count + 1);
      if (h264::parseSPS(bytes, count, &parsedSps_)) {
        h264::getPictureSize(parsedSps_, &width_, &height_, &codedWidth_, &codedHeight_);
      }
    }
  } else if (type == NAL_PPS) {
    // The PPS is stored as raw bytes and not parsed here; one that is too long leaves the earlier
    // copy in place.
    if (count + 1 <= PPS_CAPACITY) {
      ppsCopy_[0] = header;
      std::memcpy(ppsCopy_ + 1, bytes, count);
      ppsLength_ = static_cast<uint32_t>(count + 1);
    }
  }
}

}  // namespace video::deencap
