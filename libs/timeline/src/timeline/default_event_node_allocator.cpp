#include "timeline/default_event_node_allocator.h"

#include <utility>

#include "foundation/utils/heap.h"
#include "timeline/event_node.h"

namespace Timeline {

DefaultEventNodeAllocator::DefaultEventNodeAllocator(uint64_t capacity, utils::IHeap* heap)
    : heap_(heap ? heap : utils::defaultHeap()),
      tableSize_(static_cast<uint32_t>(2 * ((capacity + BLOCK_NODES - 1) / BLOCK_NODES))) {
  if (tableSize_ == 0) tableSize_ = 2;
  table_ = static_cast<Entry*>(heap_->allocate(sizeof(Entry) * tableSize_, alignof(Entry)));
  if (!table_) tableSize_ = 0;
}

DefaultEventNodeAllocator::~DefaultEventNodeAllocator() {
  for (uint32_t i = 0; i < made_; ++i) heap_->deallocate(table_[i].block);
  if (table_) heap_->deallocate(table_);
}

EventNodeBlock DefaultEventNodeAllocator::allocBlock(const void* owner) {
  if (used_ < made_) {
    // A block given back earlier: the tree refills without asking the heap.
    table_[used_].owner = owner;
    return {table_[used_++].block, BLOCK_NODES};
  }
  if (made_ >= tableSize_) return {nullptr, 0};
  auto* block = static_cast<EventNode*>(heap_->allocate(sizeof(EventNode) * BLOCK_NODES, alignof(EventNode)));
  if (!block) return {nullptr, 0};
  table_[made_++] = {owner, block};
  ++used_;
  return {block, BLOCK_NODES};
}

void DefaultEventNodeAllocator::freeBlock(const void* owner) {
  // The owner's blocks move behind the ones still given out.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < used_; ++i) {
    if (table_[i].owner != owner) std::swap(table_[kept++], table_[i]);
  }
  for (uint32_t i = kept; i < used_; ++i) table_[i].owner = nullptr;
  used_ = kept;
}

void DefaultEventNodeAllocator::freeAll() {
  for (uint32_t i = 0; i < used_; ++i) table_[i].owner = nullptr;
  used_ = 0;
}

}  // namespace Timeline
