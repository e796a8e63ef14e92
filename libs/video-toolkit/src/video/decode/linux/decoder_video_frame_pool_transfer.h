#pragma once

#include <atomic>

#include "foundation/platform/mutex.h"
#include "video/decode/decoder_frame_transfer.h"

namespace video {

// Converts processor-memory 4:2:0 pictures into pool frames on the single producer thread,
// straight into the frame's textures: the frame is the producer's until it is scheduled and no
// one reads it before, so a frame handed out holds its whole picture. The main thread's update
// only counts the ticks: at most 8 pictures between two updates, a ninth is refused. Made by
// createDecoderFrameTransfer; owned by its feed and destroyed before its pool.
class DecoderVideoFramePoolTransfer final : public DecoderFrameTransfer {
 public:
  static constexpr uint32_t QUEUE_CAPACITY = 8;

  DecoderVideoFramePoolTransfer(utils::IHeap* heap, VideoFramePool* pool);

  DecodedVideoFrame* transferFrameData(const YUV420PPlanes& planes) override;
  void transferFrame(const YUV420PPlanes& planes, const TransferFrameDescription& description,
                     uint32_t mode) override;
  void update() override;

  utils::IHeap* heap() const { return heap_; }

 private:
  utils::IHeap* heap_;
  VideoFramePool* pool_;
  sys::Mutex queueMutex_{"DecoderVideoFramePoolTransfer: transfer queue"};
  uint32_t queueCount_ = 0;  // pictures handed out since the last update
  uint64_t frameCounter_ = 0;
  std::atomic<bool> producing_{false};  // a producer is inside transferFrameData
};

}  // namespace video
