#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "foundation/utils/linear_heap.h"
#include "foundation/utils/prefetch.h"

namespace tree {
class Data;
}

// The memory of a tree's items: taken from the model's heap in blocks and given back all at once
// when the tree is cleared. An item destroyed alone keeps its place until then (the address
// sanitizer is told it is gone). Main thread only.
class ItemHeap {
 public:
  explicit ItemHeap(utils::IHeap* parent);
  ~ItemHeap();
  ItemHeap(const ItemHeap&) = delete;
  ItemHeap& operator=(const ItemHeap&) = delete;

  // Null when the parent heap has no room.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    bool roomAhead = false;
    auto* memory = static_cast<uint8_t*>(allocate(sizeof(T), alignof(T), &roomAhead));
    if (!memory) return nullptr;
    // The place of the item after next, warmed for writing as far as its construction writes it: a
    // tree is built of items of a few sizes made one after the other, and each one's construction
    // would otherwise wait for its lines.
    if (roomAhead) warmForWriting<T>(memory + 2 * (HEADER_BYTES + sizeof(T)));
    return new (memory) T(std::forward<Args>(args)...);
  }
  // Runs the item's destructor; with destroyAll the tree goes on without it.
  void destroy(tree::Data* item);
  // Destroys every item given and gives all blocks back.
  void destroyAll(const std::vector<tree::Data*>& items);

 private:
  // Each item is preceded by its size.
  static constexpr uint64_t HEADER_BYTES = 16;

  // Asks for the lines of the header and of the bytes a new T at item writes, for writing: those
  // T::writtenRanges() gives when it gives them, else all.
  template <typename T>
  static void warmForWriting(const uint8_t* item) {
    utils::prefetch(item - HEADER_BYTES);
    if constexpr (requires { T::writtenRanges(); }) {
      constexpr auto ranges = T::writtenRanges();
#pragma GCC unroll 8
      for (const auto& range : ranges) warmLines(item + range.begin, range.end - range.begin);
    } else {
      warmLines(item, sizeof(T));
    }
  }
  static void warmLines(const uint8_t* bytes, uint64_t size) {
#pragma GCC unroll 64
    for (uint64_t offset = 0; offset < size; offset += 64) utils::prefetch(bytes + offset);
    utils::prefetch(bytes + size - 1);
  }

  // *roomAhead tells whether the block has room for two more items of the size.
  void* allocate(uint64_t size, uint64_t alignment, bool* roomAhead);
  void release();

  utils::LinearHeap blocks_;
  // Items destroyed alone: their places, to be made usable again before the blocks go back.
  std::vector<std::pair<void*, uint64_t>> gone_;
};
