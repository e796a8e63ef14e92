#pragma once

#include <atomic>

#include "foundation/platform/mutex.h"
#include "video/decode/decoder_frame_transfer.h"

namespace rhi {
struct Texture;
}

namespace video {

// Copies processor-memory 4:2:0 pictures into pool frames: conversion into a staging pair on the
// single producer thread (pairs are made as pending copies need them, at most 3, and all given
// back when the size changes), the copy into the frame's textures on the main thread in update
// (at most 8 pending). A picture that finds every pair still read is converted straight into its
// frame's textures, which no one reads before it is scheduled; it too shows after update. Made by createDecoderFrameTransfer; owned by its feed and destroyed
// before its pool. Lock order: the transfer queue, then the pool's frame lock; the staging and
// queue locks are never nested.
class DecoderVideoFramePoolTransfer final : public DecoderFrameTransfer {
 public:
  static constexpr uint32_t NUM_STAGING = 3;
  static constexpr uint32_t QUEUE_CAPACITY = 8;

  DecoderVideoFramePoolTransfer(utils::IHeap* heap, rhi::Device* device, VideoFramePool* pool);
  ~DecoderVideoFramePoolTransfer() override;

  DecodedVideoFrame* transferFrameData(const YUV420PPlanes& planes) override;
  void transferFrame(const YUV420PPlanes& planes, const TransferFrameDescription& description,
                     uint32_t mode) override;
  void update() override;

  uint32_t queuedCopies();
  utils::IHeap* heap() const { return heap_; }

 private:
  struct StagingPair;
  struct QueuedCopy {
    DecodedVideoFrame* frame;
    // The frame's textures when the copy was queued: the copy lands only while it still holds
    // them, checked under the pool's frame lock.
    rhi::Texture* luma;
    rhi::Texture* chroma;
    StagingPair* staging;  // referenced until the copy ran; null: converted into the frame at once
    uint32_t width, height;
    bool hasChroma;
  };

  // A pair no pending copy reads, a new one, or null: *direct when every pair is read (the
  // picture goes straight into its frame), else a pair could not be made.
  StagingPair* allocateStagingResource(uint32_t w, uint32_t h, bool* direct);
  void releaseStaging();
  void unref(StagingPair* pair);
  static void applyQueuedCopies(void* self);
  static void dropQueuedCopies(void* self);

  utils::IHeap* heap_;
  rhi::Device* device_;
  VideoFramePool* pool_;
  sys::Mutex stagingMutex_{"DecoderVideoFramePoolTransfer: transfer"};
  StagingPair* staging_[NUM_STAGING] = {};
  uint32_t stagingWidth_ = 0, stagingHeight_ = 0;
  sys::Mutex queueMutex_{"DecoderVideoFramePoolTransfer: transfer queue"};
  QueuedCopy queue_[QUEUE_CAPACITY];
  uint32_t queueCount_ = 0;
  uint64_t frameCounter_ = 0;
  std::atomic<bool> producing_{false};  // a producer is inside transferFrameData
};

}  // namespace video
