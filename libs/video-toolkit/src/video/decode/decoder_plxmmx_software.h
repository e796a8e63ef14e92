#pragma once

#include <atomic>
#include <memory>

#include "foundation/platform/mutex.h"
#include "linux/mmx/mmx.h"
#include "video/decode/decoded_video_frame.h"
#include "video/decode/decoder.h"

namespace video {

// The decoder's back-end over the media layer: packets in on the receive thread, decoded
// pictures through the feed's transfer into pool frames on the media layer's decode thread.
// Owned by DecoderPLXMMX, which calls it under its back-end lock. Every picture is in processor
// memory here, so each goes through the transfer: no decoder-owned frames exist.
class DecoderPLXMMX_Software {
 public:
  DecoderPLXMMX_Software(utils::IHeap* heap, rhi::Device* device, DecoderFrameTransfer* transfer,
                         VideoFramePool* pool, Decoder::StatusCallback callback, void* context);
  ~DecoderPLXMMX_Software();

  void pushRtpPacket(const uint8_t* packet, uint32_t length);
  void deliverPendingFrame();
  void resetClock();
  void setLive(bool live);

  static int32_t liveInstances();

 private:
  class EncoderControl;
  void transferFrame(const plxbase::Time& time, const plxmm::VideoFrame& picture, const plxmm::EncodedFrameInfo& info);
  void checkClockBase(const plxbase::Time& now, uint64_t counterNow);

  utils::IHeap* heap_;
  rhi::Device* device_;
  Decoder::StatusCallback callback_;
  void* context_;
  DecoderFrameTransfer* transfer_;
  VideoFramePool* pool_;
  std::atomic<uint64_t> lastPacketTime_{0};
  uint64_t lastFrameTime_ = 0;
  uint32_t starving_ = 0;
  uint64_t clockBaseCounter_;
  plxbase::Time clockBaseTime_;
  std::shared_ptr<plxmm::IEncoderControl> encoderControl_;
  std::shared_ptr<mmx::RtpSource> rtpSource_;
  std::shared_ptr<mmx::DecodedFramesForwarder> forwarder_;
  std::shared_ptr<mmx::Stream> stream_;
  std::atomic<uint8_t> keyFrameRequested_{0};
  std::atomic<bool> live_{true};
};

}  // namespace video
