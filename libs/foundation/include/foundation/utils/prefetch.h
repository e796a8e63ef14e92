#pragma once

namespace utils {

// Starts loading the cache line holding p for a read soon. An asm statement on x86-64, as GCC 12
// at -O2 removes a __builtin_prefetch in a function it has not yet inlined (its mod/ref analysis
// finds no side effect there), as it did with every prefetch of the view walks.
inline void prefetch(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace utils
