#pragma once

#include <cstdint>

namespace sys {

struct Thread;
using ThreadEntry = void (*)(void* argument);

constexpr uint32_t MAX_THREAD_NAME_LENGTH = 255;

// Every thread of the system's own is made here. The name (cut at 255 characters) is given to the
// profiler hook and the kernel (which shows its first 15 characters). Stack size 0 = default.
Thread* createThread(const char* name, ThreadEntry entry, void* argument, uint64_t stackSize);
// Waits without limit for the thread to end; true when the wait succeeded.
bool joinThread(Thread* thread);
// Waits without limit, then frees the record.
void destroyThread(Thread* thread);
const char* threadName(const Thread* thread);
// True when called on the given thread.
bool isCurrentThread(const Thread* thread);
void sleepMs(uint32_t milliseconds);

}  // namespace sys
