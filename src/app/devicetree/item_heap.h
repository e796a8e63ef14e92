#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "foundation/utils/linear_heap.h"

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
    void* memory = allocate(sizeof(T), alignof(T));
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
  }
  // Runs the item's destructor; with destroyAll the tree goes on without it.
  void destroy(tree::Data* item);
  // Destroys every item given and gives all blocks back.
  void destroyAll(const std::vector<tree::Data*>& items);

 private:
  void* allocate(uint64_t size, uint64_t alignment);
  void release();

  utils::LinearHeap blocks_;
  // Items destroyed alone: their places, to be made usable again before the blocks go back.
  std::vector<std::pair<void*, uint64_t>> gone_;
};
