#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "foundation/utils/heap.h"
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
    static_assert(alignof(T) <= HEADER_BYTES);
    // Items follow one another in a block, each after its header and rounded up to the header's
    // alignment.
    constexpr uint64_t step = (HEADER_BYTES + sizeof(T) + HEADER_BYTES - 1) / HEADER_BYTES * HEADER_BYTES;
    uint8_t* place = static_cast<uint64_t>(end_ - cursor_) >= step ? cursor_ : takeBlock(step);
    if (!place) return nullptr;
    cursor_ = place + step;
    const uint64_t size = sizeof(T);
    std::memcpy(place, &size, sizeof size);
    // The place of the item after next, warmed for writing as far as its construction writes it: a
    // tree is built of items of a few sizes made one after the other, and each one's construction
    // would otherwise wait for its lines.
    if (static_cast<uint64_t>(end_ - cursor_) >= 2 * step) warmForWriting<T>(place + HEADER_BYTES + 2 * step);
    return new (place + HEADER_BYTES) T(std::forward<Args>(args)...);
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

  // A new block of at least size bytes, made the current one; null when the parent has no room.
  uint8_t* takeBlock(uint64_t size);
  void release();

  utils::IHeap* parent_;
  std::vector<void*> blocks_;
  // The free part of the current block.
  uint8_t* cursor_ = nullptr;
  uint8_t* end_ = nullptr;
  // Items destroyed alone: their places, to be made usable again before the blocks go back.
  std::vector<std::pair<void*, uint64_t>> gone_;
};
