/*
 * Checks thread names, thread identity and the mutex by starting real threads and reading back
 * what they saw.
 */
#include "foundation/platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "foundation/platform/mutex.h"

namespace {

struct Seen {
  char kernelName[32] = {};
  bool current = false;
  const sys::Thread* self = nullptr;
  std::atomic<bool> go{false};
};

// Spins until go is set, because the thread may start before createThread has returned the handle
// that self needs. Storing self before go makes it visible here.
void readSelf(void* argument) {
  auto* seen = static_cast<Seen*>(argument);
  while (!seen->go.load()) sys::sleepMs(0);
  pthread_getname_np(pthread_self(), seen->kernelName, sizeof(seen->kernelName));
  seen->current = sys::isCurrentThread(seen->self);
}

TEST(Thread, NamesAreCutTo255AndTheKernelKeeps15) {
  struct Case {
    std::string name;
    std::string recorded;
    std::string kernel;
  };
  const std::string longName(300, 'n');
  // The kernel name is the first 15 characters, so "WASAPIAudioRecorder: capture" becomes
  // "WASAPIAudioReco".
  const Case cases[] = {
      {"TimedTaskQueue", "TimedTaskQueue", "TimedTaskQueue"},
      {"WASAPIAudioRecorder: capture", "WASAPIAudioRecorder: capture", "WASAPIAudioReco"},
      {longName, longName.substr(0, 255), longName.substr(0, 15)},
  };
  for (const Case& c : cases) {
    Seen seen;
    sys::Thread* thread = sys::createThread(c.name.c_str(), readSelf, &seen, 0);
    seen.self = thread;
    seen.go = true;
    EXPECT_TRUE(sys::joinThread(thread));
    EXPECT_EQ(sys::threadName(thread), c.recorded);
    EXPECT_EQ(seen.kernelName, c.kernel);
    EXPECT_TRUE(seen.current);
    EXPECT_FALSE(sys::isCurrentThread(thread));
    sys::destroyThread(thread);
  }
}

TEST(Mutex, IsReentrantOnOneThreadAndExcludesOthers) {
  sys::Mutex mutex("test");
  EXPECT_STREQ(mutex.name(), "test");
  sys::ScopedLock outer(mutex);
  {
    // A mutex that is not reentrant would hang here. Leaving this scope must undo one lock only:
    // the outer one still has to keep the probe thread out.
    sys::ScopedLock inner(mutex);
  }
  std::atomic<int> otherGotIt{-1};
  struct Args {
    sys::Mutex* mutex;
    std::atomic<int>* result;
  } args{&mutex, &otherGotIt};
  sys::Thread* other = sys::createThread("probe", [](void* a) {
    auto* args = static_cast<Args*>(a);
    bool locked = args->mutex->tryLock();
    if (locked) args->mutex->unlock();
    args->result->store(locked ? 1 : 0);
  }, &args, 0);
  // The result is read next without a join, so this call has to wait for the thread to end; -1
  // would mean the probe never stored a result.
  sys::destroyThread(other);
  EXPECT_EQ(otherGotIt.load(), 0);
}

}  // namespace
