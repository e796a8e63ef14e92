#pragma once

#include <cstdint>
#include <vector>

#include "foundation/platform/mutex.h"
#include "timeline/i_thumbnail_cache.h"
#include "timeline/timeline_bitmap.h"
#include "timeline/timeline_types.h"
#include "ui/core/ui_size.h"

namespace Timeline {
class TimelineCanvas;
}  // namespace Timeline

namespace app {

// A thumbnail asked of the cache's owner for an event card.
struct ThumbnailRequest {
  uint64_t keyTime;  // the event's start, 90 kHz
  uint32_t flag;     // 1 with milliseconds
  uint32_t requestedSize;
  uint64_t ownerKey;  // the event's user value
  uint32_t row;
};

// The 64 thumbnails the event cards show, keyed by event start, user value and row, registered as
// bitmaps of the timeline's canvas over the cache's own copy of their pixels. A missing one is
// reserved and requested of the owner; when all are taken a stale one is evicted: the farthest in
// time from the one asked for, or the oldest generation. Main thread only (the providers deliver
// through the main task queue); the lock is held around the entries as the bitmaps are made and
// dropped. Owned by the event visualizer.
class ThumbnailCache : public Timeline::IThumbnailCache {
 public:
  static constexpr uint32_t CAPACITY = 64;
  static constexpr float kAgePeriod = 3.0f;
  using RequestFunction = void (*)(void* context, const ThumbnailRequest& request);
  // Lookup modes.
  enum : uint32_t { LM_Request = 0, LM_LookupOnly = 1 };

  struct Entry {
    uint64_t keyTime = 0;
    uint32_t generation = 0;
    uint64_t ownerKey = 0;
    uint32_t row = 0;  // the card's row: two sessions' events may share a start and a user value
    Timeline::BitmapObject* bitmap = nullptr;
    Timeline::Bitmap description;
    UISize size;
    std::vector<uint8_t> pixels;
  };

  ThumbnailCache();
  ~ThumbnailCache() override;
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  // A hit raises the entry's generation to a quarter of the capacity above the counter.
  Timeline::ThumbnailBitmap lookup(uint64_t keyTime, uint8_t requestFlag, uint32_t requestedSize, uint32_t row,
                                   uint32_t mode, uint64_t ownerKey) override;
  // Takes a thumbnail once into the entry of its keys (or a free one); without pixels the entry's
  // keys are cleared. format is a Timeline::Bitmap format.
  void store(uint64_t keyTime, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
             uint32_t format, float scale, uint64_t ownerKey, uint32_t row = 0);
  void age(float dt, float period = kAgePeriod);
  void clear();
  void setCanvas(Timeline::TimelineCanvas* canvas);
  void setRequestCallback(RequestFunction function, void* context);
  void setEnabled(bool enabled) { enabled_ = enabled ? 1 : 0; }

  uint32_t generation() const { return generation_; }
  uint32_t entriesInUse() const { return used_; }
  const Entry& entry(uint32_t index) const { return entries_[index]; }
  Timeline::TimelineCanvas* canvas() const { return canvas_; }

 private:
  // A free entry, else an evicted stale one; null when every entry is too young.
  Entry* reserve(uint64_t keyTime);
  void clearLocked();
  void dropBitmap(Entry& entry);

  RequestFunction requestFunction_ = nullptr;
  void* requestContext_ = nullptr;
  Timeline::TimelineCanvas* canvas_ = nullptr;
  Entry entries_[CAPACITY];
  uint32_t used_ = 0;
  uint32_t generation_ = 0;
  sys::Mutex mutex_{"ThumbnailCache"};  // guards entries_ and used_
  uint8_t requestFlag_ = 1;
  float ageAccumulator_ = 0.0f;
  uint8_t enabled_ = 1;
};

}  // namespace app
