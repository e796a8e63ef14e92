/*
 * Strips the RTP header, extension and padding from one packet and passes the payload to append
 * with a flag for a sequence gap; a packet refused before that leaves the stored sequence,
 * timestamp and marker as they were.
 */
#include "video/vca/vcd_layer_decoder_rtp.h"

namespace video::vca {

bool C_VCDLayerDecoder_RTP::decodeRtpPacket(VcdBitReader r) {
  if (r.bytesLeft() < 12) {
    return false;
  }
  uint32_t version, padding, extension, csrcCount, marker, payloadType;
  uint16_t sequence;
  uint32_t timestamp;
  // The last skip covers the 4-byte SSRC and 4 bytes for each CSRC entry.
  if (!r.readBits(version, 2) || !r.readBits(padding, 1) || !r.readBits(extension, 1) ||
      !r.readBits(csrcCount, 4) || !r.readBits(marker, 1) || !r.readBits(payloadType, 7) ||
      !r.readU16BE(sequence) || !r.readU32BE(timestamp) || !r.skipBytes(4 * csrcCount + 4)) {
    return false;
  }
  if (extension) {
    uint16_t words;
    if (!r.skipBytes(2) || !r.readU16BE(words) || !r.skipBytes(4 * size_t{words})) {
      return false;
    }
  }
  if (payloadType != PAYLOAD_TYPE) {
    return false;
  }
  uint32_t length = static_cast<uint32_t>(r.bytesLeft());
  // Padding announced by the P bit is no metadata.
  if (padding && length > 0) {
    const uint8_t pad = r.currentPointer()[length - 1];
    if (pad >= 1 && pad <= length) {
      length -= pad;
    }
  }
  // The cast lets 0 follow 65535 without a gap. A repeated or late packet counts as a gap too.
  const bool gap = sequence != static_cast<uint16_t>(lastSequence_ + 1);
  lastSequence_ = sequence;
  lastTimestamp_ = timestamp;
  lastMarker_ = marker != 0;
  lastGap_ = gap;
  return append(r.currentPointer(), length, gap);
}

bool C_VCDLayerDecoder_RTP::decode(const uint8_t* data, uint32_t length) {
  return decodeRtpPacket(VcdBitReader(data, length));
}

}  // namespace video::vca
