#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace devicesim {

// Calls its tick on a thread of its own ("devicesim rec") every period until destroyed.
class RecordingClock {
 public:
  RecordingClock(uint32_t periodMs, std::function<void()> tick);
  ~RecordingClock();
  RecordingClock(const RecordingClock&) = delete;
  RecordingClock& operator=(const RecordingClock&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;   // guarded by mutex_
  std::thread thread_;
};

}  // namespace devicesim
