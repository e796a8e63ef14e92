/*
 * Replaces the global operator new and delete so that tests can count allocations. Each form of
 * new ends in one allocate function, which bumps a shared total while at least one counter is
 * open. A counter reports the growth of that total since its construction, and a pause sets the
 * open count to zero for its lifetime. Counters and pauses must nest as scopes.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_allocations{0};
std::atomic<int> g_open{0};

void* allocate(std::size_t size, std::size_t alignment) {
  if (g_open.load(std::memory_order_relaxed) > 0) g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the throwing forms would take for a failure.
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (posix_memalign(&block, alignment, size) != 0) {
    block = nullptr;
  }
  return block;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = allocate(size, alignment);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace uitest {

AllocationCounter::AllocationCounter() : start_(g_allocations.load()) { ++g_open; }

AllocationCounter::~AllocationCounter() { --g_open; }

uint64_t AllocationCounter::count() const { return g_allocations.load() - start_; }

// Saves the number of open counters for the destructor to put back. A counter opened inside the
// pause must close before it ends, as the store overwrites the count.
AllocationPause::AllocationPause() : open_(g_open.exchange(0)) {}

AllocationPause::~AllocationPause() { g_open.store(open_); }

}  // namespace uitest

void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
