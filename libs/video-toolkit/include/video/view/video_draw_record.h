#pragma once

#include <cstdint>

#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

namespace rhi {
struct Texture;
}

namespace video {

struct DecodedVideoFrame;

// What the video view knows of the frame to draw. The control reads only pictureSize; the fields
// after textureRect are carried for the dewarped sub-views.
struct VideoDrawRecord {
  UISize pictureSize;     // pixels
  rhi::Texture* texture;  // null without a converted frame
  UIRect textureRect;     // the part of the texture to draw, {0, 0, 1, 1} for all of it
  const DecodedVideoFrame* frame;  // the frame's description (sub-streams, region), or null
  UIRect rect2;           // not read
  uint64_t texture2;      // the second texture value handed on with each dewarp job
  float displayScale;     // pixels per view unit; 0 counts as 1
  uint32_t flags;         // not read
};
static_assert(sizeof(VideoDrawRecord) == 72);

void initDrawRecord(VideoDrawRecord* out, const UISize& pictureSize, rhi::Texture* texture,
                    const UIRect& textureRect, const DecodedVideoFrame* frame, const UIRect& rect2,
                    uint64_t texture2, float displayScale, uint32_t flags);

}  // namespace video
