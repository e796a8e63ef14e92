/*
 * Hands out block memory for tree items and takes it back in one go. A block is cut from cursor_
 * to end_; an item destroyed alone is only noted in gone_, and its place is not used again before
 * release.
 */
#include "app/devicetree/item_heap.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

#include "app/devicetree/tree_data.h"

namespace {

// Below the heap's mmap threshold, so that blocks are taken again from memory already mapped;
// about fifty devices each.
constexpr uint64_t BLOCK_BYTES = 120 * 1024;

}  // namespace

ItemHeap::ItemHeap(utils::IHeap* parent) : parent_(parent) {}

ItemHeap::~ItemHeap() { release(); }

// Whatever is left of the previous block stays unused, since cursor_ and end_ move to the new one.
uint8_t* ItemHeap::takeBlock(uint64_t size) {
  const uint64_t bytes = size > BLOCK_BYTES ? size : BLOCK_BYTES;
  auto* block = static_cast<uint8_t*>(parent_->allocate(bytes, HEADER_BYTES));
  if (!block) return nullptr;
  blocks_.push_back(block);
  cursor_ = block;
  end_ = block + bytes;
  return block;
}

void ItemHeap::destroy(tree::Data* item) {
  if (!item) return;
  uint64_t size;
  std::memcpy(&size, reinterpret_cast<uint8_t*>(item) - HEADER_BYTES, sizeof size);
  item->~Data();
  gone_.emplace_back(item, size);
  ASAN_POISON_MEMORY_REGION(item, size);
}

// The list must leave out items already passed to destroy, or their destructors would run twice.
void ItemHeap::destroyAll(const std::vector<tree::Data*>& items) {
  for (tree::Data* item : items) item->~Data();
  release();
}

void ItemHeap::release() {
  for (const auto& [place, size] : gone_) ASAN_UNPOISON_MEMORY_REGION(place, size);
  gone_.clear();
  for (void* block : blocks_) parent_->deallocate(block);
  blocks_.clear();
  cursor_ = end_ = nullptr;
}
