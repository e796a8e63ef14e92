/*
 * Keeps encoded frames for reuse, so that their buffers need not be allocated again for each
 * access unit. acquire takes a spare frame or makes one, release puts it back, and reserve makes
 * spares ahead of time. One mutex guards the free list and the counters.
 */
#include "video/deencap/encoded_frame_memory_pool.h"

#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "video/deencap/dynamic_encoded_frame.h"

namespace video {

EncodedFrameMemoryPool::EncodedFrameMemoryPool(utils::IHeap* heap)
    : heap_(heap), mutex_("RTPDeencapsultorMemoryPoolMutex") {}

EncodedFrameMemoryPool::~EncodedFrameMemoryPool() {
  sys::ScopedLock lock(mutex_);
  while (freeList_.isLinked()) {
    utils::intrusive_list_node* node = freeList_.next;
    // The link is part of the frame, so it must leave the list before the frame is deleted.
    utils::intrusive_list_node::unlink(node);
    auto* frame = static_cast<DynamicEncodedFrame*>(static_cast<deencap::EncodedFrameLink*>(node)->frame);
    utils::heapDelete(heap_, frame);
  }
  FATAL_ASSERT(numActiveFrames_ == 0);
}

DynamicEncodedFrame* EncodedFrameMemoryPool::acquire() {
  sys::ScopedLock lock(mutex_);
  ++numActiveFrames_;
  if (freeList_.isLinked()) {
    // release inserts before the list head, so taking from prev reuses the frame returned last.
    utils::intrusive_list_node* node = freeList_.prev;
    utils::intrusive_list_node::unlink(node);
    return static_cast<DynamicEncodedFrame*>(static_cast<deencap::EncodedFrameLink*>(node)->frame);
  }
  DynamicEncodedFrame* frame = makeFrame();
  // Running out of memory is fatal here, while reserve reports it to its caller.
  FATAL_ASSERT_MSG(frame, "out of memory for a frame");
  return frame;
}

bool EncodedFrameMemoryPool::reserve(uint32_t count) {
  sys::ScopedLock lock(mutex_);
  // Spares already present count: reserve(4) with three free frames makes one.
  for (size_t spare = utils::intrusive_list_node::count(&freeList_); spare < count; ++spare) {
    DynamicEncodedFrame* frame = makeFrame();
    if (!frame) return false;
    frame->data()[0] = 0;
    utils::intrusive_list_node::insertBefore(&frame->link, &freeList_);
  }
  return true;
}

// Runs with the mutex held by acquire or reserve, as it changes framesCreated_ without locking.
DynamicEncodedFrame* EncodedFrameMemoryPool::makeFrame() {
  auto* buffer = static_cast<uint8_t*>(heap_->allocate(INITIAL_BUFFER_SIZE, 64));
  if (!buffer) return nullptr;
  DynamicEncodedFrame* frame = utils::heapNew<DynamicEncodedFrame>(heap_, heap_, buffer, INITIAL_BUFFER_SIZE);
  if (!frame) {
    heap_->deallocate(buffer);
    return nullptr;
  }
  ++framesCreated_;
  return frame;
}

void EncodedFrameMemoryPool::release(DynamicEncodedFrame* frame) {
  sys::ScopedLock lock(mutex_);
  // A frame that is still linked is already in the free list, so this catches a double release.
  FATAL_ASSERT(!frame->link.isLinked());
  utils::intrusive_list_node::insertBefore(&frame->link, &freeList_);
  FATAL_ASSERT(numActiveFrames_ > 0);
  --numActiveFrames_;
}

uint32_t EncodedFrameMemoryPool::framesCreated() const {
  sys::ScopedLock lock(mutex_);
  return framesCreated_;
}

uint32_t EncodedFrameMemoryPool::framesInUse() const {
  sys::ScopedLock lock(mutex_);
  return numActiveFrames_;
}

uint32_t EncodedFrameMemoryPool::framesFree() const {
  sys::ScopedLock lock(mutex_);
  return static_cast<uint32_t>(utils::intrusive_list_node::count(&freeList_));
}

}  // namespace video
