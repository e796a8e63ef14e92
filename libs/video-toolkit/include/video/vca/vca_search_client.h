#pragma once

#include <cstdint>

#include "xcmplus/xcm_header.h"

namespace xcmplus {
class XcmOutputStream;
}

namespace video {

// What the forensic search needs of a session's protocol adapter (video::IXcmClient, which
// derives from it): session requests, message subscriptions and the session id. Any thread.
class IVcaSearchClient {
 public:
  virtual ~IVcaSearchClient() = default;
  // 0 when nothing was sent.
  virtual uint16_t sendSessionRequest(uint32_t timeoutMs, uint32_t command,
                                      const xcmplus::XcmOutputStream& payload,
                                      xcmplus::MessageCallback callback, void* context,
                                      uint64_t user) = 0;
  virtual void unregisterCallback(xcmplus::MessageCallback callback, void* context) = 0;
  // False when no subscription record is free.
  virtual bool subscribeMessages(xcmplus::MessageCallback callback, void* context,
                                 const uint32_t* ids, uint32_t count) = 0;
  virtual void unsubscribeMessages(void* context) = 0;
  virtual uint32_t getSessionId() const = 0;
};

}  // namespace video
