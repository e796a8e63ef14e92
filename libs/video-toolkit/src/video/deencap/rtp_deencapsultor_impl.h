#pragma once

#include <cstdint>

#include "video/deencap/deencapsulator_h264.h"
#include "video/deencap/deencapsulator_h265.h"
#include "video/deencap/encoded_frame_factory.h"
#include "video/deencap/rtp_deencapsultor.h"
#include "video/video_frame_info.h"

namespace video {

class DynamicEncodedFrame;

// The RTP de-encapsulator: routes packets to the H.264 or H.265 de-encapsulator by payload type
// and prepares their finished frames for the consumer. One thread at a time (see the interface);
// allocated from heap_, which also holds the pool it makes.
class RTPDeencapsultorImpl final : public RTPDeencapsultor {
 public:
  RTPDeencapsultorImpl(utils::IHeap* heap, uint32_t format, EncodedFrameMemoryPool* pool,
                       bool ownsPool);
  ~RTPDeencapsultorImpl() override;

  bool pushRtpPacket(const uint8_t* packet, uint64_t length, bool* gap) override;
  EncodedFrameDescription* getNextFrame(bool* error, uint32_t typeMask) override;
  void getStreamDescription(EncodedFrameDescription* out) override;
  void releaseFrame(EncodedFrameDescription* description) override;
  uint32_t getQueuedFrameCount() override;
  void flushFrames(bool drop) override;
  void setFrameCallback(FrameCallback callback, void* context) override;
  void markDiscontinuity() override;
  void reset() override;

  utils::IHeap* heap() const { return heap_; }

 private:
  static bool filterFrame(void* context, deencap::EncodedFrame* frame);
  // Codec, flags, size and picture fields: what a frame callback may rely on.
  void describeFrame(DynamicEncodedFrame* frame);
  void prepareFrameDescription(DynamicEncodedFrame* frame);
  void buildExtraData(EncodedFrameDescription& description);

  utils::IHeap* heap_;
  EncodedFrameMemoryPool* pool_;
  bool ownsPool_;
  EncodedFrameFactory factory_;
  deencap::DeencapsulatorH264 h264_;
  deencap::DeencapsulatorH265 h265_;
  deencap::DeencapsulatorBase* active_ = nullptr;
  uint32_t format_;
  uint32_t externalRefFrameCount_ = 0;
  FrameCallback frameCallback_ = nullptr;
  void* frameCallbackContext_ = nullptr;
  VideoFrameInfo trackedFrameInfo_;
};

}  // namespace video
