#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"

namespace utils {

// Growable array of plain data with inline storage for N elements; further storage comes from a
// heap (defaultHeap unless given), doubling from 16. Elements move by copying bytes, so T must be
// trivially copyable. Not locked.
template <typename T, size_t N>
class InlineVector {
  static_assert(std::is_trivially_copyable_v<T>, "InlineVector moves elements by copying bytes");

 public:
  explicit InlineVector(IHeap* heap = defaultHeap(), uint64_t alignment = 8)
      : heap_(heap), alignment_(alignment < alignof(T) ? alignof(T) : alignment) {}
  ~InlineVector() { destroy(); }

  InlineVector(const InlineVector&) = delete;
  InlineVector& operator=(const InlineVector&) = delete;

  T* begin() { return begin_; }
  T* end() { return end_; }
  const T* begin() const { return begin_; }
  const T* end() const { return end_; }
  T* data() { return begin_; }
  const T* data() const { return begin_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  size_t capacity() const { return static_cast<size_t>(capacityEnd_ - begin_); }
  bool empty() const { return begin_ == end_; }
  bool isInline() const { return begin_ == inlineStorage(); }

  T& operator[](size_t index) {
    FATAL_ASSERT(index < size());
    return begin_[index];
  }
  const T& operator[](size_t index) const {
    FATAL_ASSERT(index < size());
    return begin_[index];
  }
  T& back() { return (*this)[size() - 1]; }

  // False when the heap cannot give the larger storage; the vector is then unchanged.
  bool push_back(const T& value) {
    if (end_ == capacityEnd_ && !grow(capacity() ? capacity() * 2 : 16)) return false;
    std::memcpy(static_cast<void*>(end_), &value, sizeof(T));
    ++end_;
    return true;
  }

  // Appends an element whose bytes the caller writes; null when the heap cannot give the larger
  // storage (the vector is then unchanged).
  T* appendForOverwrite() {
    if (end_ == capacityEnd_ && !grow(capacity() ? capacity() * 2 : 16)) return nullptr;
    return end_++;
  }

  // push_back under the name the views use.
  bool pushBack(const T& value) { return push_back(value); }

  void pop_back() {
    FATAL_ASSERT(!empty());
    --end_;
  }

  bool reserve(size_t count) { return count <= capacity() || grow(count); }

  // Removes the element at index; later elements move up and keep their order.
  void erase(size_t index) {
    FATAL_ASSERT(index < size());
    std::memmove(static_cast<void*>(begin_ + index), begin_ + index + 1,
                 (size() - index - 1) * sizeof(T));
    --end_;
  }

  // Removes the element at index by moving the last element into its place.
  void eraseUnordered(size_t index) {
    FATAL_ASSERT(index < size());
    begin_[index] = end_[-1];
    --end_;
  }

  void clear() { end_ = begin_; }

  // Empties the vector and gives heap storage back; inline storage is never freed.
  void destroy() {
    if (!isInline()) heap_->deallocate(begin_);
    begin_ = end_ = inlineStorage();
    capacityEnd_ = begin_ + N;
  }

 private:
  T* inlineStorage() { return reinterpret_cast<T*>(storage_); }
  const T* inlineStorage() const { return reinterpret_cast<const T*>(storage_); }

  bool grow(size_t newCapacity) {
    auto* block = static_cast<T*>(heap_->allocate(newCapacity * sizeof(T), alignment_));
    if (!block) return false;
    size_t count = size();
    if (count) std::memcpy(static_cast<void*>(block), begin_, count * sizeof(T));
    if (!isInline()) heap_->deallocate(begin_);
    begin_ = block;
    end_ = block + count;
    capacityEnd_ = block + newCapacity;
    return true;
  }

  alignas(T) unsigned char storage_[N ? N * sizeof(T) : 1];
  T* begin_ = reinterpret_cast<T*>(storage_);
  T* end_ = reinterpret_cast<T*>(storage_);
  T* capacityEnd_ = reinterpret_cast<T*>(storage_) + N;
  IHeap* heap_;
  uint64_t alignment_;
};

}  // namespace utils
