#pragma once

#include <cstddef>
#include <cstdint>

#include "video/rtp/rtp_video_client.h"
#include "video/session/stream_mode.h"

namespace video {

// The saved state of a session under the key "sess" of its connection state.
struct SessionRecord {
  static constexpr uint32_t MAX_EXPORT_ACCOUNTS = 5;
  static constexpr uint32_t EXPORT_ACCOUNT_BYTES = 280;

  uint64_t position90k;
  uint32_t state;
  int32_t speed;
  uint8_t valid;
  uint8_t streamFlag;
  uint8_t unused[2];
  StreamMode mode;
  uint32_t accountCount;
  uint8_t accounts[MAX_EXPORT_ACCOUNTS][EXPORT_ACCOUNT_BYTES];
  uint8_t tail[4];
};
static_assert(sizeof(SessionRecord) == 1440);
static_assert(offsetof(SessionRecord, state) == 8 && offsetof(SessionRecord, speed) == 12 &&
              offsetof(SessionRecord, valid) == 16 && offsetof(SessionRecord, streamFlag) == 17 &&
              offsetof(SessionRecord, mode) == 20 && offsetof(SessionRecord, accountCount) == 32 &&
              offsetof(SessionRecord, accounts) == 36);

// The camera as a recorder reaches it: line, stream, ports, route flag (0 live, 1 replay), the
// address text and the camera's password, which the session fills only in the copy it hands to
// the RTP client's connect.
using ConnectionRecord = xcmplus::RtpSessionParams;
static_assert(sizeof(ConnectionRecord) == 208);
static_assert(offsetof(ConnectionRecord, mode) == 12 && offsetof(ConnectionRecord, text1) == 16 &&
              offsetof(ConnectionRecord, text2) == 144);

}  // namespace video
