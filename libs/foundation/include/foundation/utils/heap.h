#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace utils {

// Allocation interface that every create function takes. Implementations say which threads may
// use them.
class IHeap {
 public:
  virtual ~IHeap() = default;
  // A block of at least size bytes aligned to alignment (a power of two), or null.
  virtual void* allocate(uint64_t size, uint64_t alignment) = 0;
  virtual void deallocate(void* block) = 0;
};

// The C runtime's aligned allocation. Thread-safe; one instance per process (defaultHeap).
class DefaultHeap final : public IHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override;
  void deallocate(void* block) override;
};

// The process-wide DefaultHeap, made on first use (safe from any thread).
IHeap* defaultHeap();

// Constructs a T in memory from the heap; null when the heap has none.
template <typename T, typename... Args>
T* heapNew(IHeap* heap, Args&&... args) {
  void* memory = heap->allocate(sizeof(T), alignof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// Destroys an object made by heapNew and gives its memory back to the same heap.
template <typename T>
void heapDelete(IHeap* heap, T* object) {
  if (object) {
    object->~T();
    heap->deallocate(object);
  }
}

}  // namespace utils
