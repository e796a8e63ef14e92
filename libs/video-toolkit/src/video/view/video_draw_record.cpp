/*
 * Copies its arguments one to one into a record the caller supplies, without checks or
 * conversions, so out must be non-null and null pointers or empty rectangles pass straight
 * through.
 */
#include "video/view/video_draw_record.h"

namespace video {

void initDrawRecord(VideoDrawRecord* out, const UISize& pictureSize, rhi::Texture* texture,
                    const UIRect& textureRect, const DecodedVideoFrame* frame, const UIRect& rect2,
                    uint64_t texture2, float displayScale, uint32_t flags) {
  out->pictureSize = pictureSize;
  out->texture = texture;
  out->textureRect = textureRect;
  out->frame = frame;
  out->rect2 = rect2;
  out->texture2 = texture2;
  out->displayScale = displayScale;
  out->flags = flags;
}

}  // namespace video
