#pragma once

#include <cstdint>

namespace video {

enum RtpPayloadKind : uint32_t { RPK_Other = 0, RPK_Video = 1, RPK_Audio = 2, RPK_Metadata = 3 };

// What an RTP payload type carries on this device family.
RtpPayloadKind rtpPayloadKind(uint8_t payloadType);

}  // namespace video
