#pragma once

#include <cstdint>

#include "video/deencap/encoded_frame.h"

namespace video {

class EncodedFrameMemoryPool;

// Takes empty frames from a pool for the de-encapsulators of one RTP de-encapsulator and counts
// those out. Same thread as its owner, the RTP de-encapsulator, in which it is embedded.
class EncodedFrameFactory final : public deencap::IEncodedFrameFactory {
 public:
  explicit EncodedFrameFactory(EncodedFrameMemoryPool* pool) : pool_(pool) {}
  ~EncodedFrameFactory() override;

  deencap::AppendableEncodedFrame* allocate() override;
  void release(deencap::AppendableEncodedFrame* frame) override;

  uint32_t activeFrames() const { return numActiveFrames_; }

 private:
  EncodedFrameMemoryPool* pool_;
  uint32_t numActiveFrames_ = 0;
};

}  // namespace video
