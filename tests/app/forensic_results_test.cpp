/*
 * Checks the store of search hits, which keeps each hit as reported and also puts it as a leaf
 * into a timeline tree. The leaf's user value links the two: its low 32 bits are the hit's index
 * and its upper part the event kind. Regions and thumbnail requests are looked up again through
 * that value.
 */
#include "app/session/forensic_results.h"

#include <gtest/gtest.h>

#include "app/video/i_playback_data_provider.h"
#include "timeline/event_node.h"

namespace {

constexpr uint64_t T = 90000ull * 86400 * 9000;  // a time in 2024

// A leaf lasts at least 45000 ticks, half a second at 90000 a second, so that 18000 ticks become
// 45000 on the timeline while the stored end stays as it was.
TEST(ForensicResults, HitsLastHalfASecondOnTheTimelineAndKeepTheirReportedEnd) {
  app::ForensicResults results;
  const struct {
    uint64_t start, end, shownEnd;
  } cases[] = {
      {T, T + 18000, T + 45000},            // 0.2 s shows as 0.5 s
      {T + 900000, T + 900000, T + 945000},  // a moment
      {T + 1800000, T + 2700000, T + 2700000},  // 10 s stays
  };
  for (const auto& c : cases) ASSERT_TRUE(results.add({c.start, c.end, {1, 2, 3, 4}, 7}));
  ASSERT_EQ(results.count(), 3u);
  uint32_t i = 0;
  for (const Timeline::EventNode* leaf = results.tree()->first(); leaf; leaf = leaf->next(), ++i) {
    ASSERT_LT(i, 3u);
    EXPECT_EQ(leaf->start, cases[i].start);
    EXPECT_EQ(leaf->endTime(), cases[i].shownEnd);
    EXPECT_EQ(Timeline::eventKind(leaf->userValue()), Timeline::EVENT_KIND_FORENSIC_HIT);
    EXPECT_EQ(leaf->userValue() & 0xffffffff, i);
    EXPECT_EQ(results.at(i).end, cases[i].end);  // as reported
  }
  results.clear();
  EXPECT_EQ(results.count(), 0u);
  EXPECT_EQ(results.tree()->first(), nullptr);
}

TEST(ForensicResults, The1025thHitIsRefusedAndNothingOfItKept) {
  app::ForensicResults results;
  // The starts lie 90000 ticks apart, more than the 45000 a short hit is shown for, so the leaves
  // do not overlap.
  for (uint32_t i = 0; i < app::ForensicResults::CAPACITY; ++i) {
    ASSERT_TRUE(results.add({T + i * 90000ull, T + i * 90000ull + 1, {}, i})) << i;
  }
  EXPECT_FALSE(results.add({T - 90000, T - 1, {}, 5000}));
  EXPECT_EQ(results.count(), app::ForensicResults::CAPACITY);
  EXPECT_EQ(results.at(app::ForensicResults::CAPACITY - 1).objectId, app::ForensicResults::CAPACITY - 1);
}

TEST(ForensicResults, RegionsAndThumbnailRequestsOfAHit) {
  app::ForensicResults results;
  ASSERT_TRUE(results.add({T, T + 90000, {0, 0, 255, 255}, 1}));
  ASSERT_TRUE(results.add({T + 180000, T + 270000, {192, 192, 64, 64}, 2}));
  const Timeline::EventNode* whole = results.tree()->first();
  const Timeline::EventNode* box = whole->next();
  app::EventRegion region{};
  ASSERT_TRUE(results.regionOf(*whole, &region));
  EXPECT_EQ(region.start, T);
  EXPECT_FLOAT_EQ(region.width, 1.0f);
  ASSERT_TRUE(results.regionOf(*box, &region));
  EXPECT_EQ(region.start, T + 180000);
  EXPECT_FLOAT_EQ(region.width, 128.0f / 255.0f + 0.1f);
  // Another kind, or an index past the results, leaves the record as it was.
  Timeline::EventNode other = *box;
  // Index 1 is valid here, so the refusal comes from the kind alone.
  other.value = static_cast<int64_t>(Timeline::EVENT_KIND_SESSION_EVENT << Timeline::EVENT_KIND_SHIFT | 1);
  app::EventRegion untouched{99, 9, 9, 9, 9};
  EXPECT_FALSE(results.regionOf(other, &untouched));
  // Now the kind is right, but two hits have only the indices 0 and 1.
  other.value = static_cast<int64_t>(Timeline::EVENT_KIND_FORENSIC_HIT << Timeline::EVENT_KIND_SHIFT | 2);
  EXPECT_FALSE(results.regionOf(other, &untouched));
  EXPECT_EQ(untouched.start, 99u);

  const video::ThumbnailRequest full = results.thumbnailRequest(120, whole->userValue());
  EXPECT_EQ(full.flags, app::ForensicResults::REGION_KIND);
  EXPECT_EQ(full.height, 120u);
  EXPECT_EQ(full.pixelFormat, video::PF_BGRA8);
  EXPECT_EQ(full.userWord, whole->userValue());
  EXPECT_EQ(full.regionX, 16384);
  EXPECT_EQ(full.regionWidth, 32767);  // the whole frame, never wrapped
  EXPECT_EQ(full.regionHeight, 32767);
  // A user value of 7 gives a request without a region: no flag and zero width, with the height
  // and the user word still handed in.
  const video::ThumbnailRequest plain = results.thumbnailRequest(120, 7);
  EXPECT_EQ(plain.flags, 0u);
  EXPECT_EQ(plain.regionWidth, 0);
  EXPECT_EQ(plain.userWord, 7u);
}

}  // namespace
