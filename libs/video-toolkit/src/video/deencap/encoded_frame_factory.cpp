/*
 * Hands out pooled frames with their per-frame fields reset and counts them; each must be released
 * before the factory is destroyed, or the assertion fails.
 */
#include "video/deencap/encoded_frame_factory.h"

#include "foundation/platform/fatal_assert.h"
#include "video/deencap/dynamic_encoded_frame.h"
#include "video/deencap/encoded_frame_memory_pool.h"

namespace video {

EncodedFrameFactory::~EncodedFrameFactory() { FATAL_ASSERT(numActiveFrames_==0); }

deencap::AppendableEncodedFrame* EncodedFrameFactory::allocate() {
  ++numActiveFrames_;
  DynamicEncodedFrame* frame = pool_->acquire();
  // A reused frame still carries values from its last use. Its buffer and capacity stay as they
  // are.
  frame->size = 0;
  frame->metadataLength = 0;
  frame->type = 0;
  frame->codec = 0;
  frame->broken = 0;
  frame->sequenceNumber = 0;
  return frame;
}

void EncodedFrameFactory::release(deencap::AppendableEncodedFrame* frame) {
  FATAL_ASSERT(numActiveFrames_ > 0);
  --numActiveFrames_;
  pool_->release(static_cast<DynamicEncodedFrame*>(frame));
}

}  // namespace video
