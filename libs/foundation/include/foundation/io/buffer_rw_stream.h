#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/io/stream.h"
#include "foundation/utils/heap.h"

namespace io {

// What a buffer stream does with a write that does not fit between cursor and end: write what
// fits.
class ClampBufferBoundaryPolicy {
 protected:
  // Makes room for size bytes at cursor; returns the bytes that may be written.
  uint64_t makeRoom(uint8_t*& begin, uint8_t*& end, uint8_t*& cursor, uint64_t size) {
    if (readOnly_) return 0;
    const uint64_t room = static_cast<uint64_t>(end - cursor);
    return size < room ? size : room;
  }
  void release(uint8_t* begin) {}

  bool readOnly_ = false;
};

// Grows the buffer on the heap: a write that does not fit takes a new block of at least
// tell + size bytes (rounded up to the granularity, and at least double the old block so that
// streams of many small writes copy each byte a bounded number of times) and moves end to
// begin + tell + size.
class ResizeBufferBoundaryPolicy {
 protected:
  uint64_t makeRoom(uint8_t*& begin, uint8_t*& end, uint8_t*& cursor, uint64_t size) {
    const uint64_t position = static_cast<uint64_t>(cursor - begin);
    const uint64_t room = static_cast<uint64_t>(end - cursor);
    if (size <= room) return size;
    const uint64_t needed = position + size;
    if (needed < position) return room;  // overflow
    if (needed > capacity_) {
      uint64_t newCapacity = capacity_ * 2 > needed ? capacity_ * 2 : needed;
      newCapacity = (newCapacity + granularity_ - 1) / granularity_ * granularity_;
      auto* block = static_cast<uint8_t*>(heap_->allocate(newCapacity, 8));
      if (!block) return room;
      if (begin) {
        std::memcpy(block, begin, static_cast<uint64_t>(end - begin));
        heap_->deallocate(begin);
      }
      begin = block;
      capacity_ = newCapacity;
    }
    end = begin + needed;
    cursor = begin + position;
    return size;
  }
  void release(uint8_t* begin) {
    if (begin) heap_->deallocate(begin);
  }

  utils::IHeap* heap_ = nullptr;
  uint64_t granularity_ = 1;
  uint64_t capacity_ = 0;
};

// A stream over one contiguous buffer [begin, end) with a cursor; Policy decides what a write past
// end does. Maps any range that lies inside the buffer. The caller's thread.
template <typename Policy>
class BufferRWStreamT : public IReadWriteStream, protected Policy {
 public:
  ~BufferRWStreamT() override { Policy::release(begin_); }
  BufferRWStreamT(const BufferRWStreamT&) = delete;
  BufferRWStreamT& operator=(const BufferRWStreamT&) = delete;

  uint64_t read(void* destination, uint64_t size) override {
    const uint64_t room = static_cast<uint64_t>(end_ - cursor_);
    const uint64_t n = size < room ? size : room;
    if (n) std::memcpy(destination, cursor_, n);
    cursor_ += n;
    return n;
  }
  uint64_t write(const void* source, uint64_t size) override {
    const uint64_t n = Policy::makeRoom(begin_, end_, cursor_, size);
    if (n) std::memcpy(cursor_, source, n);
    cursor_ += n;
    return n;
  }
  bool seek(int64_t offset, int origin) override {
    const uint8_t* base = origin == SO_Start ? begin_ : origin == SO_Current ? cursor_
                        : origin == SO_End   ? end_   : nullptr;
    if (!base) return false;
    // Compared against the room on either side, so that no sum with the origin can overflow.
    const int64_t position = base - begin_;
    if (offset < -position || offset > (end_ - begin_) - position) return false;
    cursor_ = begin_ + (position + offset);
    return true;
  }
  const void* map(uint64_t size) override {
    return size <= static_cast<uint64_t>(end_ - cursor_) ? cursor_ : nullptr;
  }
  void unmap(const void* view) override {}
  uint64_t tell() const override { return static_cast<uint64_t>(cursor_ - begin_); }
  bool eof() const override { return cursor_ >= end_; }

  // The buffer's bytes [begin, end).
  const uint8_t* data() const { return begin_; }
  uint64_t size() const { return static_cast<uint64_t>(end_ - begin_); }

 protected:
  BufferRWStreamT() = default;

  uint8_t* begin_ = nullptr;
  uint8_t* end_ = nullptr;
  uint8_t* cursor_ = nullptr;
};

// Over a caller's buffer of fixed size; reads and writes move what fits. A buffer given as const
// is read only (writes move nothing).
class BufferRWStream final : public BufferRWStreamT<ClampBufferBoundaryPolicy> {
 public:
  BufferRWStream(void* buffer, uint64_t size) { attach(static_cast<uint8_t*>(buffer), size); }
  BufferRWStream(const void* buffer, uint64_t size) {
    attach(static_cast<uint8_t*>(const_cast<void*>(buffer)), size);
    readOnly_ = true;
  }

 private:
  void attach(uint8_t* buffer, uint64_t size) {
    begin_ = cursor_ = buffer;
    end_ = buffer + size;
  }
};

// Over a heap buffer that grows on write; the buffer goes back to its heap on destruction.
class DynamicBufferRWStream final : public BufferRWStreamT<ResizeBufferBoundaryPolicy> {
 public:
  // initialSize bytes are taken at once (end = begin + initialSize); null heap: the default heap.
  explicit DynamicBufferRWStream(utils::IHeap* heap = nullptr, uint64_t initialSize = 0,
                                 uint64_t granularity = 4096) {
    heap_ = heap ? heap : utils::defaultHeap();
    granularity_ = granularity ? granularity : 1;
    if (initialSize) {
      begin_ = static_cast<uint8_t*>(heap_->allocate(initialSize, 8));
      if (begin_) capacity_ = initialSize;
    }
    cursor_ = begin_;
    end_ = begin_ ? begin_ + initialSize : nullptr;
  }
};

}  // namespace io
