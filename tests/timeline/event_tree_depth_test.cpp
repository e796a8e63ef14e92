/*
 * Fills trees with 512000 intervals to check their height and their answers at that size. Evenly
 * spaced lists must stay within a small multiple of log2 of their count, while a list built to
 * degenerate must still answer point queries, neighbour searches and a drawing pass. The shape
 * comes from shapeOf, which also names the deepest leaf that serves as the probe.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "event_tree_shape.h"
#include "timeline/event_collection.h"
#include "timeline/event_tree.h"

namespace {

using Timeline::EventNode;
using Timeline::EventTree;
using Interval = std::pair<uint64_t, uint64_t>;

constexpr uint64_t SECOND = 90000;
constexpr uint32_t FULL = 512000;

// Slices of 60 s in time order, with gap ticks from the end of one to the start of the next.
std::vector<Interval> slices(uint64_t gap) {
  std::vector<Interval> out;
  uint64_t t = 800000000ull * SECOND;
  for (uint32_t i = 0; i < FULL; ++i) {
    out.push_back({t, t + 60 * SECOND});
    t += 60 * SECOND + gap;
  }
  return out;
}

// Recorder lists as they come: a continuous recording (touching slices) and slices 5 s apart,
// each in time order and shuffled, stay balanced.
TEST(EventTreeDepthTest, RecordingListsStayShallow) {
  // log2(512000) is about 18.97, so the bound is about 75.9 and the greatest height that passes is
  // 75.
  const double bound = 4 * std::log2(static_cast<double>(FULL));
  for (uint64_t gap : {uint64_t{0}, 5 * SECOND}) {
    for (bool shuffled : {false, true}) {
      SCOPED_TRACE(testing::Message() << "gap " << gap << (shuffled ? " shuffled" : " in order"));
      std::vector<Interval> list = slices(gap);
      if (shuffled) std::shuffle(list.begin(), list.end(), std::mt19937_64(7));
      EventTree tree(FULL);
      for (const Interval& v : list) ASSERT_NE(tree.insert(v.first, v.second), nullptr);
      const timeline_test::TreeShape shape = timeline_test::shapeOf(tree);
      EXPECT_TRUE(shape.consistent);
      EXPECT_LT(shape.height, bound);
      EXPECT_EQ(tree.first()->start, 800000000ull * SECOND);
      EXPECT_EQ(tree.last()->start, 800000000ull * SECOND + (FULL - 1) * (60 * SECOND + gap));
    }
  }
}

// Growing gaps force a chain as deep as the list; every walk of it still completes.
TEST(EventTreeDepthTest, GrowingGapsWalkWithoutRecursion) {
  EventTree tree(FULL);
  uint64_t t = 0;
  for (uint32_t i = 0; i < FULL; ++i) {
    ASSERT_NE(tree.insert(t, t + 1000), nullptr);
    // Interval i is followed by a gap of i + 1 ticks: 1, 2, 3 and so on. A larger gap may not sit
    // below a smaller one, so the latest gap belongs at the root and the earlier ones hang below
    // it one by one.
    t += 1000 + 1 + i;
  }
  const timeline_test::TreeShape shape = timeline_test::shapeOf(tree);
  EXPECT_TRUE(shape.consistent);
  EXPECT_GT(shape.height, FULL / 2);
  const EventNode* deepest = shape.deepest;
  ASSERT_TRUE(deepest->isLeaf());
  EventNode* hit = nullptr;
  // One tick inside the leaf; the intervals lie at least a tick apart, so no other one holds this
  // time.
  EXPECT_EQ(tree.queryRange(deepest->start + 1, &hit, 1, 0), 1);
  EXPECT_EQ(hit, deepest);
  EXPECT_EQ(tree.findNext(deepest->start)->start, deepest->next() ? deepest->next()->start : tree.last()->start);
  // The search wants an end strictly before the given time, hence the + 1.
  EXPECT_EQ(tree.findPrevious(deepest->endTime() + 1), deepest);
  Timeline::EventCollection collection(&tree);
  uint64_t drawn = 0;
  // One tick per pixel: every gap shows, every leaf is drawn.
  Timeline::VisibleQuery query{0, t, static_cast<float>(t), &drawn,
                               [](void* c, Timeline::VisibleTreeInfo&, const EventNode*, int64_t) {
                                 ++*static_cast<uint64_t*>(c);
                               },
                               nullptr};
  // Span over width is 1, and 1 x 0.8 truncates to a threshold of 0, so even the gap of one tick
  // is not merged.
  collection.forEachVisible(query);
  EXPECT_EQ(drawn, FULL);
}

}  // namespace
