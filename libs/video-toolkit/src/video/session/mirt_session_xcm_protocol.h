#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/platform/mutex.h"
#include "video/session/xcm_client_adapter.h"

namespace xcmplus {
class RtpVideoClient;
}

namespace video {

// The protocol adapter of a video session over its current RTP video client. Reply slots are
// claimed and released with atomic exchanges; subscriptions and callback pairs are guarded by
// mutex_, which is released before the library is called. Embedded in the session.
class MIRTSessionXcmProtocol final : public IXcmClient {
 public:
  static constexpr uint32_t REPLY_SLOTS = 128;
  static constexpr uint32_t SUBSCRIPTIONS = 16;
  static constexpr uint32_t SUBSCRIPTION_IDS = 8;

  MIRTSessionXcmProtocol();
  ~MIRTSessionXcmProtocol() override;

  // Moves callbacks, subscriptions and outstanding replies from the old client to the new one
  // (null on teardown). Main thread.
  void setClient(xcmplus::RtpVideoClient* client);
  xcmplus::RtpVideoClient* client() const { return client_.load(); }

  uint16_t sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t sessionId, uint16_t line,
                       const xcmplus::XcmOutputStream& payload, xcmplus::MessageCallback callback, void* context,
                       uint64_t user) override;
  uint16_t sendRequestOnLine(uint32_t timeoutMs, uint32_t command, uint16_t line,
                             const xcmplus::XcmOutputStream& payload, xcmplus::MessageCallback callback,
                             void* context, uint64_t user) override;
  uint16_t sendSessionRequest(uint32_t timeoutMs, uint32_t command, const xcmplus::XcmOutputStream& payload,
                              xcmplus::MessageCallback callback, void* context, uint64_t user) override;
  void unregisterCallback(xcmplus::MessageCallback callback, void* context) override;
  void setReceiverCallback(xcmplus::ReceiverCallback callback, void* context) override;
  void setStatusCallback(ReplayStatusCallback callback, void* context) override;
  bool subscribeMessages(xcmplus::MessageCallback callback, void* context, const uint32_t* ids,
                         uint32_t count) override;
  void unsubscribeMessages(void* context) override;
  void requestPosition(uint32_t seconds, uint16_t milliseconds, const float* region) override;
  void setSpeed(int32_t speed) override;
  uint64_t getServerTime() const override;
  uint32_t getSessionId() const override;

  // The claimed slots whose reply goes to context.
  uint32_t claimedSlots(const void* context) const;

 private:
  struct ReplySlot {
    xcmplus::MessageCallback callback;
    void* context;
    uint64_t user;
    MIRTSessionXcmProtocol* owner;
    std::atomic<uint8_t> inUse{0};
  };
  struct Subscription {
    xcmplus::MessageCallback callback = nullptr;
    void* context = nullptr;
    uint32_t ids[SUBSCRIPTION_IDS] = {};
    uint32_t count = 0;
    bool active = false;
  };

  static void onReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onClientEvent(void* context, uint32_t event, const void* data);
  void attachCallbacks(xcmplus::RtpVideoClient* client);

  std::atomic<xcmplus::RtpVideoClient*> client_{nullptr};
  sys::Mutex mutex_{"MIRTSessionXcmProtocol"};
  ReplySlot slots_[REPLY_SLOTS];
  Subscription subscriptions_[SUBSCRIPTIONS];   // guarded by mutex_
  xcmplus::ReceiverCallback receiver_ = nullptr; // guarded by mutex_
  void* receiverContext_ = nullptr;              // guarded by mutex_
  std::atomic<ReplayStatusCallback> status_{nullptr};
  std::atomic<void*> statusContext_{nullptr};
};

}  // namespace video
