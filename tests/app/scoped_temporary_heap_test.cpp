/*
 * Checks when a heap with built-in storage turns to its parent, by counting the calls that arrive
 * there.
 */
#include "platform/linux/scoped_temporary_heap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Counts what reaches the parent.
class CountingHeap : public utils::IHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override {
    ++allocations;
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override {
    ++deallocations;
    utils::defaultHeap()->deallocate(block);
  }
  int allocations = 0;
  int deallocations = 0;
};

TEST(ScopedTemporaryHeap, TakesFromItsStorageUntilFullThenFromTheParent) {
  CountingHeap parent;
  {
    utils::ScopedTemporaryHeap<2048> heap(&parent);
    void* first = heap.allocate(3, 1);
    void* aligned = heap.allocate(100, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    EXPECT_GE(static_cast<uint8_t*>(aligned), static_cast<uint8_t*>(first) + 3);
    // The first block starts the storage; the rest of it fills up exactly.
    const uint64_t used = uint64_t(static_cast<uint8_t*>(aligned) + 100 - static_cast<uint8_t*>(first));
    // The used count includes the padding before the aligned block. If the storage starts on a
    // multiple of 64, that block sits at offset 64, used is 164 and the last 1884 bytes fill the
    // 2048.
    void* rest = heap.allocate(2048 - used, 1);
    EXPECT_EQ(parent.allocations, 0);
    void* spill = heap.allocate(64, 8);
    EXPECT_EQ(parent.allocations, 1);
    // Blocks from the storage go back without a call to the parent; only the spilled one reaches
    // it.
    heap.deallocate(first);
    heap.deallocate(rest);
    EXPECT_EQ(parent.deallocations, 0);
    heap.deallocate(spill);
    EXPECT_EQ(parent.deallocations, 1);
    void* large = heap.allocate(4096, 8);
    EXPECT_EQ(parent.allocations, 2);
    heap.deallocate(large);
  }
  EXPECT_EQ(parent.deallocations, 2);
}

}  // namespace
