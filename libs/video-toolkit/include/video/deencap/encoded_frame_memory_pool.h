#pragma once

#include <cstdint>

#include "foundation/platform/mutex.h"
#include "foundation/utils/intrusive_list.h"

namespace utils {
class IHeap;
}

namespace video {

class DynamicEncodedFrame;

// Recycled access-unit frames with 2 MiB buffers, handed out last-released first. Any thread:
// the free list and counts are guarded by mutex_, so several de-encapsulators may share one
// pool. Frames go back to the heap only when the pool is destroyed, after every frame returned.
class EncodedFrameMemoryPool {
 public:
  static constexpr uint64_t INITIAL_BUFFER_SIZE = 0x200000;

  explicit EncodedFrameMemoryPool(utils::IHeap* heap);
  ~EncodedFrameMemoryPool();
  EncodedFrameMemoryPool(const EncodedFrameMemoryPool&) = delete;
  EncodedFrameMemoryPool& operator=(const EncodedFrameMemoryPool&) = delete;

  // Makes frames until `count` are free, their buffers' first pages written, so that the thread
  // that sets a stream up grows the heap for its first units rather than the one receiving them.
  // False when memory ran out first.
  bool reserve(uint32_t count);
  DynamicEncodedFrame* acquire();
  void release(DynamicEncodedFrame* frame);

  uint32_t framesCreated() const;
  uint32_t framesInUse() const;
  uint32_t framesFree() const;

 private:
  DynamicEncodedFrame* makeFrame();

  utils::IHeap* heap_;
  mutable sys::Mutex mutex_;
  utils::intrusive_list_node freeList_;  // guarded by mutex_
  uint32_t framesCreated_ = 0;           // guarded by mutex_
  uint32_t numActiveFrames_ = 0;         // guarded by mutex_
};

}  // namespace video
