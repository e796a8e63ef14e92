/*
 * Exercises where a vector with inline storage turns to its heap, what it requests there, and what
 * survives a refused allocation. A counting heap logs granted requests and forwards them to the
 * default heap, so tests can compare the log with the expected growth. It is declared before the
 * vector using it and therefore outlives it.
 */
#include "foundation/utils/inline_vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CountingHeap : public utils::IHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override {
    // Refusing before the log is touched keeps sizes, alignments and live to granted requests.
    if (refuse) return nullptr;
    sizes.push_back(size);
    alignments.push_back(alignment);
    ++live;
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override {
    if (!block) return;
    --live;
    utils::defaultHeap()->deallocate(block);
  }
  std::vector<uint64_t> sizes;
  std::vector<uint64_t> alignments;
  int live = 0;
  bool refuse = false;
};

TEST(InlineVector, StaysInlineFor16ThenDoublesOnItsHeap) {
  CountingHeap heap;
  {
    utils::InlineVector<uint32_t, 16> v(&heap, 32);
    for (uint32_t i = 0; i < 16; ++i) ASSERT_TRUE(v.push_back(i));
    EXPECT_TRUE(v.isInline());
    EXPECT_TRUE(heap.sizes.empty());
    for (uint32_t i = 16; i < 100; ++i) ASSERT_TRUE(v.push_back(i));
    // Pushes 17, 33 and 65 each find the vector full, so capacity goes 16, 32, 64, 128 at 4 bytes
    // per element.
    EXPECT_EQ(heap.sizes, (std::vector<uint64_t>{32 * 4, 64 * 4, 128 * 4}));
    EXPECT_EQ(heap.alignments, (std::vector<uint64_t>{32, 32, 32}));
    EXPECT_EQ(heap.live, 1);  // each outgrown heap block went back
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(v[i], i);
    v.clear();
    EXPECT_EQ(v.capacity(), 128u);
  }
  // The inner scope has ended, so v's destructor has already run.
  EXPECT_EQ(heap.live, 0);
}

TEST(InlineVector, WithoutInlineStorageTheFirstBlockHolds16) {
  CountingHeap heap;
  utils::InlineVector<uint64_t, 0> v(&heap);
  ASSERT_TRUE(v.push_back(7));
  EXPECT_EQ(heap.sizes, (std::vector<uint64_t>{16 * 8}));
  v.destroy();
  EXPECT_EQ(heap.live, 0);
}

TEST(InlineVector, FailedGrowthLeavesTheVectorIntact) {
  CountingHeap heap;
  utils::InlineVector<uint8_t, 2> v(&heap);
  v.push_back(1);
  v.push_back(2);
  // Both inline slots are taken, so the next push must ask the heap.
  heap.refuse = true;
  EXPECT_FALSE(v.push_back(3));
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1], 2);
}

TEST(InlineVector, EraseKeepsOrderAndUnorderedEraseMovesTheLast) {
  utils::InlineVector<int, 8> v;
  for (int i = 0; i < 5; ++i) v.push_back(i);
  v.erase(1);
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{0, 2, 3, 4}));
  // The last element, 4, fills slot 0, turning {0, 2, 3, 4} into {4, 2, 3}.
  v.eraseUnordered(0);
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{4, 2, 3}));
}

}  // namespace
