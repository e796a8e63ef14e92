/*
 * Runs a callback periodically on its own thread, which pushes the live recording message of each
 * device that is not a recorder. Waiting on a condition variable lets destruction interrupt the
 * pause between ticks. A message period of zero starts no clock.
 */
#include "recording_clock.h"

#include <pthread.h>

#include <chrono>

#include "recording_seconds.h"
#include "sim_device.h"
#include "simulator_impl.h"

namespace devicesim {

RecordingClock::RecordingClock(uint32_t periodMs, std::function<void()> tick) {
  thread_ = std::thread([this, periodMs, tick = std::move(tick)] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return stop_; })) {
      // Unlocked, so the destructor can set stop_ during a slow tick; its join still waits for
      // that tick to return.
      lock.unlock();
      tick();
      lock.lock();
    }
  });
  pthread_setname_np(thread_.native_handle(), "devicesim rec");
}

RecordingClock::~RecordingClock() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SimulatorImpl::startRecordingMessages() {
  if (options_.recordingMessageMs == 0) {
    return;
  }
  recordingClock_ = std::make_unique<RecordingClock>(options_.recordingMessageMs, [this] {
    const uint32_t now = recordingNow();
    for (size_t i = 0; i < devices_.size(); ++i) {
      if (!devices_[i]->recorder()) {
        pushMessage(i, RecordingTimeline::LIVE_MESSAGE, devices_[i]->recording().liveMessage(now));
      }
    }
  });
}

}  // namespace devicesim
