/*
 * Checks that a collection over several trees can be stepped as one list sorted by start, with
 * equal starts in tree order. A seek sets the position, from which a forward and a backward walk
 * move independently. A commit makes one walk's place the new position for both, and a reset puts
 * both back on the position. Clearing or removing a tree voids the walks until the next seek.
 */
#include "timeline/event_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "timeline/event_tree.h"

namespace {

using Timeline::EventCollection;
using Timeline::EventNode;
using Timeline::EventTree;

// (start, tree index): the merge of the three lists, ties in index order.
using Entry = std::pair<uint64_t, int32_t>;

struct ThreeTrees : testing::Test {
  // Declared before the collection, which is given their addresses, so the trees are destroyed
  // after it.
  EventTree trees[3] = {EventTree(64), EventTree(64), EventTree(64)};
  EventCollection collection;
  std::vector<Entry> merged;

  void SetUp() override {
    // Shared starts across trees (100, 300, 700) and within one (tree 2 at 500).
    const std::vector<std::vector<uint64_t>> starts = {{100, 300, 900}, {100, 400, 700}, {300, 500, 500, 700}};
    for (int32_t i = 0; i < 3; ++i) {
      ASSERT_EQ(collection.addTree(&trees[i]), i);
      for (uint64_t s : starts[i]) {
        ASSERT_NE(trees[i].insert(s, s + 50), nullptr);
        merged.push_back({s, i});
      }
    }
    // Pairs compare by start, then by index, which is the tie rule under test. The result is
    // (100,0) (100,1) (300,0) (300,2) (400,1) (500,2) (500,2) (700,1) (700,2) (900,0).
    std::sort(merged.begin(), merged.end());
  }
};

TEST_F(ThreeTrees, StepsWalkTheMergeOfTheListsBothWays) {
  EventNode* n = collection.seek(250);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->start, 300u);
  // Entry (300, 0) is at place 2, so the forward loop covers places 3 to 9 and the backward loop
  // places 1 and 0.
  const auto at = std::find(merged.begin(), merged.end(), Entry{300, 0}) - merged.begin();
  int32_t index = -1;
  // Forward to the end, and once more.
  for (auto i = at + 1; i < static_cast<long>(merged.size()); ++i) {
    n = collection.stepForward(&index);
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(Entry(n->start, index), merged[i]) << i;
  }
  EXPECT_EQ(collection.stepForward(&index), nullptr);
  EXPECT_EQ(collection.stepForward(&index), nullptr);
  // The backward set still stands at the seek: back to the start.
  for (auto i = at - 1; i >= 0; --i) {
    n = collection.stepBackward(&index);
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(Entry(n->start, index), merged[i]) << i;
  }
  EXPECT_EQ(collection.stepBackward(&index), nullptr);
  // Committing the backward walk: forward again from before the first interval.
  EXPECT_EQ(collection.commitBackward(), nullptr);
  for (size_t i = 0; i < merged.size(); ++i) {
    n = collection.stepForward(&index);
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(Entry(n->start, index), merged[i]) << i;
  }
  // Committing the forward walk, which stands on the last interval: back over the others.
  EXPECT_EQ(collection.commitForward()->start, merged.back().first);
  // The position is place 9, so the first step back gives place 8. The signed type lets i reach -1
  // and end the loop; a size_t would wrap.
  for (auto i = static_cast<long>(merged.size()) - 2; i >= 0; --i) {
    n = collection.stepBackward(&index);
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(Entry(n->start, index), merged[i]) << i;
  }
}

TEST_F(ThreeTrees, CommitMovesThePositionAndResetReturnsToIt) {
  collection.seek(350);   // 400 of tree 1
  int32_t index = -1;
  collection.stepForward(&index);   // 500 of tree 2
  // Tree 2 holds two intervals starting at 500, and they take two steps. The commit below stands
  // on the second, which is why one step back gives 500 again and the next gives 400.
  EventNode* n = collection.stepForward(&index);
  EXPECT_EQ(Entry(n->start, index), Entry(500, 2));
  n = collection.commitForward();
  EXPECT_EQ(n->start, 500u);
  n = collection.stepBackward(&index);
  EXPECT_EQ(Entry(n->start, index), Entry(500, 2));
  n = collection.stepBackward(&index);
  EXPECT_EQ(Entry(n->start, index), Entry(400, 1));
  // Drops the backward walk that had reached 400 and returns to the second 500. The next step
  // forward is the 700 of tree 1, which comes before that of tree 2 by index.
  n = collection.resetCursors(&index);
  EXPECT_EQ(Entry(n->start, index), Entry(500, 2));
  n = collection.stepForward(&index);
  EXPECT_EQ(Entry(n->start, index), Entry(700, 1));
  // The backward walk has not moved since the reset, so committing it keeps 500 and drops the
  // forward step to 700.
  n = collection.commitBackward();
  EXPECT_EQ(n->start, 500u);
}

TEST_F(ThreeTrees, SeekPastEverythingStepsBackFromTheLast) {
  // Null means past the end here, yet a position is set: the first step back gives (900, 0).
  EXPECT_EQ(collection.seek(5000), nullptr);
  int32_t index = -1;
  EXPECT_EQ(collection.stepForward(&index), nullptr);
  EventNode* n = collection.stepBackward(&index);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(Entry(n->start, index), merged.back());
  EventCollection none;
  EXPECT_EQ(none.seek(10), nullptr);
}

TEST_F(ThreeTrees, ATreeLeavingOrClearedDropsTheCursorsUntilTheNextSeek) {
  int32_t index = -1;
  collection.seek(350);
  EXPECT_TRUE(collection.cursorsValid());
  // The seek stands on the 400 of this very tree, an interval that is gone after the clear.
  trees[1].clear();
  EXPECT_FALSE(collection.cursorsValid());
  EXPECT_EQ(collection.resetCursors(&index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(collection.stepForward(&index), nullptr);
  EXPECT_EQ(collection.stepBackward(&index), nullptr);
  EventNode* n = collection.seek(350);   // 500 of tree 2 now
  EXPECT_TRUE(collection.cursorsValid());
  // seek does not report a tree index, so resetCursors, which stays on the place just sought, is
  // called to read it.
  EXPECT_EQ(Entry(n->start, collection.resetCursors(&index) ? index : -1), Entry(500, 2));

  // Removal returns the old index 0 and moves the later trees down: the emptied tree 1 becomes 0
  // and tree 2 becomes 1, hence Entry(500, 1) below.
  ASSERT_EQ(collection.removeTree(&trees[0]), 0);
  EXPECT_FALSE(collection.cursorsValid());
  EXPECT_EQ(collection.resetCursors(&index), nullptr);
  EXPECT_EQ(collection.stepBackward(&index), nullptr);
  n = collection.seek(350);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(Entry(n->start, collection.resetCursors(&index) ? index : -1), Entry(500, 1));
}

}  // namespace
