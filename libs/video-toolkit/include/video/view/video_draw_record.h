#pragma once

#include <cstdint>

#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

namespace rhi {
struct Texture;
}

namespace video {

// What the video view knows of the frame to draw. The control reads only pictureSize; the fields
// after textureRect are carried for the dewarped sub-views.
struct VideoDrawRecord {
  UISize pictureSize;   // pixels
  rhi::Texture* texture;  // null without a converted frame
  UIRect textureRect;   // the part of the texture to draw, {0, 0, 1, 1} for all of it
  uint64_t value1;
  UIRect rect2;
  uint64_t value2;
  float value3;
  uint32_t flags;
};
static_assert(sizeof(VideoDrawRecord) == 72);

void initDrawRecord(VideoDrawRecord* out, const UISize& pictureSize, rhi::Texture* texture,
                    const UIRect& textureRect, uint64_t value1, const UIRect& rect2,
                    uint64_t value2, float value3, uint32_t flags);

}  // namespace video
