/*
 * Hands out memory by moving a cursor forward through the current block; single allocations are
 * not given back. When a request does not fit, a new block from the parent heap becomes the
 * current one, and its first bytes link to the overflow block taken before it. Reset and
 * destruction walk that chain to free it, so pointers into overflow blocks end there, while reset
 * keeps the first block for reuse.
 */
#include "foundation/utils/linear_heap.h"

#include <cstring>

namespace utils {

namespace {
constexpr uint64_t LINK_SIZE = 8;

// 0 and 1 ask for no alignment; powers of two take the mask, any other alignment the remainder.
uint64_t padFor(const uint8_t* cursor, uint64_t alignment) {
  if (alignment <= 1) return 0;
  const uint64_t address = reinterpret_cast<uintptr_t>(cursor);
  // The negated address under the mask is the gap to the next multiple: address 0x1005 with
  // alignment 8 gives 3.
  if ((alignment & (alignment - 1)) == 0) return (0 - address) & (alignment - 1);
  return (alignment - address % alignment) % alignment;
}
}  // namespace

LinearHeap::LinearHeap(void* buffer, uint64_t capacity, uint64_t overflowBlockSize, IHeap* parent)
    : firstBlock_(static_cast<uint8_t*>(buffer)),
      firstCapacity_(capacity),
      blockBegin_(firstBlock_),
      cursor_(firstBlock_),
      capacity_(capacity),
      parent_(parent),
      overflowBlockSize_(overflowBlockSize) {}

LinearHeap::LinearHeap(IHeap* parent, uint64_t firstBlockSize, uint64_t overflowBlockSize)
    : parent_(parent), overflowBlockSize_(overflowBlockSize) {
  firstBlock_ = parent ? static_cast<uint8_t*>(parent->allocate(firstBlockSize, 1)) : nullptr;
  firstBlockOwned_ = firstBlock_ != nullptr;
  firstCapacity_ = firstBlock_ ? firstBlockSize : 0;
  blockBegin_ = cursor_ = firstBlock_;
  capacity_ = firstCapacity_;
}

LinearHeap::~LinearHeap() {
  releaseOverflowChain();
  if (firstBlockOwned_) parent_->deallocate(firstBlock_);
}

void* LinearHeap::allocate(uint64_t size, uint64_t alignment) {
  uint64_t pad = padFor(cursor_, alignment);
  uint64_t used = static_cast<uint64_t>(cursor_ - blockBegin_);
  // Compared with the room left, so that no sum wraps for a size near the top of the range.
  if (blockBegin_ && pad <= capacity_ - used && size <= capacity_ - used - pad) {
    uint8_t* result = cursor_ + pad;
    cursor_ += pad + size;
    return result;
  }
  if (overflowBlockSize_ == 0 || parent_ == nullptr) return nullptr;

  uint64_t align = alignment ? alignment : 1;
  if (size > UINT64_MAX - pad || align > UINT64_MAX - LINK_SIZE) return nullptr;
  uint64_t need = size + pad;
  // Rounded up to a multiple of the alignment, so the payload is as aligned as the block itself:
  // at alignment 16 the link takes 16 bytes.
  uint64_t header = (LINK_SIZE + align - 1) / align * align;
  if (need > UINT64_MAX - overflowBlockSize_ - header) return nullptr;
  // With an overflow size of 64, a need of 100 gives 128; an exact multiple gains a whole extra
  // step, 128 giving 192.
  uint64_t capacity = need + (overflowBlockSize_ - need % overflowBlockSize_);
  auto* block = static_cast<uint8_t*>(parent_->allocate(header + capacity, align));
  if (!block) return nullptr;

  std::memcpy(block, &overflowChain_, sizeof(overflowChain_));
  overflowChain_ = block;
  blockBegin_ = block + header;
  capacity_ = capacity;
  cursor_ = blockBegin_;

  pad = padFor(cursor_, alignment);
  uint8_t* result = cursor_ + pad;
  cursor_ += pad + size;
  return result;
}

void LinearHeap::reset() {
  releaseOverflowChain();
  blockBegin_ = cursor_ = firstBlock_;
  capacity_ = firstCapacity_;
}

void LinearHeap::releaseOverflowChain() {
  while (overflowChain_) {
    uint8_t* previous;
    // The link lives inside the block, so it must be read before the block is freed.
    std::memcpy(&previous, overflowChain_, sizeof(previous));
    parent_->deallocate(overflowChain_);
    overflowChain_ = previous;
  }
}

}  // namespace utils
