#pragma once

#include <cstdint>

#include "video/vca/vca_search_client.h"
#include "xcmplus/rtp_streamer.h"
#include "xcmplus/xcm_header.h"

namespace xcmplus {
class XcmOutputStream;
}

namespace video {

// Replay status of the stream, as the playback controller hears it: kind and a small record.
//   0 the replay start is lost again; 1 {u32}; 2 {u32 ready, i32 condition, u32 value};
//   3 awaiting {u32}; 4 speed {u32}; 5 awaiting.
struct ReplayStatus {
  uint32_t kind;
  uint32_t values[3];
};
using ReplayStatusCallback = void (*)(void* context, const ReplayStatus& status);

// The protocol client through which every part of a video session talks to the device. It
// survives reconnects while the RTP client beneath it changes. The session requests, message
// subscriptions and session id are those the forensic search uses. Any thread.
class IXcmClient : public IVcaSearchClient {
 public:
  // 0 without client or when no reply slot is free (nothing is sent); else the request id.
  virtual uint16_t sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t sessionId, uint16_t line,
                               const xcmplus::XcmOutputStream& payload, xcmplus::MessageCallback callback,
                               void* context, uint64_t user) = 0;
  virtual uint16_t sendRequestOnLine(uint32_t timeoutMs, uint32_t command, uint16_t line,
                                     const xcmplus::XcmOutputStream& payload, xcmplus::MessageCallback callback,
                                     void* context, uint64_t user) = 0;
  virtual void setReceiverCallback(xcmplus::ReceiverCallback callback, void* context) = 0;
  virtual void setStatusCallback(ReplayStatusCallback callback, void* context) = 0;
  virtual void requestPosition(uint32_t seconds, uint16_t milliseconds, const float* region) = 0;
  virtual void setSpeed(int32_t speed) = 0;
  virtual uint64_t getServerTime() const = 0;
};

}  // namespace video
