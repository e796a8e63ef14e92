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

// Starts loading the cache line holding p to be written soon, owned by this core so that the
// stores need not ask for it (prefetchw; a no-op on processors without it).
inline void prefetchForWrite(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

}  // namespace utils
