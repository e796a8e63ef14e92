#pragma once

#include <cstdint>

#include "timeline/i_event_node_allocator.h"

namespace utils {
class IHeap;
}

namespace Timeline {

// Blocks of BLOCK_NODES nodes, recorded in a table sized once for the leaves and the internal
// nodes of a full tree (2 x ceil(capacity / BLOCK_NODES) entries). The heap gives them in runs of
// up to RUN_BLOCKS; every run after the first fills whole huge pages, so that the walks of a large
// tree, which touch a node of another page at nearly every level, rarely miss the TLB, while a
// small tree keeps to ordinary pages. Blocks given back are kept for the next fill (a tree
// reloaded after a full reset asks no heap) and freed with the allocator. Main thread only, like
// its trees.
class DefaultEventNodeAllocator final : public IEventNodeAllocator {
 public:
  static constexpr uint64_t BLOCK_NODES = 16384;
  static constexpr uint32_t RUN_BLOCKS = 8;   // 6 MiB of 48-byte nodes: three 2 MiB pages

  // heap null: the default heap.
  explicit DefaultEventNodeAllocator(uint64_t capacity, utils::IHeap* heap = nullptr);
  ~DefaultEventNodeAllocator() override;
  DefaultEventNodeAllocator(const DefaultEventNodeAllocator&) = delete;
  DefaultEventNodeAllocator& operator=(const DefaultEventNodeAllocator&) = delete;

  EventNodeBlock allocBlock(const void* owner) override;
  void freeBlock(const void* owner) override;
  void freeAll() override;

  uint32_t tableSize() const { return tableSize_; }
  uint32_t blocksInUse() const { return used_; }
  uint32_t blocksMade() const { return made_; }

 private:
  struct Entry {
    const void* owner;
    EventNode* block;
  };

  bool isHuge(uint32_t run) const;
  bool makeBlock();

  utils::IHeap* heap_;
  Entry* table_;
  void** runs_ = nullptr;   // the heap's runs, ceil(tableSize_ / RUN_BLOCKS) at most
  uint32_t tableSize_;
  uint32_t used_ = 0;   // entries [0, used_) are given out, [used_, made_) kept free
  uint32_t made_ = 0;
  uint32_t runCount_ = 0;
};

}  // namespace Timeline
