#pragma once

#include <atomic>
#include <memory>

#include "foundation/platform/mutex.h"
#include "linux/mmx/mmx.h"
#include "video/decode/decoded_video_frame.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"

namespace video {

// The decoder's back-end over the media layer: packets in on the receive thread, decoded
// pictures out on the media layer's decode thread. A live picture in the decoder's own memory is
// held and shown in place, in a frame of the back-end's own whose three textures wrap its planes.
// The rest are copied through the feed's transfer into pool frames: pictures in the layer's
// scratch memory (converted or woven), replay's, which queue up ahead of their time, and live
// ones while every frame of the back-end's own is out. Owned by DecoderPLXMMX, which calls it
// under its back-end lock.
class DecoderPLXMMX_Software {
 public:
  // Live pictures held at once: the one on screen and those due next. Each keeps a libavcodec
  // picture alive, and libavcodec's buffer pool keeps the most it ever needed at once, so a burst
  // (pictures decoded faster than the display takes them, as after a stall) is copied instead.
  // The newest pictures are mostly still the decoder's references: holding them costs nothing.
  static constexpr uint32_t NUM_FRAMES = 8;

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
  // One of the back-end's frames over the held picture, or null when none is free.
  DecodedVideoFrame* holdPicture(const plxmm::VideoFrame& picture, const YUV420PPlanes& planes);
  void releaseHeld(DecodedVideoFrame* frame);
  static void releaseHeldFrame(void* context, DecodedVideoFrame* frame);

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

  // Frames over held pictures: an index is free, or its frame is with the pool and its hold keeps
  // the picture (held_ set). The free list is shared by the decode thread and whoever returns a
  // frame. The holds are made with the back-end (null without memory: that frame is never used).
  DecodedVideoFrame frames_[NUM_FRAMES];
  mmx::PictureHold* holds_[NUM_FRAMES] = {};
  bool held_[NUM_FRAMES] = {};
  sys::Mutex freeMutex_{"DecoderFrames"};
  uint32_t freeFrames_[NUM_FRAMES];
  uint32_t freeCount_ = 0;  // guarded by freeMutex_
};

}  // namespace video
