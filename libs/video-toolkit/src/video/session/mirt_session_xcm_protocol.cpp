/*
 * Stands between the users of a video session and an RtpVideoClient that can be exchanged while
 * they stay registered. Receiver, status callback and message subscriptions are stored here and
 * carried over to each new client, whereas outstanding requests end with the old one. Each request
 * that expects a reply occupies a slot, which routes the answer back with the caller's own
 * callback, context and user value. Without a client, requests return 0 and other calls only
 * update what is stored or do nothing. The mutex covers the stored records and is released before
 * the client is called.
 */
#include "mirt_session_xcm_protocol.h"

#include <cstring>

#include "rtp_status_mapping.h"
#include "video/rtp/rtp_video_client.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

MIRTSessionXcmProtocol::MIRTSessionXcmProtocol() {
  for (ReplySlot& s : slots_) s.owner = this;
}

MIRTSessionXcmProtocol::~MIRTSessionXcmProtocol() { setClient(nullptr); }

void MIRTSessionXcmProtocol::attachCallbacks(xcmplus::RtpVideoClient* client) {
  xcmplus::ReceiverCallback receiver;
  void* receiverContext;
  {
    sys::ScopedLock lock(mutex_);
    receiver = receiver_;
    receiverContext = receiverContext_;
  }
  // A receiver needs both callback and context, whereas the status callback may go with a null
  // context, since the client gets this object as its context.
  if (receiver && receiverContext) client->registerReceiverCallback(receiver, receiverContext);
  if (status_.load()) client->setEventCallback(&MIRTSessionXcmProtocol::onClientEvent, this);
}

void MIRTSessionXcmProtocol::setClient(xcmplus::RtpVideoClient* client) {
  // The client is exchanged before the subscriptions are copied, while subscribeMessages() stores
  // first and loads the client afterwards. A subscription made at the same moment thus reaches the
  // new client by at least one of the two ways.
  xcmplus::RtpVideoClient* old = client_.exchange(client);
  if (old == client) return;
  Subscription copies[SUBSCRIPTIONS];
  {
    sys::ScopedLock lock(mutex_);
    for (uint32_t i = 0; i < SUBSCRIPTIONS; ++i) copies[i] = subscriptions_[i];
  }
  if (old) {
    old->registerReceiverCallback(nullptr, nullptr);
    old->setEventCallback(nullptr, nullptr);
    // Every slot, also those whose reply is being delivered (already released): unregistering
    // waits for that delivery, so the parts may be destroyed once the client is gone.
    for (ReplySlot& s : slots_) {
      old->unregisterCallback(&MIRTSessionXcmProtocol::onReply, &s);
      // Requests still open on the old client are given up: their callbacks are not called, and
      // the slots are free for the new client.
      s.inUse.store(0);
    }
    for (const Subscription& sub : copies) {
      if (sub.active) old->unsubscribeMessageCallback(sub.callback, sub.context);
    }
  }
  if (client) {
    for (const Subscription& sub : copies) {
      // Only records in use are carried over, and one stored with no ids is skipped.
      if (sub.active && sub.count) {
        client->subscribeMessageCallback(sub.callback, sub.context, sub.ids, sub.count, nullptr);
      }
    }
    attachCallbacks(client);
  }
}

void MIRTSessionXcmProtocol::onReply(void* context, const xcmplus::XcmHeader& header,
                                     xcmplus::XcmInputStream& payload) {
  auto* slot = static_cast<ReplySlot*>(context);
  xcmplus::XcmHeader copy = header;
  // The client was given the slot's address as the user value; the receiver gets back the one it
  // passed in.
  copy.user = slot->user;
  const xcmplus::MessageCallback callback = slot->callback;
  void* callbackContext = slot->context;
  // Everything needed is copied out before this. From here another thread may claim and overwrite
  // the slot, and the callback can send a follow-up request even if all other slots are taken.
  slot->inUse.store(0);
  callback(callbackContext, copy, payload);
}

void MIRTSessionXcmProtocol::onClientEvent(void* context, uint32_t event, const void* data) {
  auto* self = static_cast<MIRTSessionXcmProtocol*>(context);
  ReplayStatusCallback callback = self->status_.load();
  ReplayStatus status;
  // Events with no matching replay status are dropped, as status is filled only when the mapping
  // succeeds. The callback runs inside the client's event lock and so holds up the events of other
  // clients.
  if (callback && mapRtpClientEvent(event, data, &status)) callback(self->statusContext_.load(), status);
}

uint16_t MIRTSessionXcmProtocol::sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t sessionId,
                                             uint16_t line, const xcmplus::XcmOutputStream& payload,
                                             xcmplus::MessageCallback callback, void* context, uint64_t user) {
  xcmplus::RtpVideoClient* client = client_.load();
  if (!client) return 0;
  // A request without interest in the reply needs no slot, so it still goes out when all slots are
  // taken.
  if (!callback || callback == &xcmplus::XcmClient::noResponse) {
    return client->sendRequest(timeoutMs, command, sessionId, line, payload, &xcmplus::XcmClient::noResponse,
                               nullptr, user);
  }
  for (ReplySlot& s : slots_) {
    uint8_t expected = 0;
    // The exchange from 0 to 1 claims the slot in one step, so two threads cannot get the same
    // one. The fields are filled only after that and before sending, as the reply may arrive at
    // once.
    if (s.inUse.compare_exchange_strong(expected, 1)) {
      s.callback = callback;
      s.context = context;
      s.user = user;
      return client->sendRequest(timeoutMs, command, sessionId, line, payload, &MIRTSessionXcmProtocol::onReply,
                                 &s, reinterpret_cast<uintptr_t>(&s));
    }
  }
  // All slots are waiting for replies. The request is not sent, and 0 is returned just as without
  // a client.
  return 0;
}

uint16_t MIRTSessionXcmProtocol::sendRequestOnLine(uint32_t timeoutMs, uint32_t command, uint16_t line,
                                                   const xcmplus::XcmOutputStream& payload,
                                                   xcmplus::MessageCallback callback, void* context, uint64_t user) {
  xcmplus::RtpVideoClient* client = client_.load();
  if (!client) return 0;
  return sendRequest(timeoutMs, command, client->getSessionId(), line, payload, callback, context, user);
}

uint16_t MIRTSessionXcmProtocol::sendSessionRequest(uint32_t timeoutMs, uint32_t command,
                                                    const xcmplus::XcmOutputStream& payload,
                                                    xcmplus::MessageCallback callback, void* context, uint64_t user) {
  xcmplus::RtpVideoClient* client = client_.load();
  if (!client) return 0;
  return sendRequest(timeoutMs, command, client->getSessionId(), client->getLine(), payload, callback, context, user);
}

void MIRTSessionXcmProtocol::unregisterCallback(xcmplus::MessageCallback callback, void* context) {
  xcmplus::RtpVideoClient* client = client_.load();
  // A released slot may still be delivering its reply to the context: it is waited for too.
  for (ReplySlot& s : slots_) {
    // A null callback matches all requests of this context. Released slots keep their old context
    // and callback, which is what lets them be found here.
    if (s.context == context && (!callback || s.callback == callback)) {
      if (client) client->unregisterCallback(&MIRTSessionXcmProtocol::onReply, &s);
      s.inUse.store(0);
    }
  }
  // Covers registrations made with the client under the caller's own callback and not through a
  // slot.
  if (client) client->unregisterCallback(callback, context);
}

void MIRTSessionXcmProtocol::setReceiverCallback(xcmplus::ReceiverCallback callback, void* context) {
  {
    sys::ScopedLock lock(mutex_);
    receiver_ = callback;
    receiverContext_ = context;
  }
  if (xcmplus::RtpVideoClient* client = client_.load()) {
    // If either part is missing, a null callback is registered, which is the same as removing the
    // receiver.
    client->registerReceiverCallback(callback && context ? callback : nullptr, callback ? context : nullptr);
  }
}

void MIRTSessionXcmProtocol::setStatusCallback(ReplayStatusCallback callback, void* context) {
  {
    sys::ScopedLock lock(mutex_);
    // The context is stored before the callback, and onClientEvent() loads them the other way
    // round. A first callback is therefore never seen without its context.
    statusContext_.store(context);
    status_.store(callback);
  }
  if (xcmplus::RtpVideoClient* client = client_.load()) {
    client->setEventCallback(callback ? &MIRTSessionXcmProtocol::onClientEvent : nullptr, callback ? this : nullptr);
  }
}

bool MIRTSessionXcmProtocol::subscribeMessages(xcmplus::MessageCallback callback, void* context, const uint32_t* ids,
                                               uint32_t count) {
  if (count > SUBSCRIPTION_IDS) return false;
  {
    sys::ScopedLock lock(mutex_);
    Subscription* record = nullptr;
    for (Subscription& s : subscriptions_) {
      // Looks for a record of the same context first, and only then for a free one. A second call
      // with that context thus replaces callback and ids and does not use up another record.
      if (s.active && s.context == context) record = &s;
    }
    for (Subscription& s : subscriptions_) {
      if (!record && !s.active) record = &s;
    }
    if (!record) return false;
    record->active = true;
    record->callback = callback;
    record->context = context;
    record->count = count;
    std::memcpy(record->ids, ids, count * sizeof(uint32_t));
  }
  if (xcmplus::RtpVideoClient* client = client_.load()) {
    client->subscribeMessageCallback(callback, context, ids, count, nullptr);
  }
  // Also true without a client: the record is kept, and setClient() subscribes it later.
  return true;
}

void MIRTSessionXcmProtocol::unsubscribeMessages(void* context) {
  xcmplus::MessageCallback callbacks[SUBSCRIPTIONS] = {};
  {
    sys::ScopedLock lock(mutex_);
    for (uint32_t i = 0; i < SUBSCRIPTIONS; ++i) {
      if (subscriptions_[i].active && subscriptions_[i].context == context) {
        callbacks[i] = subscriptions_[i].callback;
        // An emptied record is free for others and is not carried over to the next client.
        subscriptions_[i] = Subscription{};
      }
    }
  }
  if (xcmplus::RtpVideoClient* client = client_.load()) {
    for (xcmplus::MessageCallback c : callbacks) {
      if (c) client->unsubscribeMessageCallback(c, context);
    }
  }
}

void MIRTSessionXcmProtocol::requestPosition(uint32_t seconds, uint16_t milliseconds, const float* region) {
  if (xcmplus::RtpVideoClient* client = client_.load()) {
    // Zero seconds, zero milliseconds and no region make the client switch to live; 65535
    // milliseconds means that no such value is sent.
    client->requestPosition(seconds, milliseconds, region);
  }
}

void MIRTSessionXcmProtocol::setSpeed(int32_t speed) {
  if (xcmplus::RtpVideoClient* client = client_.load()) client->setSpeed(speed);
}

uint64_t MIRTSessionXcmProtocol::getServerTime() const {
  xcmplus::RtpVideoClient* client = client_.load();
  // 0 is also what a client returns before its first time message, so it does not show whether a
  // client is set.
  return client ? client->getServerTime() : 0;
}

uint32_t MIRTSessionXcmProtocol::getSessionId() const {
  xcmplus::RtpVideoClient* client = client_.load();
  return client ? client->getSessionId() : 0;
}

uint32_t MIRTSessionXcmProtocol::claimedSlots(const void* context) const {
  uint32_t n = 0;
  // Slots in use are counted only, because a released one still holds the context of its last
  // request.
  for (const ReplySlot& s : slots_) n += s.inUse.load() && s.context == context ? 1 : 0;
  return n;
}

}  // namespace video
