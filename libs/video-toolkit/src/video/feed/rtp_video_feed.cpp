/*
 * Connects a session's packet callback to a decoder and an analytics handler, and turns what the
 * decoder reports into status events. The constructor builds the transfer, the handler and the
 * decoder; onSessionStarted clears the counters and then opens the packet and message callbacks,
 * which stopListening closes again before anything behind them is torn down. Each packet passes
 * through receive, which routes it by payload type, watches the RTP timestamps for jumps and
 * updates the statistics. Decoder, handler and transfer may each be null, so calls on them are
 * checked first.
 */
#include "rtp_video_feed.h"

#include "foundation/platform/counter.h"
#include "rtp_payload_kind.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"
#include "video/device/device.h"
#include "video/session/stream_setting.h"
#include "video/session/video_session.h"
#include "video/session/xcm_client_adapter.h"
#include "video/vca/rtp_vca_frame_handler.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace video {

namespace {

constexpr uint32_t CLOCK_GAP_LOW = 1000;      // a marker gap outside 1000 to 90000 ticks resets the clock
constexpr uint32_t CLOCK_GAP_SPAN = 89001;
constexpr uint32_t CAPABILITY_OWN_DECODER = 4;

uint64_t nowMs() { return sys::performanceCounter() * 1000 / sys::performanceFrequency(); }

uint32_t readBE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

RtpVideoFeed::RtpVideoFeed(const VideoManagerServices& services, VideoFrameScheduler* scheduler, IXcmClient* client)
    : BaseXcmVideoFeedController(services.heap, scheduler, client) {
  transfer_ = createDecoderFrameTransfer(services.heap, services.device, scheduler);
  vca_ = RtpVcaFrameHandler::create(services.heap);
  // The decoder is built on the transfer, so without a transfer or a decoder manager it stays null
  // and video packets are only counted.
  if (transfer_ && services.decoderManager) {
    decoder_ = DecoderPLXMMX::init(services.decoderManager, transfer_, scheduler,
                                   &RtpVideoFeed::onDecoderStatus, this);
  }
}

RtpVideoFeed::~RtpVideoFeed() {
  // Packets must stop before the decoder goes, and the decoder must go before the transfer it was
  // given.
  stopListening();
  if (decoder_) destroyDecoder(decoder_);
  RtpVcaFrameHandler::destroy(vca_);
  if (transfer_) destroyDecoderFrameTransfer(transfer_);
}

void RtpVideoFeed::onSessionStarted(const StreamSetting& setting, IVideoSession* session) {
  BaseXcmVideoFeedController::onSessionStarted(setting, session);
  serving_ = servingDevice(setting.camera);
  videoSeen_ = 1;
  bytes_ = 0;
  packets_ = 0;
  gapSumMs_ = 0;
  lastPacketMs_ = 0;
  if (vca_) vca_->onSessionStarted(setting, session);
  // Installed only after the counters are reset, since packets may arrive on another thread from
  // here on.
  client_->setReceiverCallback(&RtpVideoFeed::onPacket, this);
  static const uint32_t ids[] = {xcmplus::protocol::MSG_VIDEO_LOST};
  client_->subscribeMessages(&RtpVideoFeed::onVideoLost, this, ids, 1);
}

void RtpVideoFeed::onSessionStopped() {
  stopListening();
  if (vca_) vca_->onSessionStopped();
  BaseXcmVideoFeedController::onSessionStopped();
}

void RtpVideoFeed::onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) {
  BaseXcmVideoFeedController::onSessionStateChanged(info, connection);
  // Live pictures are decoded without delay, replay and export ones for throughput.
  if (decoder_ && info.state != 2) decoder_->setLive(info.state == 0);
  if (vca_) vca_->onSessionStateChanged(info, connection);
}

IVcaFrameHandler* RtpVideoFeed::getVcaFrameHandler() { return vca_; }

void RtpVideoFeed::update(utils::IHeap*, uint64_t) {
  if (decoder_) decoder_->update();
  if (transfer_) transfer_->update();
}

void RtpVideoFeed::setSpeed(int32_t speed) {
  // Leaving speed 0 makes the old clock reference useless, so it is dropped; the old speed has to
  // be read before the base call below.
  if (speed_.load() == 0 && speed != 0 && decoder_) decoder_->resetClockReference();
  BaseXcmVideoFeedController::setSpeed(speed);
}

bool RtpVideoFeed::getStatistics(FeedStatistics* out) {
  *out = FeedStatistics{0, bytes_.load(), packets_.load(), gapSumMs_.load(), lastPacketMs_.load()};
  return true;
}

void RtpVideoFeed::setDecoderFlag(uint8_t flag) {
  if (decoder_) decoder_->setFlag(flag);
}

void RtpVideoFeed::post(uint32_t kind) {
  if (IVideoSession* session = session_) session->postTask(VideoStatusEvent::make(kind));
}

// Both wait for a packet or message being delivered.
void RtpVideoFeed::stopListening() {
  client_->setReceiverCallback(nullptr, nullptr);
  client_->unsubscribeMessages(this);
  client_->unregisterCallback(&RtpVideoFeed::onVideoLost, this);
}

void RtpVideoFeed::onPacket(void* context, const uint8_t* packet, uint32_t length) {
  static_cast<RtpVideoFeed*>(context)->receive(packet, length);
}

void RtpVideoFeed::onVideoLost(void* context, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {
  static_cast<RtpVideoFeed*>(context)->receive(nullptr, 0);
}

void RtpVideoFeed::receive(const uint8_t* packet, uint32_t length) {
  if (!packet) {
    // Silence counts as a failed connection only in state 0; in other states it is ignored.
    if (state_.load() == 0) post(VideoStatusEvent::Kind_ConnectFailed);
    return;
  }
  // 12 bytes is the fixed RTP header; anything shorter is dropped before it reaches the
  // statistics.
  if (length < 12) return;
  const uint8_t payloadType = packet[1] & 0x7f;
  if (payloadType == 26 || payloadType == 35 || payloadType == 102) {
    const uint64_t serverTime = state_.load() == 1 ? client_->getServerTime() : 0;
    if (decoder_) decoder_->decodeFromRTP(packet, length, serverTime);
    videoSeen_ = 1;
    if (directFlag_.load() & 1) {
      const uint32_t timestamp = readBE32(packet + 4);
      if (!clockBaseSet_) {
        clockBase_ = timestamp;
        clockBaseSet_ = true;
      } else if (packet[1] & 0x80) {
        // Unsigned arithmetic folds both limits into one comparison: a gap of 3600 gives 2600 and
        // passes, 90001 gives 89001 and resets, and 500 wraps to a huge number and resets too.
        const uint32_t distance = timestamp - clockBase_ - CLOCK_GAP_LOW;
        clockBase_ = timestamp;
        if ((speed_.load() == 0 || distance >= CLOCK_GAP_SPAN) && decoder_) decoder_->resetClockReference();
      }
    }
  } else if (payloadType == 98) {
    if (vca_) vca_->onRtpPacket(packet, length);
  } else if (rtpPayloadKind(payloadType) != RPK_Other) {
    // The exchange lets one event out for a run of non-video packets; the next video packet arms
    // it again.
    if (videoSeen_.exchange(0)) post(VideoStatusEvent::Kind_OtherVideoType);
  }
  const uint64_t now = nowMs();
  const uint64_t last = lastPacketMs_.exchange(now);
  // Zero means no packet came before, so the first one adds no gap.
  if (last) gapSumMs_ += now - last;
  bytes_ += length;
  ++packets_;
}

void RtpVideoFeed::onDecoderStatus(uint32_t code, void* context) {
  auto* self = static_cast<RtpVideoFeed*>(context);
  switch (code) {
    case 0:
      self->post(VideoStatusEvent::Kind_DecoderStopped);
      break;
    case 1:
      // The fallback event is held back when the serving device has this capability; an unknown
      // device counts as lacking it.
      if (!self->serving_ || !self->serving_->hasCapabilities(CAPABILITY_OWN_DECODER)) {
        self->post(VideoStatusEvent::Kind_DecoderFallback);
      }
      break;
    case Decoder::Status_KeyFrameRequested:
      self->client_->sendSessionRequest(0, CMD_KEY_FRAME, xcmplus::XcmOutputStream(), nullptr, nullptr, 0);
      break;
    case Decoder::Status_Starving:
      self->post(VideoStatusEvent::Kind_Starving);
      break;
    case Decoder::Status_Flowing:
      self->post(VideoStatusEvent::Kind_Flowing);
      break;
    default:
      break;
  }
}

}  // namespace video
