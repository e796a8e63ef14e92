#pragma once

#include <cstddef>

namespace mmx {

// Grows the calling thread's malloc arena by about `bytes` of address space and frees it again,
// so that the thread's later allocations up to that much need no call that takes the process's
// memory-map lock for writing (glibc grows a thread's arena one mprotect at a time, as far as
// each allocation needs). Only the page of each piece's header becomes resident, one in 30,
// and the arena keeps it unless it trims its top. Meant for a thread's start, before its first
// allocation picks its arena. Harmless where the allocator works otherwise. Any thread.
void reserveThreadHeap(size_t bytes);

}  // namespace mmx
