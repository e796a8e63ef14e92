#include "app/timeline/thumbnail_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/timeline/d2d_timeline_renderer.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/recording_draw_context.h"

namespace {

using app::ThumbnailCache;
using app::ThumbnailRequest;

constexpr uint64_t kMinute = 60ull * 90000;

// The cache over the renderer's canvas, as the timeline view gives it; requests are logged.
struct Rig {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::ScopedGraphicsContext scoped{&graphics};
  uitest::RecordingDrawContext draw{&text, &graphics};
  std::unique_ptr<app::D2DTimelineRenderer> renderer = std::make_unique<app::D2DTimelineRenderer>(&text, &graphics);
  std::unique_ptr<ThumbnailCache> cache = std::make_unique<ThumbnailCache>();
  std::vector<ThumbnailRequest> requests;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(16 * 9, 0xFF808080u);

  Rig() {
    renderer->setDrawContext(&draw);
    cache->setCanvas(renderer.get());
    cache->setRequestCallback(
        [](void* context, const ThumbnailRequest& r) { static_cast<Rig*>(context)->requests.push_back(r); }, this);
  }
  ~Rig() {
    cache.reset();
    renderer.reset();
  }
  // Asks for the thumbnail of the event at minute m and answers it at once.
  void fill(uint64_t m) {
    cache->lookup(m * kMinute, 1, 57, 0, 0, m);
    store(m);
  }
  void store(uint64_t m) {
    cache->store(m * kMinute, reinterpret_cast<const uint8_t*>(pixels.data()), 16, 9, 64, Timeline::Bitmap::BGRA, 1.0f, m);
  }
  int findKey(uint64_t m) const {
    for (uint32_t i = 0; i < cache->entriesInUse(); ++i) {
      if (cache->entry(i).keyTime == m * kMinute && cache->entry(i).ownerKey == m) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST(ThumbnailCache, RequestsHitsAndTheirGenerations) {
  Rig r;
  EXPECT_EQ(r.cache->lookup(5 * kMinute, 1, 57, 2, 0, 77).bitmap, nullptr);
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].keyTime, 5 * kMinute);
  EXPECT_EQ(r.requests[0].flag, 1u);  // both request flags set
  EXPECT_EQ(r.requests[0].requestedSize, 57u);
  EXPECT_EQ(r.requests[0].ownerKey, 77u);
  EXPECT_EQ(r.requests[0].row, 2u);
  EXPECT_EQ(r.cache->entry(0).generation, 2u);  // reserved at counter + 2
  // A reserved thumbnail is not asked for again, nor one of another key in look-up mode.
  r.cache->lookup(5 * kMinute, 0, 57, 2, 0, 77);
  r.cache->lookup(6 * kMinute, 0, 57, 2, ThumbnailCache::LM_LookupOnly, 78);
  EXPECT_EQ(r.requests.size(), 1u);
  r.cache->lookup(6 * kMinute, 0, 57, 2, 0, 78);
  EXPECT_EQ(r.requests.back().flag, 0u);
  // Its arrival registers a bitmap of its size; a hit raises the generation to counter + 16.
  r.cache->store(5 * kMinute, reinterpret_cast<const uint8_t*>(r.pixels.data()), 16, 9, 64, Timeline::Bitmap::BGRA,
                 0.5f, 77, 2);
  EXPECT_EQ(r.cache->generation(), 1u);
  const Timeline::ThumbnailBitmap hit = r.cache->lookup(5 * kMinute, 0, 57, 2, 0, 77);
  ASSERT_NE(hit.bitmap, nullptr);
  EXPECT_EQ(hit.size.width, 32.0f);  // 1 / scale
  EXPECT_EQ(r.cache->entry(0).generation, 1u + 16u);
  // A second arrival for the same keys leaves it alone.
  r.cache->store(5 * kMinute, reinterpret_cast<const uint8_t*>(r.pixels.data()), 8, 4, 32, Timeline::Bitmap::BGRA,
                 1.0f, 77, 2);
  EXPECT_EQ(r.cache->lookup(5 * kMinute, 0, 57, 2, 0, 77).bitmap, hit.bitmap);
  // Of another row, the same keys are another session's thumbnail.
  EXPECT_EQ(r.cache->lookup(5 * kMinute, 0, 57, 3, ThumbnailCache::LM_LookupOnly, 77).bitmap, nullptr);
  EXPECT_EQ(r.renderer->bitmapRefs(), 1);
  // An empty answer clears the entry's keys.
  r.cache->store(6 * kMinute, nullptr, 0, 0, 0, Timeline::Bitmap::None, 1.0f, 78, 2);
  EXPECT_EQ(r.findKey(6), -1);
}

TEST(ThumbnailCache, WithoutCallbackCanvasOrWhenDisabled) {
  Rig r;
  r.cache->setEnabled(false);
  r.cache->lookup(kMinute, 1, 57, 0, 0, 1);
  r.cache->setEnabled(true);
  r.cache->setRequestCallback(nullptr, nullptr);
  r.cache->lookup(kMinute, 1, 57, 0, 0, 1);
  EXPECT_TRUE(r.requests.empty());
  EXPECT_EQ(r.cache->entriesInUse(), 0u);
}

TEST(ThumbnailCache, TheSixtyFifthEvictsTheFarthestStaleEntry) {
  Rig r;
  for (uint64_t m = 0; m < 64; ++m) r.fill(m * 10);
  EXPECT_EQ(r.cache->entriesInUse(), 64u);
  EXPECT_EQ(r.renderer->bitmapRefs(), 64);
  // Minute 0 was just shown: not stale, it survives though it is the farthest.
  r.cache->lookup(0, 0, 57, 0, 0, 0);
  r.requests.clear();
  r.cache->lookup(640 * kMinute, 0, 57, 0, 0, 640);
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_NE(r.findKey(0), -1);
  EXPECT_EQ(r.findKey(10), -1);  // the farthest stale one
  EXPECT_NE(r.findKey(640), -1);
  EXPECT_EQ(r.renderer->bitmapRefs(), 63);  // its bitmap went with it
  // The new one arrives into the evicted entry.
  r.store(640);
  EXPECT_EQ(r.renderer->bitmapRefs(), 64);
  EXPECT_NE(r.cache->lookup(640 * kMinute, 0, 57, 0, 0, 640).bitmap, nullptr);
}

TEST(ThumbnailCache, AgeingMakesReservationsStale) {
  Rig r;
  for (uint64_t m = 0; m < 64; ++m) r.cache->lookup(m * kMinute, 0, 57, 0, 0, m);  // all reserved, none arrived
  // Every entry is younger than the counter: nothing to evict.
  r.requests.clear();
  r.cache->lookup(100 * kMinute, 0, 57, 0, 0, 100);
  EXPECT_TRUE(r.requests.empty());
  r.cache->age(2.0f);  // below the period: no change
  EXPECT_EQ(r.cache->entry(0).generation, 2u);
  r.cache->age(2.0f);
  EXPECT_EQ(r.cache->entry(0).generation, 1u);
  r.cache->age(4.0f);
  r.cache->age(4.0f);  // stops at 0: a generation does not wrap
  EXPECT_EQ(r.cache->entry(0).generation, 0u);
  // None is below the counter (0): the oldest generation not above it, the later on ties, goes.
  r.cache->lookup(100 * kMinute, 0, 57, 0, 0, 100);
  EXPECT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.findKey(63), -1);
  EXPECT_NE(r.findKey(100), -1);
  // Once the counter moved on, the farthest stale one goes.
  r.store(100);
  r.cache->lookup(101 * kMinute, 0, 57, 0, 0, 101);
  EXPECT_EQ(r.findKey(0), -1);
}

TEST(ThumbnailCache, ClearAndNewCanvasDropTheBitmaps) {
  Rig r;
  for (uint64_t m = 0; m < 4; ++m) r.fill(m);
  EXPECT_EQ(r.renderer->bitmapRefs(), 4);
  r.cache->clear();
  EXPECT_EQ(r.renderer->bitmapRefs(), 0);
  EXPECT_EQ(r.cache->lookup(kMinute, 0, 57, 0, ThumbnailCache::LM_LookupOnly, 1).bitmap, nullptr);
  for (uint64_t m = 0; m < 4; ++m) r.fill(m);
  r.cache->setCanvas(nullptr);
  EXPECT_EQ(r.renderer->bitmapRefs(), 0);
  // Without a canvas an arrival keeps its pixels but registers nothing.
  r.store(9);
  EXPECT_EQ(r.renderer->bitmapRefs(), 0);
}

}  // namespace
