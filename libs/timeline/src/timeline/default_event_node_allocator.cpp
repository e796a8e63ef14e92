#include "timeline/default_event_node_allocator.h"

#include <sys/mman.h>

#include <utility>

#include "foundation/utils/heap.h"
#include "timeline/event_node.h"

namespace Timeline {

namespace {

constexpr uint64_t HUGE_PAGE = 2ull << 20;
constexpr uint64_t BLOCK_BYTES = sizeof(EventNode) * DefaultEventNodeAllocator::BLOCK_NODES;
static_assert(BLOCK_BYTES * DefaultEventNodeAllocator::RUN_BLOCKS % HUGE_PAGE == 0, "a full run fills huge pages");

}  // namespace

DefaultEventNodeAllocator::DefaultEventNodeAllocator(uint64_t capacity, utils::IHeap* heap)
    : heap_(heap ? heap : utils::defaultHeap()),
      tableSize_(static_cast<uint32_t>(2 * ((capacity + BLOCK_NODES - 1) / BLOCK_NODES))) {
  if (tableSize_ == 0) tableSize_ = 2;
  const uint32_t maxRuns = (tableSize_ + RUN_BLOCKS - 1) / RUN_BLOCKS;
  table_ = static_cast<Entry*>(heap_->allocate(sizeof(Entry) * tableSize_ + sizeof(void*) * maxRuns, alignof(Entry)));
  if (table_) {
    runs_ = reinterpret_cast<void**>(table_ + tableSize_);
  } else {
    tableSize_ = 0;
  }
}

DefaultEventNodeAllocator::~DefaultEventNodeAllocator() {
  for (uint32_t i = 0; i < runCount_; ++i) {
    if (isHuge(i)) {
      // Back to the heap as ordinary pages: whatever it places there next gets no huge pages.
      madvise(runs_[i], BLOCK_BYTES * RUN_BLOCKS, MADV_NOHUGEPAGE);
      madvise(runs_[i], BLOCK_BYTES * RUN_BLOCKS, MADV_DONTNEED);
    }
    heap_->deallocate(runs_[i]);
  }
  if (table_) heap_->deallocate(table_);
}

// Every full run after the first.
bool DefaultEventNodeAllocator::isHuge(uint32_t run) const { return run > 0 && (run + 1) * RUN_BLOCKS <= tableSize_; }

// The next table entry's block, from a new run when the last one is used up.
bool DefaultEventNodeAllocator::makeBlock() {
  if (made_ % RUN_BLOCKS == 0) {
    const uint32_t blocks = tableSize_ - made_ < RUN_BLOCKS ? tableSize_ - made_ : RUN_BLOCKS;
    const uint64_t bytes = BLOCK_BYTES * blocks;
    const bool huge = isHuge(runCount_);
    void* run = heap_->allocate(bytes, huge ? HUGE_PAGE : alignof(EventNode));
    if (!run) return false;
    if (huge) madvise(run, bytes, MADV_HUGEPAGE);   // a hint: without it the tree works the same
    runs_[runCount_++] = run;
  }
  auto* base = static_cast<uint8_t*>(runs_[runCount_ - 1]);
  table_[made_].block = reinterpret_cast<EventNode*>(base + BLOCK_BYTES * (made_ % RUN_BLOCKS));
  ++made_;
  return true;
}

EventNodeBlock DefaultEventNodeAllocator::allocBlock(const void* owner) {
  // A block given back earlier is reused: the tree refills without asking the heap.
  if (used_ == made_ && (made_ >= tableSize_ || !makeBlock())) return {nullptr, 0};
  table_[used_].owner = owner;
  return {table_[used_++].block, BLOCK_NODES};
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
