/*
 * Splits a range of items into bands that a fixed set of threads and the calling thread take from
 * one atomic counter. run() publishes a job under mutex_, raises generation_ so that waiting
 * workers see it, drains bands itself and then waits until the finished bands add up to
 * bandCount_. A job too small to split runs directly on the caller.
 */
#include "graphics/linux/kernel_workers.h"

#include <cstdio>

#include "foundation/platform/thread.h"

namespace rhi {

KernelWorkers::KernelWorkers(uint32_t workers) {
  if (workers > MAX_WORKERS) workers = MAX_WORKERS;
  for (uint32_t i = 0; i < workers; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "rhi kernel %u", i);
    threads_[i] = sys::createThread(name, &KernelWorkers::workerEntry, this, 0);
    // Stopping at the first failure keeps threads_ filled without gaps up to threadCount_, and
    // run() sizes its bands for the threads that exist.
    if (!threads_[i]) break;
    ++threadCount_;
  }
}

KernelWorkers::~KernelWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (uint32_t i = 0; i < threadCount_; ++i) sys::destroyThread(threads_[i]);
}

void KernelWorkers::workerEntry(void* self) { static_cast<KernelWorkers*>(self)->workerLoop(); }

uint32_t KernelWorkers::drainBands() {
  uint32_t done = 0;
  for (;;) {
    uint32_t band = nextBand_.fetch_add(1, std::memory_order_acq_rel);
    if (band >= bandCount_) return done;
    uint32_t first = band * bandSize_;
    uint32_t end = first + bandSize_ < count_ ? first + bandSize_ : count_;
    job_(context_, first, end);
    ++done;
  }
}

void KernelWorkers::workerLoop() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    uint32_t done = drainBands();
    std::lock_guard<std::mutex> lock(mutex_);
    bandsDone_ += done;
    if (bandsDone_ == bandCount_) done_.notify_all();
  }
}

void KernelWorkers::run(uint32_t count, uint32_t grain, BandJob job, void* context) {
  if (count == 0) return;
  if (grain == 0) grain = 1;
  uint32_t parts = threadCount_ + 1;
  // About four bands for each thread, rounded up, so that a slow thread holds up little: 1080 rows
  // with 3 workers give (1080 + 15) / 16 = 68 rows a band, in 16 bands.
  uint32_t bandSize = (count + parts * 4 - 1) / (parts * 4);
  if (bandSize < grain) bandSize = grain;
  if (threadCount_ == 0 || bandSize >= count) {
    job(context, 0, count);
    return;
  }
  std::lock_guard<std::mutex> runLock(runMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = job;
    context_ = context;
    count_ = count;
    bandSize_ = bandSize;
    bandCount_ = (count + bandSize - 1) / bandSize;
    bandsDone_ = 0;
    nextBand_.store(0, std::memory_order_release);
    ++generation_;
  }
  wake_.notify_all();
  uint32_t done = drainBands();
  std::unique_lock<std::mutex> lock(mutex_);
  bandsDone_ += done;
  done_.wait(lock, [&] { return bandsDone_ == bandCount_; });
}

}  // namespace rhi
