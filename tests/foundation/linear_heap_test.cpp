#include "foundation/utils/linear_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Counts what the linear heap takes from and gives back to its parent.
class CountingHeap : public utils::IHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override {
    sizes.push_back(size);
    ++live;
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override {
    if (!block) return;
    ++released;
    --live;
    utils::defaultHeap()->deallocate(block);
  }
  std::vector<uint64_t> sizes;
  int live = 0;
  int released = 0;
};

TEST(LinearHeap, CallerBufferWithoutOverflowRunsOutAndKeepsEarlierBlocks) {
  alignas(16) uint8_t buffer[64];
  utils::LinearHeap heap(buffer, sizeof(buffer), 0, nullptr);
  auto* a = static_cast<uint8_t*>(heap.allocate(40, 1));
  ASSERT_EQ(a, buffer);
  a[0] = 0x5a;
  EXPECT_EQ(heap.allocate(32, 1), nullptr);
  auto* b = static_cast<uint8_t*>(heap.allocate(24, 1));
  EXPECT_EQ(b, buffer + 40);
  EXPECT_EQ(heap.allocate(1, 1), nullptr);
  EXPECT_EQ(a[0], 0x5a);
}

TEST(LinearHeap, OverflowBlockSizes) {
  struct Case {
    uint64_t size;
    uint64_t alignment;
    uint64_t expectedParentRequest;
  };
  const Case cases[] = {
      {2048, 1, 4096 + 8},  // an exact multiple takes a whole block more
      {100, 1, 2048 + 8},
      {2047, 1, 2048 + 8},
      {100, 16, 2048 + 16},  // the link header is rounded up to the alignment
  };
  for (const Case& c : cases) {
    CountingHeap parent;
    {
      uint8_t buffer[16];
      utils::LinearHeap heap(buffer, sizeof(buffer), 2048, &parent);
      void* block = heap.allocate(c.size, c.alignment);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
      ASSERT_EQ(parent.sizes.size(), 1u) << c.size;
      EXPECT_EQ(parent.sizes[0], c.expectedParentRequest) << c.size << "/" << c.alignment;
    }
    EXPECT_EQ(parent.live, 0);
  }
}

TEST(LinearHeap, AlignedRequestThatFitsExactlyTakesNoOverflowBlock) {
  CountingHeap parent;
  alignas(16) uint8_t buffer[64];
  utils::LinearHeap heap(buffer, sizeof(buffer), 2048, &parent);
  ASSERT_NE(heap.allocate(1, 1), nullptr);
  void* block = heap.allocate(48, 16);  // pad 15 + 48 = 63 bytes after the first one
  EXPECT_EQ(block, buffer + 16);
  EXPECT_TRUE(parent.sizes.empty());
}

TEST(LinearHeap, ResetReturnsEveryOverflowBlockOnceAndRestartsAtTheFirstBlock) {
  CountingHeap parent;
  utils::LinearHeap heap(&parent, 128, 256);
  void* first = heap.allocate(64, 1);
  for (int i = 0; i < 5; ++i) ASSERT_NE(heap.allocate(200, 8), nullptr);
  EXPECT_EQ(parent.live, 6);
  heap.reset();
  EXPECT_EQ(parent.released, 5);
  EXPECT_EQ(heap.allocate(64, 1), first);
}

TEST(LinearHeap, OwnedFirstBlockGoesBackOnDestruction) {
  CountingHeap parent;
  {
    utils::LinearHeap heap(&parent, 128, 0);
    EXPECT_NE(heap.allocate(128, 1), nullptr);
    EXPECT_EQ(heap.allocate(1, 1), nullptr);
  }
  EXPECT_EQ(parent.live, 0);
}

// A parent that has no block above 1 MiB, as a real heap has none near the top of the range.
class BoundedHeap final : public CountingHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override {
    if (size > (1u << 20)) {
      sizes.push_back(size);
      return nullptr;
    }
    return CountingHeap::allocate(size, alignment);
  }
};

// Sizes near the top of the 64-bit range fit no block: the arithmetic never wraps into a small
// request or a pointer past the block.
TEST(LinearHeap, SizesThatFitNoBlockAreRefused) {
  const uint64_t MAX = UINT64_MAX;
  const struct {
    uint64_t overflowBlockSize;
    uint64_t size;
    uint64_t alignment;
  } cases[] = {
      {0, MAX, 1},       {0, MAX - 30, 1},    {0, MAX - 8, 16},
      {2048, MAX, 1},    {2048, MAX - 30, 1}, {2048, MAX - 2047, 1},
      {2048, MAX - 8, 16}, {2048, MAX - 4100, 1},
  };
  for (const auto& c : cases) {
    BoundedHeap parent;
    alignas(16) uint8_t buffer[64];
    utils::LinearHeap heap(buffer, sizeof(buffer), c.overflowBlockSize, &parent);
    ASSERT_EQ(heap.allocate(40, 1), buffer);
    EXPECT_EQ(heap.allocate(c.size, c.alignment), nullptr) << c.overflowBlockSize << " " << c.size;
    for (uint64_t asked : parent.sizes) EXPECT_GE(asked, c.size) << c.size;
    // Nothing moved: the rest of the buffer is still handed out.
    EXPECT_EQ(heap.allocate(24, 1), buffer + 40) << c.size;
  }
}

// Any alignment, not only a power of two, gives an address that is a multiple of it.
TEST(LinearHeap, AlignmentsThatAreNoPowerOfTwo) {
  CountingHeap parent;
  alignas(64) uint8_t buffer[256];
  utils::LinearHeap heap(buffer, sizeof(buffer), 0, &parent);
  for (uint64_t alignment : {3u, 6u, 12u, 24u, 48u, 0u, 1u}) {
    ASSERT_NE(heap.allocate(1, 1), nullptr);
    auto address = reinterpret_cast<uintptr_t>(heap.allocate(5, alignment));
    ASSERT_NE(address, 0u) << alignment;
    if (alignment > 1) {
      EXPECT_EQ(address % alignment, 0u) << alignment;
    }
  }
}

}  // namespace
