#pragma once

#include <cstdint>

#include "foundation/utils/heap.h"

namespace utils {

// A heap for one short-lived result: blocks come from Size bytes inside the object while they fit,
// then from the parent. Blocks inside are never freed one by one. One thread; lives on its stack.
template <uint64_t Size>
class ScopedTemporaryHeap final : public IHeap {
 public:
  explicit ScopedTemporaryHeap(IHeap* parent = defaultHeap()) : parent_(parent) {}
  ScopedTemporaryHeap(const ScopedTemporaryHeap&) = delete;
  ScopedTemporaryHeap& operator=(const ScopedTemporaryHeap&) = delete;

  void* allocate(uint64_t size, uint64_t alignment) override {
    // The address is aligned, not only the offset: the storage itself is aligned to 16 only.
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage_);
    const uint64_t start = ((base + position_ + alignment - 1) & ~uintptr_t(alignment - 1)) - base;
    if (start <= Size && size <= Size - start) {
      position_ = start + size;
      return storage_ + start;
    }
    return parent_->allocate(size, alignment);
  }
  void deallocate(void* block) override {
    auto* bytes = static_cast<uint8_t*>(block);
    if (bytes >= storage_ && bytes < storage_ + Size) return;
    parent_->deallocate(block);
  }

 private:
  alignas(16) uint8_t storage_[Size];
  uint64_t position_ = 0;
  IHeap* parent_;
};

}  // namespace utils
