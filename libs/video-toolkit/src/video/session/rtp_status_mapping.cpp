/*
 * Turns the RTP client's event numbers and raw payloads into the numbered replay statuses that
 * XcmPlaybackController::onStatus switches on, resetting the output first even for events that
 * have none.
 */
#include "rtp_status_mapping.h"

#include <cstring>

#include "video/rtp/rtp_video_client.h"

namespace video {

bool mapRtpClientEvent(uint32_t event, const void* data, ReplayStatus* out) {
  using C = xcmplus::RtpVideoClient;
  *out = ReplayStatus{};
  uint32_t words[3] = {};
  switch (event) {
    case C::Event_Reset:
      out->kind = 0;
      return true;
    case C::Event_Connected:
      // The payload must hold three 32-bit words here and four bytes for a speed event; only a
      // lost connection may come without one.
      std::memcpy(words, data, sizeof words);
      out->kind = 2;
      out->values[0] = 1;
      out->values[1] = static_cast<uint32_t>(-1);
      out->values[2] = words[2];
      return true;
    case C::Event_ConnectionLost:
      out->kind = 3;
      if (data) std::memcpy(&out->values[0], data, 4);
      return true;
    case C::Event_Speed:
      out->kind = 4;
      std::memcpy(&out->values[0], data, 4);
      return true;
    case C::Event_HoldRequested:
      out->kind = 5;
      return true;
    case C::Event_Notification:
      out->kind = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace video
