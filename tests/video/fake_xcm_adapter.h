/*
 * Plays the protocol side of a session in memory: sends are stored as requests, and the test later
 * runs their callbacks with an error code and payload it picks. The three send methods meet in
 * sendRequest, the shorter ones filling in the session id and line from public fields. Device
 * messages take a second path, from the subscription list to each subscriber of the command.
 * Callbacks run inside reply or message, on the caller's stack.
 */
#pragma once

#include <map>
#include <vector>

#include "video/session/xcm_client_adapter.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

// A session's protocol adapter that keeps every request and lets the test answer it, as the
// protocol library would (on the test's thread).
class FakeXcmAdapter final : public video::IXcmClient {
 public:
  struct Request {
    uint32_t timeoutMs;
    uint32_t command;
    uint32_t sessionId;
    uint16_t line;
    std::vector<uint8_t> payload;
    xcmplus::MessageCallback callback;
    void* context;
    uint64_t user;
  };
  struct Subscription {
    xcmplus::MessageCallback callback;
    void* context;
    std::vector<uint32_t> ids;
  };

  uint32_t sessionId_ = 7;
  uint16_t line_ = 1;
  // Makes sends fail while it is set; requests already stored can still be answered.
  bool refuseSends_ = false;
  std::vector<Request> requests_;
  std::vector<Subscription> subscriptions_;

  // Answers request i with the error and payload.
  void reply(size_t i, uint32_t error, const std::vector<uint8_t>& payload = {}) {
    // A copy, because the callback may send again and the growing vector would invalidate a
    // reference. The entry stays in the list, so indices do not shift and a request can be
    // answered twice. An index not yet sent throws.
    Request r = requests_.at(i);
    xcmplus::XcmHeader h;
    // The request's own values are echoed, so a handler can match the answer to what it sent, by
    // user for instance.
    h.command = r.command;
    h.line = r.line;
    h.sessionId = r.sessionId;
    h.errorCode = error;
    h.user = r.user;
    xcmplus::XcmInputStream in(payload.data(), payload.size());
    r.callback(r.context, h, in);
  }
  // A device message to every subscriber of its id.
  void message(uint32_t command, const std::vector<uint8_t>& payload) {
    // Walks a copy, because a callback may subscribe or unsubscribe. A subscriber added meanwhile
    // first gets the next message; one removed meanwhile still gets this one.
    std::vector<Subscription> subscribers = subscriptions_;
    for (const Subscription& s : subscribers) {
      for (uint32_t id : s.ids) {
        if (id == command) {
          xcmplus::XcmHeader h;
          h.command = command;
          h.sessionId = sessionId_;
          // A new stream for each delivery, so each subscriber reads the payload from its start.
          xcmplus::XcmInputStream in(payload.data(), payload.size());
          s.callback(s.context, h, in);
        }
      }
    }
  }
  size_t count(uint32_t command) const {
    size_t n = 0;
    for (const Request& r : requests_) {
      // Answered requests count too, as nothing is taken off the list.
      n += r.command == command;
    }
    return n;
  }

  uint16_t sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t sessionId, uint16_t line,
                       const xcmplus::XcmOutputStream& payload, xcmplus::MessageCallback callback,
                       void* context, uint64_t user) override {
    // Zero means refused. No entry is stored, so the callback will not run.
    if (refuseSends_) {
      return 0;
    }
    // The payload bytes are copied, since the sender's stream may be gone by the time the test
    // looks or replies.
    requests_.push_back(Request{timeoutMs, command, sessionId, line,
                                std::vector<uint8_t>(payload.data(), payload.data() + payload.size()),
                                callback, context, user});
    // The list size after the push, so numbers start at 1 while reply counts from 0: request
    // number 1 is answered with reply(0).
    return static_cast<uint16_t>(requests_.size());
  }
  uint16_t sendRequestOnLine(uint32_t timeoutMs, uint32_t command, uint16_t line,
                             const xcmplus::XcmOutputStream& payload, xcmplus::MessageCallback callback,
                             void* context, uint64_t user) override {
    // Reads the session id at the time of the call, so changing the field affects later requests
    // only.
    return sendRequest(timeoutMs, command, sessionId_, line, payload, callback, context, user);
  }
  uint16_t sendSessionRequest(uint32_t timeoutMs, uint32_t command, const xcmplus::XcmOutputStream& payload,
                              xcmplus::MessageCallback callback, void* context, uint64_t user) override {
    return sendRequest(timeoutMs, command, sessionId_, line_, payload, callback, context, user);
  }
  // Only tallied by context, a new one starting from 0. Stored requests keep their callback, so
  // reply would still run it.
  void unregisterCallback(xcmplus::MessageCallback, void* context) override { ++unregistered_[context]; }
  void setReceiverCallback(xcmplus::ReceiverCallback, void*) override {}
  void setStatusCallback(video::ReplayStatusCallback, void*) override {}
  bool subscribeMessages(xcmplus::MessageCallback callback, void* context, const uint32_t* ids,
                         uint32_t count) override {
    // One subscription per context: ids 1 and 2 followed by a call with 3 leave only 3.
    unsubscribeMessages(context);
    subscriptions_.push_back(Subscription{callback, context, std::vector<uint32_t>(ids, ids + count)});
    return true;
  }
  void unsubscribeMessages(void* context) override {
    // Matches on the context alone; an unknown context removes nothing.
    std::erase_if(subscriptions_, [&](const Subscription& s) { return s.context == context; });
  }
  void requestPosition(uint32_t, uint16_t, const float*) override {}
  void setSpeed(int32_t) override {}
  uint64_t getServerTime() const override { return 0; }
  uint32_t getSessionId() const override { return sessionId_; }

  std::map<void*, int> unregistered_;
};
