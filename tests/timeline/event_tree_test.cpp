/*
 * Compares an interval tree with a plain list that finds the same answers by scanning. Generated
 * intervals go into both in batches, and after a batch the searches, point queries and merged
 * drawing blocks are asked of both. Hand-picked cases then pin down the limits: capacity, strict
 * bounds, empty trees and clearing. The last tests cover memory: prefetching paths must not change
 * a node, and allocator blocks must not overlap. Random lists come from fixed seeds.
 */
#include "timeline/event_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "event_tree_shape.h"
#include "timeline/default_event_node_allocator.h"
#include "timeline/event_collection.h"
#include "timeline/i_event_node_allocator.h"

namespace {

using Timeline::EventCollection;
using Timeline::EventNode;
using Timeline::EventTree;
using Interval = std::pair<uint64_t, uint64_t>;

constexpr uint64_t SECOND = 90000;
constexpr uint64_t DAY = 86400 * SECOND;

// What the tree should answer, from a plain list.
struct NaiveList {
  std::vector<Interval> items;

  // The smallest start after t, or none.
  bool next(uint64_t t, uint64_t* start) const {
    bool found = false;
    for (const Interval& i : items) {
      if (i.first > t && (!found || i.first < *start)) *start = i.first, found = true;
    }
    return found;
  }
  // The latest end strictly before t. The search goes by end, not by start, so among nested
  // intervals the answer need not be the one that starts last.
  bool previous(uint64_t t, uint64_t* end) const {
    bool found = false;
    for (const Interval& i : items) {
      if (i.second < t && (!found || i.second > *end)) *end = i.second, found = true;
    }
    return found;
  }
  std::vector<Interval> holding(uint64_t t, uint64_t tolerance) const {
    std::vector<Interval> out;
    for (const Interval& i : items) {
      // Both ends count as inside. The tolerance is added on either side rather than subtracted,
      // because t - tolerance would wrap for a small t. For {1000, 2000} and tolerance 500, t =
      // 2500 is held and 2501 is not.
      if (i.first <= t + tolerance && t <= i.second + tolerance) out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Maximal runs whose gaps (next start - the run's end) are below the threshold, that meet the
  // visible span.
  std::vector<Interval> blocks(uint64_t from, uint64_t to, int64_t threshold) const {
    std::vector<Interval> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    std::vector<Interval> runs;
    for (const Interval& i : sorted) {
      // The cast to signed turns an overlap into a negative gap: {1200, 1500} after a run ending
      // at 2000 gives -800 and joins. A touching interval has gap 0 and joins from a threshold of
      // 1.
      if (!runs.empty() && static_cast<int64_t>(i.first - runs.back().second) < threshold) {
        // An interval nested in the run can end before it, so the later of the two ends is kept.
        runs.back().second = std::max(runs.back().second, i.second);
      } else {
        runs.push_back(i);
      }
    }
    // The view is applied after the runs are built from the whole list, so a block that reaches
    // past the view keeps its full bounds.
    std::vector<Interval> visible;
    for (const Interval& r : runs) {
      if (r.second >= from && r.first <= to) visible.push_back(r);
    }
    return visible;
  }
};

// Draws a collection of one tree and returns the reported blocks in sorted order, ready to compare
// with NaiveList::blocks. The threshold comes back as 0 when nothing was drawn, since it is known
// from the callback alone.
std::vector<Interval> drawnBlocks(EventTree& tree, uint64_t from, uint64_t to, float width, int64_t* threshold) {
  struct Out {
    std::vector<Interval> blocks;
    int64_t threshold;
  } out{{}, 0};
  EventCollection collection(&tree);
  Timeline::VisibleQuery query{from, to, width, &out,
                               [](void* c, Timeline::VisibleTreeInfo&, const EventNode* n, int64_t th) {
                                 // The callback captures nothing; the address of out reaches it as
                                 // the query's context pointer.
                                 auto* o = static_cast<Out*>(c);
                                 // A single node can stand for several intervals: when {1000,
                                 // 2000} and {2001, 3000} merge, one call reports {1000, 3000}.
                                 o->blocks.push_back({n->start, n->endTime()});
                                 o->threshold = th;
                               },
                               nullptr};
  collection.forEachVisible(query);
  std::sort(out.blocks.begin(), out.blocks.end());
  *threshold = out.threshold;
  return out.blocks;
}

// Ticks per pixel times the merge value, truncated. One second over 1000 pixels at 0.8 gives 90000
// / 1000 x 0.8 = 72 ticks. The result is compared exactly with the threshold passed to the
// callback, so the float steps and the truncation matter.
int64_t thresholdOf(uint64_t span, float width, float mergeValue) {
  return static_cast<int64_t>(static_cast<float>(span) / width * mergeValue);
}

enum class Pattern { Random, Sorted, Touching, Nested, Duplicates };

// The generator is taken by reference, so the caller's later draws go on from where this one stops
// and one seed fixes the whole run.
std::vector<Interval> makeIntervals(Pattern pattern, uint32_t count, std::mt19937_64& rng) {
  std::vector<Interval> out;
  std::uniform_int_distribution<uint64_t> when(0, 400 * DAY);
  std::uniform_int_distribution<uint64_t> length(0, 3600 * SECOND);
  uint64_t t = 10 * DAY;
  for (uint32_t i = 0; i < count; ++i) {
    switch (pattern) {
      case Pattern::Random: {
        const uint64_t a = when(rng);
        out.push_back({a, a + length(rng)});
        break;
      }
      case Pattern::Sorted: {
        const uint64_t len = length(rng);
        out.push_back({t, t + len});
        // The gap to the next interval is 0 to 900 s, a quarter of a length of up to one hour.
        t += len + length(rng) / 4;
        break;
      }
      case Pattern::Touching: {
        // At least one tick long, so that t moves on and no two starts are equal.
        const uint64_t len = 1 + length(rng);
        out.push_back({t, t + len});
        t += len;
        break;
      }
      case Pattern::Nested: {
        // Intervals inside others, some sharing a start or an end.
        if (out.empty() || rng() % 4 == 0) {
          const uint64_t a = when(rng);
          out.push_back({a, a + 10 * length(rng) + 1});
        } else {
          const Interval outer = out[rng() % out.size()];
          // The outer interval may itself be an inner one with w = 0; the + 1 in both modulos
          // keeps the divisor above zero. For {100, 200}, w is 100, a falls in 100 to 200 and b in
          // a to 200. About one time in three a takes the outer start, and likewise b the outer
          // end.
          const uint64_t w = outer.second - outer.first;
          const uint64_t a = outer.first + (rng() % 3 == 0 ? 0 : rng() % (w + 1));
          const uint64_t b = rng() % 3 == 0 ? outer.second : a + rng() % (outer.second - a + 1);
          out.push_back({a, b});
        }
        break;
      }
      case Pattern::Duplicates: {
        if (out.empty() || rng() % 3 == 0) {
          const uint64_t a = when(rng) / 1000 * 1000;
          out.push_back({a, a + length(rng) / 1000 * 1000});
        } else {
          // About two entries in three are exact copies of an earlier one. push_back accepts an
          // element of its own vector even when it has to grow.
          out.push_back(out[rng() % out.size()]);
        }
        break;
      }
    }
  }
  return out;
}

TEST(EventTreeTest, AnswersEqualANaiveListAfterEveryBatch) {
  const uint64_t spans[] = {SECOND, 60 * SECOND, 3600 * SECOND, DAY, 30 * DAY, 365 * DAY};
  const Pattern patterns[] = {Pattern::Random, Pattern::Sorted, Pattern::Touching, Pattern::Nested, Pattern::Duplicates};
  for (Pattern pattern : patterns) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "pattern " << static_cast<int>(pattern) << " seed " << seed);
      std::mt19937_64 rng(seed);
      std::vector<Interval> all = makeIntervals(pattern, 1200, rng);
      // The second seed breaks the time order of the Sorted and Touching lists, which the other
      // two seeds insert from earliest to latest.
      if (seed == 2) std::shuffle(all.begin(), all.end(), rng);
      EventTree tree(4096);
      NaiveList naive;
      for (size_t done = 0; done < all.size();) {
        // 1200 intervals in batches of 150 give 8 rounds of checks; the loop below moves done
        // along with i.
        const size_t batch = std::min<size_t>(all.size() - done, 150);
        for (size_t i = 0; i < batch; ++i, ++done) {
          const Interval& v = all[done];
          // Every other interval is given end first.
          EventNode* leaf = done % 2 ? tree.insert(v.second, v.first) : tree.insert(v.first, v.second);
          ASSERT_NE(leaf, nullptr);
          ASSERT_EQ(leaf->start, v.first);
          ASSERT_EQ(leaf->endTime(), v.second);
          naive.items.push_back(v);
        }
        ASSERT_TRUE(timeline_test::shapeOf(tree).consistent);
        // nodeCount counts the inserted intervals, not the internal nodes above them.
        ASSERT_EQ(tree.nodeCount(), static_cast<int32_t>(naive.items.size()));
        std::vector<uint64_t> probes;
        for (int i = 0; i < 40; ++i) {
          const Interval& v = naive.items[rng() % naive.items.size()];
          // The two bounds, one tick outside either of them, and the middle. The neighbour
          // searches compare strictly while queryRange includes the bounds, so an error of one
          // tick shows up at these probes.
          probes.insert(probes.end(), {v.first, v.second, v.first - 1, v.second + 1, (v.first + v.second) / 2});
        }
        probes.push_back(0);
        // 2^62 - 1 lies beyond the generated times and still leaves room to add the tolerance
        // without overflow.
        probes.push_back(~0ull >> 2);
        for (uint64_t t : probes) {
          uint64_t start = 0, end = 0;
          EventNode* n = tree.findNext(t);
          if (naive.next(t, &start)) {
            ASSERT_EQ(n->start, start) << "findNext " << t;
            // Where several intervals share the start, the tree has to return the first of them in
            // leaf order.
            ASSERT_TRUE(!n->previous() || n->previous()->start < start);
          } else {
            // With nothing after t the tree answers with its last leaf rather than null;
            // findPrevious below falls back to the first leaf in the same way.
            ASSERT_EQ(n, tree.last());
          }
          EventNode* p = tree.findPrevious(t);
          if (naive.previous(t, &end)) {
            // Compared by end alone, since several intervals can share the latest end.
            ASSERT_EQ(p->endTime(), end) << "findPrevious " << t;
          } else {
            ASSERT_EQ(p, tree.first());
          }
          for (uint64_t tolerance : {0ull, 45000ull}) {
            // Room for the full list, so that the count cannot be cut short. The results are
            // sorted before the comparison, which leaves their order open.
            std::vector<EventNode*> out(naive.items.size());
            const int32_t count = tree.queryRange(t, out.data(), static_cast<uint32_t>(out.size()), tolerance);
            std::vector<Interval> got;
            for (int32_t i = 0; i < count; ++i) got.push_back({out[i]->start, out[i]->endTime()});
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, naive.holding(t, tolerance)) << "queryRange " << t << " tolerance " << tolerance;
            EventNode* one = nullptr;
            // With room for one result the query returns 1 even when more intervals hold t.
            ASSERT_EQ(tree.queryRange(t, &one, 1, tolerance), got.empty() ? 0 : 1);
          }
        }
        for (uint64_t span : spans) {
          const Interval& v = naive.items[rng() % naive.items.size()];
          // The view is centred on the start of a random interval. Close to zero it begins at 0
          // instead, because the unsigned difference would wrap.
          const uint64_t from = v.first > span / 2 ? v.first - span / 2 : 0;
          int64_t threshold = 0;
          const std::vector<Interval> got = drawnBlocks(tree, from, from + span, 1000.0f, &threshold);
          const int64_t expected = thresholdOf(span, 1000.0f, EventTree::DEFAULT_MERGE_VALUE);
          ASSERT_EQ(got, naive.blocks(from, from + span, expected)) << "span " << span;
          if (!got.empty()) {
            ASSERT_EQ(threshold, expected);
          }
        }
      }
    }
  }
}

struct EdgeCase {
  const char* name;
  // A failed ASSERT returns from this function alone, so the loop over the cases still runs the
  // remaining ones.
  std::function<void()> check;
};

TEST(EventTreeTest, EdgeCases) {
  const EdgeCase cases[] = {
      {"reversed bounds are stored in order",
       [] {
         EventTree tree(16);
         EventNode* n = tree.insert(500, 100);
         EXPECT_EQ(n->start, 100u);
         EXPECT_EQ(n->endTime(), 500u);
         EXPECT_TRUE(n->isLeaf());
         EXPECT_EQ(n->value, 0);
       }},
      {"an interval inside another is one block from 1.25 ticks per pixel",
       [] {
         EventTree tree(16);
         tree.insert(1000, 2000);
         tree.insert(1200, 1500);
         // The second start minus the first end would be -800, but a pair of nested leaves stores
         // a gap of 0, so it merges as soon as the threshold is 1.
         ASSERT_EQ(tree.root()->value, 0);
         int64_t th = 0;
         // 1250 ticks over 1000 pixels: threshold trunc(1.25 x 0.8) = 1.
         EXPECT_EQ(drawnBlocks(tree, 900, 900 + 1250, 1000.0f, &th), (std::vector<Interval>{{1000, 2000}}));
         EXPECT_EQ(th, 1);
         EXPECT_EQ(drawnBlocks(tree, 0, 2000000, 10.0f, &th), (std::vector<Interval>{{1000, 2000}}));
       }},
      {"a one-tick gap merges from a threshold of 2 ticks",
       [] {
         EventTree tree(16);
         tree.insert(1000, 2000);
         tree.insert(2001, 3000);
         int64_t th = 0;
         // 2.5 ticks per pixel: trunc(2.5 x 0.8) = 2 > 1.
         EXPECT_EQ(drawnBlocks(tree, 0, 2500, 1000.0f, &th), (std::vector<Interval>{{1000, 3000}}));
         EXPECT_EQ(th, 2);
         // 2.4 ticks per pixel: trunc(1.92) = 1, the gap shows.
         EXPECT_EQ(drawnBlocks(tree, 0, 2400, 1000.0f, &th), (std::vector<Interval>{{1000, 2000}, {2001, 3000}}));
         EXPECT_EQ(th, 1);
       }},
      {"the insertion past the capacity is refused and changes nothing",
       [] {
         EventTree tree(512000);
         for (uint64_t i = 0; i < 512000; ++i) ASSERT_NE(tree.insert(i * 10, i * 10 + 5), nullptr);
         const EventNode* root = tree.root();
         const uint64_t start = root->start, end = root->endTime();
         // {1, 2} lies inside {0, 5} and would come right after it in start order. Had the refused
         // call linked it, first()->next() would start at 1 instead of 10.
         EXPECT_EQ(tree.insert(1, 2), nullptr);
         EXPECT_EQ(tree.nodeCount(), 512000);
         EXPECT_EQ(tree.root(), root);
         EXPECT_EQ(root->start, start);
         EXPECT_EQ(root->endTime(), end);
         EXPECT_EQ(tree.first()->start, 0u);
         EXPECT_EQ(tree.first()->next()->start, 10u);
       }},
      {"findNext past everything gives last, inside an interval the next one",
       [] {
         EventTree tree(16);
         EXPECT_EQ(tree.findNext(5), nullptr);
         EXPECT_EQ(tree.findPrevious(5), nullptr);
         tree.insert(100, 200);
         tree.insert(300, 400);
         tree.insert(500, 600);
         EXPECT_EQ(tree.findNext(1000), tree.last());
         EXPECT_EQ(tree.findNext(350)->start, 500u);
         // The start must be strictly later: at exactly 300 the answer moves on to 500, while one
         // tick earlier it is still 300.
         EXPECT_EQ(tree.findNext(300)->start, 500u);
         EXPECT_EQ(tree.findNext(299)->start, 300u);
         EXPECT_EQ(tree.findPrevious(50), tree.first());
         // {300, 400} has not ended at 350, so the latest finished interval is {100, 200}.
         EXPECT_EQ(tree.findPrevious(350)->start, 100u);
       }},
      {"the 17th tree is refused",
       [] {
         std::vector<std::unique_ptr<EventTree>> trees;
         EventCollection collection;
         for (int i = 0; i < 16; ++i) {
           trees.push_back(std::make_unique<EventTree>(4));
           EXPECT_EQ(collection.addTree(trees.back().get()), i);
         }
         EventTree extra(4);
         EXPECT_EQ(collection.addTree(&extra), -1);
         EXPECT_EQ(collection.treeCount(), 16);
         EXPECT_EQ(collection.indexOf(&extra), -1);
         EXPECT_EQ(collection.removeTree(&extra), -1);
         // Removal closes the hole, so the tree at 4 moves to 3. An index kept from addTree is out
         // of date once an earlier tree has been removed.
         EXPECT_EQ(collection.removeTree(trees[3].get()), 3);
         EXPECT_EQ(collection.indexOf(trees[4].get()), 3);
       }},
      {"an empty collection has no time span",
       [] {
         EventCollection none;
         uint64_t lo = 0, hi = 0;
         EXPECT_FALSE(none.timeSpan(&lo, &hi));
         EventTree a(4), b(4);
         EventCollection empty(&a);
         empty.addTree(&b);
         EXPECT_FALSE(empty.timeSpan(&lo, &hi));
         // The outputs are written even on failure, with the starting values of a minimum and a
         // maximum search, so a caller has to look at the return value first.
         EXPECT_EQ(lo, ~0ull);
         EXPECT_EQ(hi, 0u);
         b.insert(10, 20);
         a.insert(5, 7);
         EXPECT_TRUE(empty.timeSpan(&lo, &hi));
         EXPECT_EQ(lo, 5u);
         EXPECT_EQ(hi, 20u);
         // The greatest of the trees' last starts: 10 in b against 5 in a. Neither depends on the
         // order in which the trees were added.
         EXPECT_EQ(empty.latestLastStart(), 10u);
         EXPECT_EQ(empty.totalNodeCount(), 2u);
       }},
      {"clear keeps the capacity, the merge value and the allocator",
       [] {
         // Declared before the tree so that it outlives the tree that draws its blocks from it.
         Timeline::DefaultEventNodeAllocator allocator(40000);
         EXPECT_EQ(allocator.tableSize(), 6u);
         EventTree tree(40000, &allocator);
         tree.setMergeValue(5.0f);
         for (uint64_t i = 0; i < 40000; ++i) tree.insert(i * 10, i * 10 + 5);
         EXPECT_EQ(allocator.blocksInUse(), 6u);
         // Refused because the tree holds its 40000 intervals. The refusal has to end with the
         // clear, which the insertion of {7, 9} below confirms.
         EXPECT_EQ(tree.insert(1, 2), nullptr);
         tree.clear();
         EXPECT_EQ(allocator.blocksInUse(), 0u);
         EXPECT_EQ(tree.nodeCount(), 0);
         EXPECT_EQ(tree.root(), nullptr);
         EXPECT_EQ(tree.first(), nullptr);
         EXPECT_EQ(tree.mergeValue(), 5.0f);
         EXPECT_EQ(tree.capacity(), 40000u);
         EXPECT_NE(tree.insert(7, 9), nullptr);
         EXPECT_EQ(tree.first()->start, 7u);
       }},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// Node blocks from the C runtime, each freed when the tree gives its blocks back, so that a read
// of a node after a clear is a use after free; or, with a pool, the same memory for every fill.
class BlockAllocator final : public Timeline::IEventNodeAllocator {
 public:
  // With a pool, blocks says how many runs of BLOCK nodes it holds. The pool stays the caller's
  // and is not deleted here.
  explicit BlockAllocator(EventNode* pool = nullptr, uint32_t blocks = 0) : pool_(pool), poolBlocks_(blocks) {}
  ~BlockAllocator() override { freeAll(); }
  Timeline::EventNodeBlock allocBlock(const void*) override {
    if (pool_) {
      // The next block starts where those already given end: with two handed out, at pool + 2048.
      // The count starts at 0 again after freeAll, so a second fill gets the same addresses in the
      // same order.
      if (given_.size() == poolBlocks_) return {nullptr, 0};
      given_.push_back(pool_ + given_.size() * BLOCK);
    } else {
      given_.push_back(new EventNode[BLOCK]);
    }
    return {given_.back(), BLOCK};
  }
  // The argument is ignored and the whole lot goes back, which fits the use here of one tree per
  // allocator.
  void freeBlock(const void*) override { freeAll(); }
  void freeAll() override {
    if (!pool_) {
      for (EventNode* b : given_) delete[] b;
    }
    // Emptying the list keeps the destructor from deleting the same blocks again once the tree has
    // returned them.
    given_.clear();
  }
  static constexpr uint64_t BLOCK = 1024;

 private:
  EventNode* pool_;
  uint32_t poolBlocks_;
  std::vector<EventNode*> given_;
};

// Every node's fields, its links as places in the pool, and the leaf list.
std::vector<int64_t> layoutOf(const EventTree& tree, const EventNode* pool) {
  const auto at = [pool](const EventNode* n) -> int64_t { return n ? n - pool : -1; };
  std::vector<int64_t> out;
  // The tree must hold at least one interval, because the root is read without a null check.
  std::vector<const EventNode*> stack{tree.root()};
  while (!stack.empty()) {
    const EventNode* n = stack.back();
    stack.pop_back();
    // Links are recorded as offsets from the pool, so two trees match only if their nodes were
    // also handed out in the same order.
    out.insert(out.end(), {at(n), static_cast<int64_t>(n->start), static_cast<int64_t>(n->end), n->value,
                           at(n->parent), at(n->left), at(n->right)});
    // Right goes onto the stack first, so left is popped first and the nodes are listed parent,
    // left, right.
    if (!n->isLeaf()) stack.insert(stack.end(), {n->right, n->left});
  }
  for (const EventNode* l = tree.first(); l; l = l->next()) out.push_back(at(l));
  return out;
}

// Warming the paths of coming insertions only reads: the tree built in the same memory is the
// same node for node, and a clear forgets the paths in flight.
TEST(EventTreeTest, PrefetchedPathsLeaveTheTreeAsItWas) {
  std::mt19937_64 rng(5);
  std::vector<std::vector<Interval>> lists;
  for (Pattern pattern : {Pattern::Random, Pattern::Touching, Pattern::Nested, Pattern::Duplicates}) {
    lists.push_back(makeIntervals(pattern, 3000, rng));
    std::shuffle(lists.back().begin(), lists.back().end(), rng);
  }
  lists.push_back(makeIntervals(Pattern::Sorted, 3000, rng));
  // 8 blocks of 1024 make 8192 nodes; 3000 leaves with their 2999 internal nodes take 5999 of
  // them.
  std::vector<EventNode> pool(8 * BlockAllocator::BLOCK);
  for (const std::vector<Interval>& list : lists) {
    std::vector<int64_t> plain;
    {
      // The scope destroys the plain tree before the second one is built over the same nodes; its
      // recorded layout is what remains for the comparison.
      BlockAllocator allocator(pool.data(), 8);
      EventTree tree(4000, &allocator);
      for (const Interval& v : list) ASSERT_NE(tree.insert(v.first, v.second), nullptr);
      plain = layoutOf(tree, pool.data());
    }
    BlockAllocator allocator(pool.data(), 8);
    EventTree tree(4000, &allocator);
    for (size_t i = 0; i < list.size(); ++i) {
      // Announces the start that will be inserted LOOKAHEAD steps later; near the end of the list
      // there is nothing left to announce.
      if (i + EventTree::LOOKAHEAD < list.size()) tree.prefetchPath(list[i + EventTree::LOOKAHEAD].first);
      ASSERT_NE(tree.insert(list[i].first, list[i].second), nullptr);
    }
    EXPECT_EQ(layoutOf(tree, pool.data()), plain);
  }
  BlockAllocator allocator;
  EventTree tree(4000, &allocator);
  const std::vector<Interval>& list = lists.front();
  for (size_t i = 0; i < 500; ++i) {
    tree.prefetchPath(list[i + EventTree::LOOKAHEAD].first);
    tree.insert(list[i].first, list[i].second);
  }
  // Paths announced in the loop above are still waiting for their insertions. They lead through
  // blocks that this clear deletes, so the loop below, which starts over with the same intervals,
  // must not follow them.
  tree.clear();
  for (size_t i = 0; i < 500; ++i) {
    tree.prefetchPath(list[i + EventTree::LOOKAHEAD].first);
    ASSERT_NE(tree.insert(list[i].first, list[i].second), nullptr);
  }
  EXPECT_TRUE(timeline_test::shapeOf(tree).consistent);
  EXPECT_EQ(tree.nodeCount(), 500);
}

// A full tree's blocks: as many as the table holds, none overlapping another, then none.
TEST(EventTreeTest, TheDefaultAllocatorsBlocksAreDistinct) {
  Timeline::DefaultEventNodeAllocator allocator(512000);
  ASSERT_EQ(allocator.tableSize(), 64u);
  constexpr uint64_t BYTES = sizeof(EventNode) * Timeline::DefaultEventNodeAllocator::BLOCK_NODES;
  std::vector<uintptr_t> blocks;
  for (uint32_t i = 0; i < 64; ++i) {
    // The address of the vector serves as the owner's tag. It stays the same while the contents
    // grow, so the one freeBlock call below returns the 64 blocks together.
    const Timeline::EventNodeBlock b = allocator.allocBlock(&blocks);
    ASSERT_NE(b.nodes, nullptr);
    ASSERT_EQ(b.count, Timeline::DefaultEventNodeAllocator::BLOCK_NODES);
    // Writing the first and the last node touches both ends of the block, which a block shorter
    // than its count might not survive.
    b.nodes[0] = EventNode{i, 0, 0, nullptr, nullptr, nullptr};
    b.nodes[b.count - 1] = EventNode{i, 0, 0, nullptr, nullptr, nullptr};
    blocks.push_back(reinterpret_cast<uintptr_t>(b.nodes));
  }
  EXPECT_EQ(allocator.allocBlock(&blocks).nodes, nullptr);
  std::sort(blocks.begin(), blocks.end());
  // After the sort, comparing neighbours is enough: if a block starts at least BYTES after the one
  // before it, no two can overlap.
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_GE(blocks[i] - blocks[i - 1], BYTES);
  allocator.freeBlock(&blocks);
  EXPECT_EQ(allocator.blocksInUse(), 0u);
  EXPECT_NE(allocator.allocBlock(&blocks).nodes, nullptr);
  // Still 64: the allocation after the release took a block that had already been made.
  EXPECT_EQ(allocator.blocksMade(), 64u);
}

}  // namespace
