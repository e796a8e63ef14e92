#pragma once

#include <cstdint>

#include "video/session/xcm_client_adapter.h"

namespace video {

// The one translation from the RTP video client's events to the replay status the playback
// controller hears. False for events that have no replay status.
//   reset -> 0; connected {mode, state before, session id} -> 2 {ready 1, condition -1, session id};
//   connection lost {error} -> 3 {error}; speed {i32} -> 4 {speed}; hold requested -> 5;
//   end of recording (0x09030030) -> 1 {0}; switch accepted or refused -> none.
bool mapRtpClientEvent(uint32_t event, const void* data, ReplayStatus* out);

}  // namespace video
