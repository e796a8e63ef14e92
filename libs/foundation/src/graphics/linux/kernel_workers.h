#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "graphics/linux/rhi_cpu_kernel.h"

namespace sys {
struct Thread;
}

namespace rhi {

// A few threads that share one big draw with the thread that issues it. run() is called on the
// main thread (the one that records); concurrent calls are serialised. Owned by the device.
class KernelWorkers {
 public:
  static constexpr uint32_t MAX_WORKERS = 8;

  explicit KernelWorkers(uint32_t workers);
  ~KernelWorkers();
  KernelWorkers(const KernelWorkers&) = delete;
  KernelWorkers& operator=(const KernelWorkers&) = delete;

  void run(uint32_t count, uint32_t grain, BandJob job, void* context);

 private:
  static void workerEntry(void* self);
  void workerLoop();
  // Takes bands of the current job until none is left; returns the number done.
  uint32_t drainBands();

  std::mutex runMutex_;  // one job at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The current job; written under mutex_ before generation_ changes.
  BandJob job_ = nullptr;
  void* context_ = nullptr;
  uint32_t count_ = 0;
  uint32_t bandSize_ = 0;
  uint32_t bandCount_ = 0;
  std::atomic<uint32_t> nextBand_{0};
  uint32_t bandsDone_ = 0;   // guarded by mutex_
  uint64_t generation_ = 0;  // guarded by mutex_
  bool stopping_ = false;    // guarded by mutex_
  sys::Thread* threads_[MAX_WORKERS] = {};
  uint32_t threadCount_ = 0;  // set once in the constructor
};

}  // namespace rhi
