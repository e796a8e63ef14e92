#pragma once

#include <cstdint>

#include "video/deencap/encoded_frame.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/video_frame_info.h"

namespace utils {
class IHeap;
}

namespace video {

// A pooled frame with a heap buffer that grows on demand, its parsed frame information and the
// description handed to the consumer. Owned by its EncodedFrameMemoryPool.
class DynamicEncodedFrame final : public deencap::AppendableEncodedFrame {
 public:
  // An access unit larger than this is refused, so that a stream without marker bits cannot
  // take all memory.
  static constexpr uint64_t MAX_SIZE = 16ull << 20;

  DynamicEncodedFrame(utils::IHeap* heap, uint8_t* buffer, uint64_t capacity);
  ~DynamicEncodedFrame() override;

  bool append(const uint8_t* bytes, uint64_t count) override;
  bool writeAt(uint64_t offset, const uint8_t* bytes, uint64_t count) override;
  uint8_t* data() override { return buffer_; }

  uint64_t capacity() const { return capacity_; }

  VideoFrameInfo frameInfo;
  EncodedFrameDescription description;

 private:
  bool reserve(uint64_t needed);

  utils::IHeap* bufferHeap_;
  uint8_t* buffer_;
  uint64_t capacity_;
};

}  // namespace video
