#pragma once

#include <cstdint>

#include "foundation/utils/heap.h"

namespace utils {

// Bump allocator over a caller buffer or a block of its parent, with an optional chain of overflow
// blocks. Frees nothing singly; reset() and destruction release everything at once. Not locked:
// one thread at a time, or under its owner's lock.
class LinearHeap final : public IHeap {
 public:
  // Works in the caller's buffer, which the caller keeps owning.
  LinearHeap(void* buffer, uint64_t capacity, uint64_t overflowBlockSize, IHeap* parent);
  // Takes the first block (alignment 1) from the parent and owns it.
  LinearHeap(IHeap* parent, uint64_t firstBlockSize, uint64_t overflowBlockSize);
  ~LinearHeap() override;

  LinearHeap(const LinearHeap&) = delete;
  LinearHeap& operator=(const LinearHeap&) = delete;

  void* allocate(uint64_t size, uint64_t alignment) override;
  void deallocate(void*) override {}
  void reset();

  uint64_t bytesUsedInBlock() const { return static_cast<uint64_t>(cursor_ - blockBegin_); }
  uint64_t blockCapacity() const { return capacity_; }

 private:
  void releaseOverflowChain();

  uint8_t* firstBlock_ = nullptr;
  bool firstBlockOwned_ = false;
  uint64_t firstCapacity_ = 0;
  uint8_t* blockBegin_ = nullptr;
  uint8_t* cursor_ = nullptr;
  uint64_t capacity_ = 0;
  IHeap* parent_ = nullptr;
  uint8_t* overflowChain_ = nullptr;
  uint64_t overflowBlockSize_ = 0;
};

}  // namespace utils
