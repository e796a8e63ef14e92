#include "decoder_video_frame_pool_transfer.h"

#include <algorithm>
#include <cstring>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "video/decode/decoded_video_frame.h"
#include "video/decode/video_frame_pool.h"

namespace video {

namespace {

// Rows of rowBytes from the staging texture, cut to what the destination holds.
void copyPlane(const rhi::NativeTexture* from, const rhi::NativeTexture* to, uint32_t bytesPerPixel, uint32_t pixels,
               uint32_t rows) {
  rows = std::min(rows, to->height);
  const uint32_t rowBytes = std::min(pixels, to->width) * bytesPerPixel;
  if (rowBytes == from->rowPitch && rowBytes == to->rowPitch) {
    std::memcpy(to->data, from->data, static_cast<size_t>(rowBytes) * rows);
    return;
  }
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(to->data + static_cast<size_t>(y) * to->rowPitch, from->data + static_cast<size_t>(y) * from->rowPitch,
                rowBytes);
}

}  // namespace

struct DecoderVideoFramePoolTransfer::StagingPair {
  rhi::Texture* luma = nullptr;
  rhi::Texture* chroma = nullptr;
  std::atomic<int> refs{1};
};

DecoderVideoFramePoolTransfer::DecoderVideoFramePoolTransfer(utils::IHeap* heap, rhi::Device* device,
                                                             VideoFramePool* pool)
    : heap_(heap), device_(device), pool_(pool) {}

DecoderVideoFramePoolTransfer::~DecoderVideoFramePoolTransfer() {
  {
    sys::ScopedLock lock(queueMutex_);
    // The frames were handed to the producer already; only the pending copies are dropped.
    if (queueCount_) pool_->withFramesLocked(&DecoderVideoFramePoolTransfer::dropQueuedCopies, this);
    for (uint32_t i = 0; i < queueCount_; ++i)
      if (queue_[i].staging) unref(queue_[i].staging);
    queueCount_ = 0;
  }
  sys::ScopedLock lock(stagingMutex_);
  releaseStaging();
}

void DecoderVideoFramePoolTransfer::unref(StagingPair* pair) {
  if (pair->refs.fetch_sub(1) == 1) {
    if (pair->luma) rhi::destroyTexture(pair->luma);
    if (pair->chroma) rhi::destroyTexture(pair->chroma);
    utils::heapDelete(heap_, pair);
  }
}

void DecoderVideoFramePoolTransfer::releaseStaging() {
  for (StagingPair*& pair : staging_) {
    if (pair) unref(pair);
    pair = nullptr;
  }
  stagingWidth_ = stagingHeight_ = 0;
}

DecoderVideoFramePoolTransfer::StagingPair* DecoderVideoFramePoolTransfer::allocateStagingResource(uint32_t w,
                                                                                                   uint32_t h,
                                                                                                   bool* direct) {
  if (w != stagingWidth_ || h != stagingHeight_) releaseStaging();
  stagingWidth_ = w;
  stagingHeight_ = h;
  // A pair no queued copy reads any more is used again; another is made only when every pair
  // made so far is still read, so the pairs grow with the copies pending, up to NUM_STAGING:
  // more would only hold pictures of a burst that is shown late anyway.
  StagingPair** slot = nullptr;
  for (StagingPair*& pair : staging_) {
    if (pair && pair->refs.load(std::memory_order_acquire) == 1) {
      pair->refs.fetch_add(1);
      return pair;
    }
    if (!pair && !slot) slot = &pair;
  }
  *direct = !slot;
  if (!slot) return nullptr;
  rhi::TextureDesc desc;
  desc.width = w;
  desc.height = h;
  desc.format = rhi::FORMAT_R8_UNORM;
  rhi::TextureDesc chromaDesc = desc;
  chromaDesc.width = w / 2 ? w / 2 : 1;
  chromaDesc.height = h / 2 ? h / 2 : 1;
  chromaDesc.format = rhi::FORMAT_R8G8_UNORM;
  StagingPair* pair = utils::heapNew<StagingPair>(heap_);
  if (!pair) return nullptr;
  pair->luma = rhi::createTexture(device_, desc);
  pair->chroma = rhi::createTexture(device_, chromaDesc);
  if (!pair->luma || !pair->chroma) {
    unref(pair);
    return nullptr;
  }
  *slot = pair;
  pair->refs.fetch_add(1);
  return pair;
}

DecodedVideoFrame* DecoderVideoFramePoolTransfer::transferFrameData(const YUV420PPlanes& planes) {
  // One producer at a time (a decoder made again may feed from another thread): the recording
  // side is not guarded.
  FATAL_ASSERT_MSG(!producing_.exchange(true, std::memory_order_acquire), "one producer");
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false, std::memory_order_release); }
  } done{producing_};
  DecodedVideoFrame* frame = pool_->requestFrame(static_cast<uint16_t>(planes.width), static_cast<uint16_t>(planes.height));
  if (!frame) return nullptr;
  if (!frame->texturePlane || !frame->texturePlaneChroma) {
    pool_->returnFrame(frame);
    return nullptr;
  }
  {
    // Refused before converting: a full queue still reads the staging pairs it references.
    sys::ScopedLock lock(queueMutex_);
    if (queueCount_ == QUEUE_CAPACITY) {
      pool_->returnFrame(frame);
      return nullptr;
    }
  }
  StagingPair* pair;
  bool direct = false;
  {
    sys::ScopedLock lock(stagingMutex_);
    pair = allocateStagingResource(planes.width, planes.height, &direct);
  }
  const rhi::NativeTexture* luma = nullptr;
  const rhi::NativeTexture* chroma = nullptr;
  if (pair) {
    luma = rhi::getNativeTexture(pair->luma);
    chroma = rhi::getNativeTexture(pair->chroma);
  } else if (direct) {
    // The frame is this producer's until it is scheduled, and its textures hold at least the
    // picture: the bytes a copy would bring, written now.
    luma = rhi::getNativeTexture(frame->texturePlane);
    chroma = rhi::getNativeTexture(frame->texturePlaneChroma);
  }
  if (!luma || !chroma || !luma->data || !chroma->data) {
    pool_->returnFrame(frame);
    return nullptr;
  }
  convertYUV420PtoNV12(planes, luma->data, luma->rowPitch, chroma->data, chroma->rowPitch);

  frame->id = frameCounter_++;
  frame->width = static_cast<uint16_t>(planes.width);
  frame->height = static_cast<uint16_t>(planes.height);
  const rhi::TextureDesc texDesc = rhi::getTextureDesc(frame->texturePlane);
  frame->lumaRect[2] = frame->chromaRect[2] = static_cast<float>(planes.width) / static_cast<float>(texDesc.width);
  frame->lumaRect[3] = frame->chromaRect[3] = static_cast<float>(planes.height) / static_cast<float>(texDesc.height);

  sys::ScopedLock lock(queueMutex_);
  if (queueCount_ == QUEUE_CAPACITY) {
    if (pair) unref(pair);
    pool_->returnFrame(frame);
    return nullptr;
  }
  queue_[queueCount_++] = {frame, frame->texturePlane, frame->texturePlaneChroma, pair, planes.width, planes.height,
                           planes.U && planes.V};
  pool_->withFramesLocked([](void* f) { ++static_cast<DecodedVideoFrame*>(f)->pendingCopies; }, frame);
  return frame;
}

void DecoderVideoFramePoolTransfer::transferFrame(const YUV420PPlanes& planes,
                                                  const TransferFrameDescription& description, uint32_t mode) {
  DecodedVideoFrame* frame = transferFrameData(planes);
  if (!frame) return;
  frame->flags = 0;
  if (description.aspectX == 0 || description.aspectY == 0) {
    frame->aspectX = frame->aspectY = 1;
  } else {
    frame->aspectX = description.aspectX;
    frame->aspectY = description.aspectY;
  }
  frame->width = static_cast<uint16_t>(description.width);
  frame->height = static_cast<uint16_t>(description.height);
  frame->time90k = description.time90k;
  frame->streamTimestamp = description.streamTimestamp;
  if (description.flags & TransferFrameDescription::Flag_Discontinuity) frame->flags |= DecodedVideoFrame::Flag_Discontinuity;
  std::memcpy(static_cast<void*>(&frame->metadata), &description.metadata, sizeof(VideoFrameInfo));
  pool_->scheduleFrame(frame, mode);
}

void DecoderVideoFramePoolTransfer::applyQueuedCopies(void* self) {
  auto* t = static_cast<DecoderVideoFramePoolTransfer*>(self);
  for (uint32_t i = 0; i < t->queueCount_; ++i) {
    const QueuedCopy& c = t->queue_[i];
    --c.frame->pendingCopies;
    if (!c.staging) continue;  // converted into the frame already
    // A frame given back since (evicted, reset) no longer holds these textures: nothing to fill.
    if (c.frame->texturePlane != c.luma || c.frame->texturePlaneChroma != c.chroma) continue;
    copyPlane(rhi::getNativeTexture(c.staging->luma), rhi::getNativeTexture(c.luma), 1, c.width, c.height);
    if (c.hasChroma)
      copyPlane(rhi::getNativeTexture(c.staging->chroma), rhi::getNativeTexture(c.chroma), 2, c.width / 2,
                c.height / 2);
  }
}

void DecoderVideoFramePoolTransfer::dropQueuedCopies(void* self) {
  auto* t = static_cast<DecoderVideoFramePoolTransfer*>(self);
  for (uint32_t i = 0; i < t->queueCount_; ++i) --t->queue_[i].frame->pendingCopies;
}

void DecoderVideoFramePoolTransfer::update() {
  sys::ScopedLock lock(queueMutex_);
  if (queueCount_ == 0) return;
  pool_->withFramesLocked(&DecoderVideoFramePoolTransfer::applyQueuedCopies, this);
  for (uint32_t i = 0; i < queueCount_; ++i)
    if (queue_[i].staging) unref(queue_[i].staging);
  queueCount_ = 0;
}

uint32_t DecoderVideoFramePoolTransfer::queuedCopies() {
  sys::ScopedLock lock(queueMutex_);
  return queueCount_;
}

DecoderFrameTransfer* createDecoderFrameTransfer(utils::IHeap* heap, rhi::Device* device, VideoFramePool* pool) {
  return utils::heapNew<DecoderVideoFramePoolTransfer>(heap, heap, device, pool);
}

void destroyDecoderFrameTransfer(DecoderFrameTransfer* transfer) {
  if (!transfer) return;
  auto* t = static_cast<DecoderVideoFramePoolTransfer*>(transfer);
  utils::IHeap* heap = t->heap();
  utils::heapDelete(heap, t);
}

}  // namespace video
