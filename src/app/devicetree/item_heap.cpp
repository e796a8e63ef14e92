#include "app/devicetree/item_heap.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

#include "app/devicetree/tree_data.h"
#include "foundation/platform/fatal_assert.h"

namespace {

// Below the heap's mmap threshold, so that blocks are taken again from memory already mapped;
// about fifty devices each.
constexpr uint64_t BLOCK_BYTES = 120 * 1024;

}  // namespace

ItemHeap::ItemHeap(utils::IHeap* parent) : blocks_(nullptr, 0, BLOCK_BYTES, parent) {}

ItemHeap::~ItemHeap() { release(); }

void* ItemHeap::allocate(uint64_t size, uint64_t alignment, bool* roomAhead) {
  FATAL_ASSERT(alignment <= HEADER_BYTES);
  auto* block = static_cast<uint8_t*>(blocks_.allocate(HEADER_BYTES + size, HEADER_BYTES));
  if (!block) return nullptr;
  *roomAhead = blocks_.bytesUsedInBlock() + 2 * (HEADER_BYTES + size) <= blocks_.blockCapacity();
  std::memcpy(block, &size, sizeof size);
  return block + HEADER_BYTES;
}

void ItemHeap::destroy(tree::Data* item) {
  if (!item) return;
  uint64_t size;
  std::memcpy(&size, reinterpret_cast<uint8_t*>(item) - HEADER_BYTES, sizeof size);
  item->~Data();
  gone_.emplace_back(item, size);
  ASAN_POISON_MEMORY_REGION(item, size);
}

void ItemHeap::destroyAll(const std::vector<tree::Data*>& items) {
  for (tree::Data* item : items) item->~Data();
  release();
}

void ItemHeap::release() {
  for (const auto& [place, size] : gone_) ASAN_UNPOISON_MEMORY_REGION(place, size);
  gone_.clear();
  blocks_.reset();
}
