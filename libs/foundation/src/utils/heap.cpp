#include "foundation/utils/heap.h"

#include <cstdlib>

#include "foundation/platform/profiler_hook.h"

namespace utils {

void* DefaultHeap::allocate(uint64_t size, uint64_t alignment) {
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* block = nullptr;
  {
    sys::ProfileZone zone("DefaultHeap allocate");
    if (posix_memalign(&block, alignment, size ? size : 1) != 0) block = nullptr;
  }
  sys::profileAlloc(block, size, "DefaultHeap::allocate");
  return block;
}

void DefaultHeap::deallocate(void* block) {
  sys::profileFree(block);
  sys::ProfileZone zone("DefaultHeap dealloc");
  std::free(block);
}

IHeap* defaultHeap() {
  // Initialised once even when several threads ask at once, and never destroyed: threads of
  // libraries (HTTP completions, the protocol library) may still free memory while the process
  // runs its static destructors at exit.
  static DefaultHeap* heap = new DefaultHeap;
  return heap;
}

}  // namespace utils
