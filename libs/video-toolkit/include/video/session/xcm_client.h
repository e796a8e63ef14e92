#pragma once

#include <cstdint>

#include "xcmplus/xcm_header.h"

namespace xcmplus {
class XcmOutputStream;
}

namespace video {

// The protocol adapter through which every part of a session talks to the device. It outlives
// the session's reconnects while the client beneath it changes. Any thread may call it;
// callbacks run on the protocol library's threads.
class IXcmClient {
 public:
  virtual ~IXcmClient() = default;
  // Returns the request id, or 0 when nothing was sent (no client, no free reply slot).
  virtual uint32_t sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t sessionId,
                               uint16_t line, const xcmplus::XcmOutputStream& payload,
                               xcmplus::MessageCallback callback, void* context,
                               uint64_t user) = 0;
  virtual uint32_t sendRequestOnLine(uint32_t timeoutMs, uint32_t command, uint16_t line,
                                     const xcmplus::XcmOutputStream& payload,
                                     xcmplus::MessageCallback callback, void* context,
                                     uint64_t user) = 0;
  virtual uint32_t sendSessionRequest(uint32_t timeoutMs, uint32_t command,
                                      const xcmplus::XcmOutputStream& payload,
                                      xcmplus::MessageCallback callback, void* context,
                                      uint64_t user) = 0;
  // Callback null: every callback of the context.
  virtual void unregisterCallback(xcmplus::MessageCallback callback, void* context) = 0;
  virtual void setReceiverCallback(void (*callback)(void* context, const uint8_t* packet,
                                                    uint32_t length),
                                   void* context) = 0;
  virtual void setStatusCallback(void (*callback)(void* context, uint32_t kind,
                                                  const void* data, uint32_t size),
                                 void* context) = 0;
  virtual void subscribeMessages(xcmplus::MessageCallback callback, void* context,
                                 const uint32_t* ids, uint32_t count) = 0;
  virtual void unsubscribeMessages(void* context) = 0;
  virtual bool requestPosition(uint32_t seconds, uint16_t milliseconds,
                               const uint16_t* region) = 0;
  virtual bool setSpeed(int32_t speed) = 0;
  // 90 kHz; 0 without client.
  virtual uint64_t getServerTime() const = 0;
  // 0 without client.
  virtual uint32_t getSessionId() const = 0;
};

}  // namespace video
