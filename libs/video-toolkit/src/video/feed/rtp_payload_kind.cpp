/*
 * Sorts an RTP payload type number into video, audio, metadata or other by a fixed list; unlisted
 * numbers come out as other.
 */
#include "rtp_payload_kind.h"

namespace video {

RtpPayloadKind rtpPayloadKind(uint8_t payloadType) {
  switch (payloadType) {
    case 0:
    case 8:
    case 96:
    case 99:
      return RPK_Audio;
    case 26:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 102:
    case 110:
      return RPK_Video;
    case 73:
    case 97:
    case 98:
      return RPK_Metadata;
    default:
      return RPK_Other;
  }
}

}  // namespace video
