#pragma once

#include <cstdint>
#include <memory>

#include "xcmplus/xcm_client.h"

namespace xcmplus {

class RtpChannel;

// Packet receiver: (context, RTP packet, length), on a library thread. Packets under the
// 12-byte RTP header are dropped before it.
using ReceiverCallback = void (*)(void* context, const uint8_t* packet, uint32_t length);

// A protocol client that also carries one RTP video (or talkback) connection of its line.
// RTP comes over UDP to a port of its own on the connection's local address, or inside the TCP
// connection when the coding word has protocol::CODING_RTP_OVER_TCP. Any thread may call it.
class RtpStreamer : public XcmClient {
 public:
  RtpStreamer(const char* url, uint16_t line);
  ~RtpStreamer() override;
  RtpStreamer(const RtpStreamer&) = delete;
  RtpStreamer& operator=(const RtpStreamer&) = delete;

  // Asks the device for the stream. The reply (status 1 and the session id on success) goes to
  // the callback once; the session id becomes the client's. The numbers are handed to the device
  // as they are: a..c, the flag and stream number, d and e.
  uint16_t connectVideo(uint32_t timeoutMs, uint32_t coding, uint32_t a, uint32_t b, uint32_t c,
                        MessageCallback callback, void* context);
  uint16_t connectVideo(uint32_t timeoutMs, uint32_t coding, uint32_t a, uint32_t b, uint32_t c,
                        uint8_t flag, uint8_t stream, uint32_t d, uint32_t e,
                        MessageCallback callback, void* context);
  // Also gives up a connect still waiting for its reply: its callback is not called, and the
  // stream the device opens for it is ended.
  void disconnectVideo();
  bool isVideoConnected() const;

  // One receiver; a new call replaces it, null removes it.
  void registerReceiverCallback(ReceiverCallback callback, void* context);
  // Without a packet for that long while connected, subscribers get MSG_VIDEO_LOST; 0 is off.
  void setVideoTimeout(uint32_t milliseconds);

  // Sends one RTP packet with this payload type to the device. Timestamp 0 advances the
  // previous one by the payload length (8 kHz audio).
  bool transmit(uint8_t payloadType, const void* data, uint32_t length, uint32_t timestamp,
                bool marker);

  uint64_t receivedPackets() const;

 private:
  std::shared_ptr<RtpChannel> channel_;
};

}  // namespace xcmplus
