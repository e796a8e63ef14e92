#include "video/view/video_draw_record.h"

namespace video {

void initDrawRecord(VideoDrawRecord* out, const UISize& pictureSize, rhi::Texture* texture,
                    const UIRect& textureRect, uint64_t value1, const UIRect& rect2,
                    uint64_t value2, float value3, uint32_t flags) {
  out->pictureSize = pictureSize;
  out->texture = texture;
  out->textureRect = textureRect;
  out->value1 = value1;
  out->rect2 = rect2;
  out->value2 = value2;
  out->value3 = value3;
  out->flags = flags;
}

}  // namespace video
