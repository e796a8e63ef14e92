#pragma once

#include <cstdint>

#include "timeline/timeline_types.h"

namespace Timeline {

// A thumbnail bitmap registered on the timeline's canvas, with its size; none when bitmap is null.
struct ThumbnailBitmap {
  BitmapObject* bitmap = nullptr;
  UISize size;
};

// Where the event item finds the thumbnails of its cards. Main thread only; not owned.
class IThumbnailCache {
 public:
  virtual ~IThumbnailCache() = default;
  // The cached thumbnail of an event (its start and the owner key, the leaf's user value), or
  // none. Mode 0 requests a missing thumbnail, which arrives later; mode 1 only looks.
  virtual ThumbnailBitmap lookup(uint64_t keyTime, uint8_t requestFlag, uint32_t requestedSize, uint32_t row,
                                 uint32_t mode, uint64_t ownerKey) = 0;
};

}  // namespace Timeline
