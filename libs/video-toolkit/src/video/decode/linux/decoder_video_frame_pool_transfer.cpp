/*
 * Copies decoded planar pictures into pool frames as NV12 and limits how many go out between two
 * updates. transferFrameData reserves, converts and counts a frame but leaves scheduling to its
 * caller; transferFrame adds the description and schedules it too. The count is shared with the
 * thread that calls update and guarded by a mutex, which is not held during the conversion.
 */
#include "decoder_video_frame_pool_transfer.h"

#include <cstdint>
#include <cstring>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "video/decode/decoded_video_frame.h"
#include "video/decode/video_frame_pool.h"

namespace video {

DecoderVideoFramePoolTransfer::DecoderVideoFramePoolTransfer(utils::IHeap* heap, VideoFramePool* pool)
    : heap_(heap), pool_(pool) {}

DecodedVideoFrame* DecoderVideoFramePoolTransfer::transferFrameData(const YUV420PPlanes& planes) {
  // One producer at a time (a decoder made again may feed from another thread): the frame
  // counter is not guarded.
  FATAL_ASSERT_MSG(!producing_.exchange(true, std::memory_order_acquire), "one producer");
  // Clears the flag on every way out, including the early null returns.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false, std::memory_order_release); }
  } done{producing_};
  {
    sys::ScopedLock lock(queueMutex_);
    // Checked before a frame is requested, so a refusal has nothing to give back. With one
    // producer, the count can only fall between here and the increment at the end.
    if (queueCount_ == QUEUE_CAPACITY) return nullptr;
  }
  // A frame's size is 16 bits a side: a larger picture would be written past textures of its
  // size cut to that.
  if (planes.width > UINT16_MAX || planes.height > UINT16_MAX) return nullptr;
  DecodedVideoFrame* frame = pool_->requestFrame(static_cast<uint16_t>(planes.width), static_cast<uint16_t>(planes.height));
  if (!frame) return nullptr;
  const rhi::NativeTexture* luma = rhi::getNativeTexture(frame->texturePlane);
  const rhi::NativeTexture* chroma = rhi::getNativeTexture(frame->texturePlaneChroma);
  if (!luma || !chroma || !luma->data || !chroma->data) {
    // The frame is not scheduled, so it has to be returned by hand or the pool would be one short.
    pool_->returnFrame(frame);
    return nullptr;
  }
  // The frame's textures hold at least the picture (the pool asked for its size).
  convertYUV420PtoNV12(planes, luma->data, luma->rowPitch, chroma->data, chroma->rowPitch);

  frame->id = frameCounter_++;
  frame->width = static_cast<uint16_t>(planes.width);
  frame->height = static_cast<uint16_t>(planes.height);
  // The texture may be larger than the picture, so the visible part is a fraction: 1920 in a 2048
  // wide texture gives 0.9375. Chroma is halved on both sides of the division and shares the
  // ratio.
  frame->lumaRect[2] = frame->chromaRect[2] = static_cast<float>(planes.width) / static_cast<float>(luma->width);
  frame->lumaRect[3] = frame->chromaRect[3] = static_cast<float>(planes.height) / static_cast<float>(luma->height);
  sys::ScopedLock lock(queueMutex_);
  // Counted only on success; failed attempts use up none of the eight places.
  ++queueCount_;
  return frame;
}

void DecoderVideoFramePoolTransfer::transferFrame(const YUV420PPlanes& planes,
                                                  const TransferFrameDescription& description, uint32_t mode) {
  DecodedVideoFrame* frame = transferFrameData(planes);
  // A refused picture is dropped here without notice to the caller.
  if (!frame) return;
  frame->flags = 0;
  // Either side being zero makes the ratio meaningless, so both fall back to 1:1.
  if (description.aspectX == 0 || description.aspectY == 0) {
    frame->aspectX = frame->aspectY = 1;
  } else {
    frame->aspectX = description.aspectX;
    frame->aspectY = description.aspectY;
  }
  // The described size replaces the plane size that transferFrameData stored.
  frame->width = static_cast<uint16_t>(description.width);
  frame->height = static_cast<uint16_t>(description.height);
  frame->time90k = description.time90k;
  frame->streamTimestamp = description.streamTimestamp;
  if (description.flags & TransferFrameDescription::Flag_Discontinuity) frame->flags |= DecodedVideoFrame::Flag_Discontinuity;
  // A byte copy of the whole structure: it must stay free of members that own memory.
  std::memcpy(static_cast<void*>(&frame->metadata), &description.metadata, sizeof(VideoFrameInfo));
  pool_->scheduleFrame(frame, mode);
}

void DecoderVideoFramePoolTransfer::update() {
  sys::ScopedLock lock(queueMutex_);
  queueCount_ = 0;
}

DecoderFrameTransfer* createDecoderFrameTransfer(utils::IHeap* heap, rhi::Device*, VideoFramePool* pool) {
  return utils::heapNew<DecoderVideoFramePoolTransfer>(heap, heap, pool);
}

void destroyDecoderFrameTransfer(DecoderFrameTransfer* transfer) {
  if (!transfer) return;
  auto* t = static_cast<DecoderVideoFramePoolTransfer*>(transfer);
  // Read out first, because the heap pointer lives in the object being deleted.
  utils::IHeap* heap = t->heap();
  utils::heapDelete(heap, t);
}

}  // namespace video
