/*
 * Runs an entry function on a POSIX thread described by a heap record that creator and thread
 * share. The creator fills the record before the thread starts; the thread then publishes its
 * kernel id, names itself and calls the entry. The record must outlive the thread, so destroying
 * it joins first.
 */
#include "foundation/platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/utils/heap.h"
#include "platform/linux/alt_signal_stack.h"

namespace sys {

struct Thread {
  pthread_t handle;
  ThreadEntry entry;
  void* argument;
  char name[MAX_THREAD_NAME_LENGTH + 1];
  // Keeps a second joinThread from calling pthread_join again on the same handle, which is
  // undefined.
  bool joined;
  // Set by the thread itself on entry; the handle written by pthread_create may not be visible to
  // the new thread yet, so "am I this thread" is answered from here.
  std::atomic<pid_t> kernelId;
};

namespace {

void* threadEntry(void* record) {
  auto* thread = static_cast<Thread*>(record);
  thread->kernelId.store(gettid(), std::memory_order_release);
  // Stays in scope until the entry has returned, so it covers the whole run of the thread's own
  // code.
  AltSignalStack altStack;
  if (thread->name[0]) {
    profileThreadName(thread->name);
    // The kernel keeps 15 characters and a terminator.
    char shortName[16];
    // Cut to fit, because pthread_setname_np refuses a longer name outright instead of shortening
    // it.
    std::strncpy(shortName, thread->name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = 0;
    pthread_setname_np(pthread_self(), shortName);
  }
  thread->entry(thread->argument);
  return nullptr;
}

}  // namespace

Thread* createThread(const char* name, ThreadEntry entry, void* argument, uint64_t stackSize) {
  auto* thread = utils::heapNew<Thread>(utils::defaultHeap());
  FATAL_ASSERT(thread);
  thread->entry = entry;
  thread->argument = argument;
  thread->joined = false;
  // No thread has kernel id 0, so isCurrentThread answers false until the new thread has stored
  // its own.
  thread->kernelId.store(0, std::memory_order_relaxed);
  std::strncpy(thread->name, name ? name : "", MAX_THREAD_NAME_LENGTH);
  thread->name[MAX_THREAD_NAME_LENGTH] = 0;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A stackSize of 0 keeps the system's default.
  if (stackSize) pthread_attr_setstacksize(&attributes, stackSize);
  int result = pthread_create(&thread->handle, &attributes, threadEntry, thread);
  pthread_attr_destroy(&attributes);
  FATAL_ASSERT_MSG(result == 0, "Thread creation failed");
  return thread;
}

bool joinThread(Thread* thread) {
  if (thread->joined) return true;
  thread->joined = pthread_join(thread->handle, nullptr) == 0;
  return thread->joined;
}

// Blocks until the entry function returns, so a thread that loops must be told to stop beforehand.
// A thread must not destroy itself.
void destroyThread(Thread* thread) {
  if (!thread) return;
  joinThread(thread);
  utils::heapDelete(utils::defaultHeap(), thread);
}

const char* threadName(const Thread* thread) { return thread->name; }

bool isCurrentThread(const Thread* thread) {
  return thread && thread->kernelId.load(std::memory_order_acquire) == gettid();
}

void sleepMs(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep writes the remaining time back into delay, and
  // the loop sleeps only for that rest. 1500 ms starts as 1 s and 500000000 ns.
  while (nanosleep(&delay, &delay) != 0) {
  }
}

}  // namespace sys
