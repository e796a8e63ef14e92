#pragma once

#include <mutex>

namespace sys {

// Named lock. Recursive: a thread that holds it may lock it again (callers rely on this).
// The name is reported to the profiler hook with every wait, acquisition and release.
class Mutex {
 public:
  explicit Mutex(const char* name) : name_(name) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();
  bool tryLock();
  const char* name() const { return name_; }

 private:
  std::recursive_mutex mutex_;
  const char* name_;  // set once at construction; a literal or a string that outlives the mutex
};

// Locks the mutex for the guard's scope.
class ScopedLock {
 public:
  explicit ScopedLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~ScopedLock() { mutex_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace sys
