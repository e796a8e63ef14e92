/*
 * Logs what a session's parts send and answers a stored request by its index, with an error code
 * and no body. The three send methods end in sendRequest, which keeps neither the timeout nor the
 * session id. Positions and speeds go to logs of their own, and the status callback is held in
 * public fields so that the test can fire it.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "video/session/xcm_client_adapter.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

// A session's protocol adapter that keeps what the parts send; the test answers each request.
class FakeXcmClient final : public video::IXcmClient {
 public:
  struct Request {
    uint32_t command;
    uint16_t line;
    std::vector<uint8_t> payload;
    xcmplus::MessageCallback callback;
    void* context;
    uint64_t user;
  };
  struct Position {
    uint32_t seconds;
    uint16_t milliseconds;
    // Only whether a region was passed; its floats are not kept.
    bool region;
  };

  uint16_t sendRequest(uint32_t, uint32_t command, uint32_t, uint16_t line, const xcmplus::XcmOutputStream& payload,
                       xcmplus::MessageCallback callback, void* context, uint64_t user) override {
    requests.push_back({command, line, std::vector<uint8_t>(payload.data(), payload.data() + payload.size()),
                        callback, context, user});
    // Numbers start at 1, so the request numbered 1 is answered with answer(0).
    return static_cast<uint16_t>(requests.size());
  }
  uint16_t sendRequestOnLine(uint32_t timeout, uint32_t command, uint16_t line, const xcmplus::XcmOutputStream& payload,
                             xcmplus::MessageCallback callback, void* context, uint64_t user) override {
    return sendRequest(timeout, command, 0, line, payload, callback, context, user);
  }
  uint16_t sendSessionRequest(uint32_t timeout, uint32_t command, const xcmplus::XcmOutputStream& payload,
                              xcmplus::MessageCallback callback, void* context, uint64_t user) override {
    return sendRequest(timeout, command, 0, 0, payload, callback, context, user);
  }
  void unregisterCallback(xcmplus::MessageCallback, void*) override {}
  void setReceiverCallback(xcmplus::ReceiverCallback, void*) override {}
  void setStatusCallback(video::ReplayStatusCallback callback, void* context) override {
    // The latest registration replaces the one before, and null clears it.
    status = callback;
    statusContext = context;
  }
  // Reports success so the caller carries on, but keeps nothing: device messages cannot be
  // delivered through this adapter.
  bool subscribeMessages(xcmplus::MessageCallback, void*, const uint32_t*, uint32_t) override { return true; }
  void unsubscribeMessages(void*) override {}
  void requestPosition(uint32_t seconds, uint16_t milliseconds, const float* region) override {
    positions.push_back({seconds, milliseconds, region != nullptr});
  }
  void setSpeed(int32_t speed) override { speeds.push_back(speed); }
  uint64_t getServerTime() const override { return 0; }
  uint32_t getSessionId() const override { return 7; }

  // Answers request i with the error code (its callback, when it has one).
  void answer(size_t i, uint32_t errorCode) {
    // An index not sent yet throws here, which fails the test at once.
    const Request& r = requests.at(i);
    // A request sent without a callback expects no answer, so answering it does nothing.
    if (!r.callback) return;
    xcmplus::XcmHeader h;
    h.command = r.command;
    h.errorCode = errorCode;
    h.user = r.user;
    // The body is empty, so the handler has only the error code to go by.
    xcmplus::XcmInputStream in(nullptr, 0);
    r.callback(r.context, h, in);
  }
  uint32_t valueOf(size_t i) const {
    const std::vector<uint8_t>& p = requests.at(i).payload;
    // Reads the first four payload bytes as big-endian: 00 00 01 02 gives 258. Widening before the
    // shift keeps a first byte of 0x80 or more out of an int's sign bit. A shorter payload throws.
    return uint32_t{p.at(0)} << 24 | uint32_t{p.at(1)} << 16 | uint32_t{p.at(2)} << 8 | p.at(3);
  }

  std::vector<Request> requests;
  std::vector<Position> positions;
  std::vector<int32_t> speeds;
  video::ReplayStatusCallback status = nullptr;
  void* statusContext = nullptr;
};
