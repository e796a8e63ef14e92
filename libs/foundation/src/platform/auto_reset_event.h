#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sys {

// An event that wakes one wait and then resets itself; a signal with nobody waiting is kept for
// the next wait. Any thread may signal; one thread waits.
class AutoResetEvent {
 public:
  static constexpr uint32_t INFINITE_WAIT = ~uint32_t(0);

  void signal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    condition_.notify_one();
  }

  // True when signalled, false when the time limit (milliseconds) passed first.
  bool wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto isSignalled = [this] { return signalled_; };
    if (timeoutMs == INFINITE_WAIT) {
      condition_.wait(lock, isSignalled);
    } else if (!condition_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled)) {
      return false;
    }
    signalled_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool signalled_ = false;  // guarded by mutex_
};

}  // namespace sys
