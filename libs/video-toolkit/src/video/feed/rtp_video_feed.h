#pragma once

#include <atomic>
#include <cstdint>

#include "base_xcm_video_feed_controller.h"
#include "video/session/video_manager_services.h"

namespace video {

class Decoder;
class DecoderFrameTransfer;
class RtpVcaFrameHandler;

// Hands the RTP packets a session receives to the decoder (payload types 26, 35, 102) and to the
// analytics frame handler (98). The receive path and the decoder's status run on library
// threads and reach the session only through posted status events. Made by the session.
class RtpVideoFeed final : public BaseXcmVideoFeedController {
 public:
  static constexpr uint32_t CMD_KEY_FRAME = 0x06050831;

  RtpVideoFeed(const VideoManagerServices& services, VideoFrameScheduler* scheduler, IXcmClient* client);
  ~RtpVideoFeed() override;

  void onSessionStarted(const StreamSetting& setting, IVideoSession* session) override;
  void onSessionStopped() override;
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) override;
  bool acceptsMode(uint16_t mode) const override { return mode != StreamMode::Mode_Jpeg; }
  void update(utils::IHeap* heap, uint64_t now) override;
  void setSpeed(int32_t speed) override;
  IVcaFrameHandler* getVcaFrameHandler() override;
  bool getStatistics(FeedStatistics* out) override;
  void setDecoderFlag(uint8_t flag) override;

  // Library thread: one packet, or null when the stream has gone quiet (the RTP client's video
  // time-out, which the session sets while live).
  void receive(const uint8_t* packet, uint32_t length);
  bool hasDecoder() const { return decoder_ != nullptr; }

 private:
  static void onPacket(void* context, const uint8_t* packet, uint32_t length);
  static void onVideoLost(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  void stopListening();
  static void onDecoderStatus(uint32_t code, void* context);
  void post(uint32_t kind);

  DecoderFrameTransfer* transfer_ = nullptr;
  RtpVcaFrameHandler* vca_ = nullptr;   // null when the heap had no room: analytics packets are dropped
  Decoder* decoder_ = nullptr;
  Device* serving_ = nullptr;
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint64_t> packets_{0};
  std::atomic<uint64_t> gapSumMs_{0};
  std::atomic<uint64_t> lastPacketMs_{0};
  std::atomic<uint8_t> videoSeen_{1};
  uint32_t clockBase_ = 0;      // receive thread only
  bool clockBaseSet_ = false;   // receive thread only
};

}  // namespace video
