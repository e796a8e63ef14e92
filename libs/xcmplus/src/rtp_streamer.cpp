/*
 * Gives callers a video stream on top of XcmClient: requests go through the client's connection,
 * while sockets, callbacks and packets are left to an RtpChannel. connectVideo prepares the
 * channel and sends the connect, whose reply goes to RtpChannel::onConnectReply; disconnectVideo
 * undoes both. The session id set by that reply is used for the later disconnect.
 */
#include "xcmplus/rtp_streamer.h"

#include "connection.h"
#include "rtp_channel.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

RtpStreamer::RtpStreamer(const char* url, uint16_t line)
    : XcmClient(url, 0, line), channel_(RtpChannel::create(connection(), this)) {
  connection()->setRtpSink(channel_);
}

// The order matters: the channel was passed to requests as a raw context, so those registrations
// go first, while it still exists. The stream is then ended while the client can still send, and
// only afterwards does the channel forget this streamer.
RtpStreamer::~RtpStreamer() {
  connection()->unregister(nullptr, channel_.get());
  disconnectVideo();
  channel_->detachOwner();
  registerReceiverCallback(nullptr, nullptr);
  channel_->setVideoTimeout(0);
}

uint16_t RtpStreamer::connectVideo(uint32_t timeoutMs, uint32_t coding, uint32_t a, uint32_t b,
                                   uint32_t c, MessageCallback callback, void* context) {
  return connectVideo(timeoutMs, coding, a, b, c, 0, 0, 0, 0, callback, context);
}

uint16_t RtpStreamer::connectVideo(uint32_t timeoutMs, uint32_t coding, uint32_t a, uint32_t b,
                                   uint32_t c, uint8_t flag, uint8_t stream, uint32_t d,
                                   uint32_t e, MessageCallback callback, void* context) {
  bool overTcp = (coding & protocol::CODING_RTP_OVER_TCP) != 0;
  uint16_t port = 0;
  if (!overTcp && !channel_->openUdp(connection()->parsed(), port)) {
    overTcp = true;   // no local route for datagrams: the stream comes inside the connection
  }
  // noResponse is stored as null, so the reply still updates the channel but no caller's callback
  // is run.
  const uint64_t serial =
      channel_->setPendingConnect(callback == &XcmClient::noResponse ? nullptr : callback, context, overTcp);
  XcmOutputStream payload;
  payload.writeU32(coding).writeU32(a).writeU32(b).writeU32(c);
  // A port of 0 goes out when the stream is to come over the connection. The payload is 28 bytes:
  // six 32-bit values, two single bytes and the 16-bit port.
  payload.writeU8(flag).writeU8(stream).writeU32(d).writeU32(e).writeU16(overTcp ? 0 : port);
  return sendRequest(timeoutMs, protocol::CMD_VIDEO_CONNECT, getSessionId(), getLine(), payload,
                     &RtpChannel::onConnectReply, channel_.get(), serial);
}

// Pending connects are given up before connected() is read. In the other order, a reply arriving
// between the two steps could open a stream that nobody ends.
void RtpStreamer::disconnectVideo() {
  channel_->cancelPendingConnects();
  if (channel_->connected()) {
    sendRequest(0, protocol::CMD_VIDEO_DISCONNECT, getSessionId(), getLine(), noPayload, nullptr,
                nullptr);
  }
  channel_->close();
}

bool RtpStreamer::isVideoConnected() const { return channel_->connected(); }

void RtpStreamer::registerReceiverCallback(ReceiverCallback callback, void* context) {
  channel_->setReceiver(callback, context);
}

void RtpStreamer::setVideoTimeout(uint32_t milliseconds) { channel_->setVideoTimeout(milliseconds); }

bool RtpStreamer::transmit(uint8_t payloadType, const void* data, uint32_t length,
                           uint32_t timestamp, bool marker) {
  return channel_->transmit(payloadType, data, length, timestamp, marker);
}

uint64_t RtpStreamer::receivedPackets() const { return channel_->received(); }

}  // namespace xcmplus
