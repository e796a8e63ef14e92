/*
 * Keeps thumbnails in a fixed array that fills from the front and then recycles entries. A missed
 * lookup reserves an entry and calls the request function; a later store() with the same keys
 * fills it and registers the bitmap. Each store() also advances a shared counter, and an entry's
 * age is its generation measured against that counter. Requests go out only once a canvas and a
 * request function are set.
 */
#include "app/timeline/thumbnail_cache.h"

#include <cstring>

#include "timeline/timeline_canvas.h"

namespace app {

namespace {
uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }
}  // namespace

ThumbnailCache::ThumbnailCache() = default;

ThumbnailCache::~ThumbnailCache() { clear(); }

void ThumbnailCache::setRequestCallback(RequestFunction function, void* context) {
  requestFunction_ = function;
  requestContext_ = context;
}

void ThumbnailCache::dropBitmap(Entry& entry) {
  if (entry.bitmap && canvas_) canvas_->unregisterBitmap(entry.bitmap);
  entry.bitmap = nullptr;
  entry.size = {};
}

Timeline::ThumbnailBitmap ThumbnailCache::lookup(uint64_t keyTime, uint8_t requestFlag, uint32_t requestedSize,
                                                 uint32_t row, uint32_t mode, uint64_t ownerKey) {
  if (!enabled_) return {};
  // A reserved entry still waiting for pixels also matches, so it returns a null bitmap without a
  // second request. With the counter at 10, a hit raises the generation to 26.
  for (uint32_t i = 0; i < used_; ++i) {
    Entry& e = entries_[i];
    if (e.keyTime == keyTime && e.ownerKey == ownerKey && e.row == row) {
      e.generation = generation_ + CAPACITY / 4;
      return {e.bitmap, e.size};
    }
  }
  if (mode == LM_LookupOnly || !requestFunction_ || !canvas_) return {};
  Entry* reserved = reserve(keyTime);
  if (!reserved) return {};
  reserved->keyTime = keyTime;
  reserved->ownerKey = ownerKey;
  reserved->row = row;
  const ThumbnailRequest request{keyTime, (requestFlag_ && requestFlag) ? 1u : 0u, requestedSize, ownerKey, row};
  // The keys are set and the lock is free by now, so a store() made inside the callback finds this
  // entry.
  requestFunction_(requestContext_, request);
  return {};
}

ThumbnailCache::Entry* ThumbnailCache::reserve(uint64_t keyTime) {
  Entry* chosen = nullptr;
  if (used_ < CAPACITY) {
    chosen = &entries_[used_++];
  } else {
    sys::ScopedLock lock(mutex_);
    // A: the stale entry farthest in time; B: the oldest generation not above the counter.
    Entry* farthest = nullptr;
    Entry* oldest = nullptr;
    for (Entry& e : entries_) {
      if (e.generation < generation_ &&
          (!farthest || distance(e.keyTime, keyTime) > distance(farthest->keyTime, keyTime)))
        farthest = &e;
      if (e.generation <= generation_ && (!oldest || e.generation <= oldest->generation)) oldest = &e;
    }
    chosen = farthest;
    // The farthest entry wins only if no candidate is older: with the counter at 20, a farthest
    // entry of generation 18 loses to one of 15.
    if (!farthest || (oldest && farthest->generation > oldest->generation)) chosen = oldest;
    if (!chosen) return nullptr;
    dropBitmap(*chosen);
  }
  chosen->bitmap = nullptr;
  chosen->size = {};
  // Two above the counter keeps a new entry from eviction until store() advances the counter or
  // age() lowers the entry.
  chosen->generation = generation_ + 2;
  return chosen;
}

void ThumbnailCache::store(uint64_t keyTime, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                           uint32_t format, float scale, uint64_t ownerKey, uint32_t row) {
  sys::ScopedLock lock(mutex_);
  Entry* target = nullptr;
  for (uint32_t i = 0; i < used_ && !target; ++i) {
    const Entry& e = entries_[i];
    if (e.keyTime == keyTime && e.ownerKey == ownerKey && e.row == row) target = &entries_[i];
  }
  // An unrequested thumbnail may take a free entry but never evicts one; when the array is full it
  // is dropped.
  if (!target && used_ < CAPACITY) {
    target = &entries_[used_++];
    target->keyTime = keyTime;
    target->ownerKey = ownerKey;
    target->row = row;
    target->bitmap = nullptr;
    target->generation = generation_ + 2;
  }
  if (target && !target->bitmap) {
    if (!pixels) {
      // With its keys cleared, the next lookup misses and can request again; the entry stays
      // counted in used_.
      target->keyTime = 0;
      target->ownerKey = 0;
    } else {
      // An entry without a bitmap has no bitmap over its rows: they may be replaced.
      target->pixels.assign(pixels, pixels + static_cast<size_t>(height) * stride);
      target->description = {target->pixels.data(), width == 0 && height == 0 ? Timeline::Bitmap::None : format,
                             width, height, stride};
      if (canvas_) {
        // The scale is inverted: 2 gives 0.5, and zero or less gives 1.
        const Timeline::BitmapParameters parameters{3, scale > 0.0f ? 1.0f / scale : 1.0f};
        target->bitmap = canvas_->registerBitmap(target->description, parameters);
        target->size = canvas_->bitmapSize(target->bitmap);
      }
    }
  }
  ++generation_;
}

void ThumbnailCache::age(float dt, float period) {
  ageAccumulator_ += dt;
  if (!(ageAccumulator_ > period)) return;
  // Entries sink to one below the counter and stop: at counter 20, generation 22 becomes 21, 20,
  // then 19.
  for (uint32_t i = 0; i < used_; ++i) {
    // A generation of 0 stays: it cannot go below the counter.
    if (entries_[i].generation >= generation_ && entries_[i].generation > 0) --entries_[i].generation;
  }
  ageAccumulator_ = 0.0f;
}

void ThumbnailCache::clearLocked() {
  for (uint32_t i = 0; i < used_; ++i) {
    Entry& e = entries_[i];
    // The bitmap goes first because it was registered over the pixels freed below.
    dropBitmap(e);
    e.keyTime = 0;
    e.ownerKey = 0;
    e.row = 0;
    e.generation = 0;
    std::vector<uint8_t>().swap(e.pixels);
    e.description = {};
  }
  used_ = 0;
}

void ThumbnailCache::clear() {
  sys::ScopedLock lock(mutex_);
  clearLocked();
}

void ThumbnailCache::setCanvas(Timeline::TimelineCanvas* canvas) {
  sys::ScopedLock lock(mutex_);
  // Bitmaps must be unregistered from the canvas that made them, so clearing precedes the switch
  // and the old canvas must still be alive.
  if (used_ > 0 && canvas_) clearLocked();
  canvas_ = canvas;
}

}  // namespace app
