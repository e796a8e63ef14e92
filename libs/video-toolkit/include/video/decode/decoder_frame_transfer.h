#pragma once

#include <cstdint>

#include "video/video_frame_info.h"

namespace utils {
class IHeap;
}
namespace rhi {
struct Device;
}

namespace video {

struct DecodedVideoFrame;
class VideoFramePool;

// Planar 4:2:0 picture in processor memory, owned by the caller for the call.
struct YUV420PPlanes {
  const uint8_t* Y;
  const uint8_t* U;  // U and V may be null: no chroma is written
  const uint8_t* V;
  uint32_t strideY, strideU, strideV;
  uint32_t width, height;
};

struct TransferFrameDescription {
  static constexpr uint32_t Flag_Discontinuity = 1;
  uint32_t width, height;
  uint32_t aspectY, aspectX;
  uint32_t flags;
  uint64_t time90k;
  uint32_t streamTimestamp;
  VideoFrameInfo metadata;
};

// Carries processor-memory pictures into pool frames on the producer thread: a frame handed out
// holds its picture. The main thread's update bounds how many pictures the producer hands out
// between two of its ticks. Destroyed before the pool it fills.
class DecoderFrameTransfer {
 public:
  virtual ~DecoderFrameTransfer() = default;
  // A pool frame holding the picture, or null when none could be had.
  virtual DecodedVideoFrame* transferFrameData(const YUV420PPlanes& planes) = 0;
  virtual void transferFrame(const YUV420PPlanes& planes, const TransferFrameDescription& description,
                             uint32_t mode) = 0;
  // Main thread, once per frame before the scheduler advances.
  virtual void update() = 0;
};

DecoderFrameTransfer* createDecoderFrameTransfer(utils::IHeap* heap, rhi::Device* device, VideoFramePool* pool);
void destroyDecoderFrameTransfer(DecoderFrameTransfer* transfer);

// Luma rows copied; chroma interleaved U, V with 128 added (mod 256) for the signed chroma texture.
void convertYUV420PtoNV12(const YUV420PPlanes& planes, uint8_t* luma, uint32_t lumaPitch, uint8_t* chroma,
                          uint32_t chromaPitch);

}  // namespace video
