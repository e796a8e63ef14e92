/*
 * Test helpers: a log of library callbacks that threads can share, and the simulator options the
 * suites start from. Recorder::callback appends a copy of each call under the mutex and wakes the
 * waiting test, which then reads copies through calls(), count() or commands(). The context
 * pointer is used as it comes, so a Recorder must outlive every registration made with it.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "devicesim/simulator.h"
#include "xcmplus/xcm_header.h"
#include "xcmplus/xcm_input_stream.h"

// Collects library callbacks for a test: header, payload and the thread they ran on.
struct Recorded {
  xcmplus::XcmHeader header;
  std::vector<uint8_t> payload;
  std::thread::id thread;
};

class Recorder {
 public:
  static void callback(void* context, const xcmplus::XcmHeader& header,
                       xcmplus::XcmInputStream& payload) {
    auto* self = static_cast<Recorder*>(context);
    Recorded r{header, std::vector<uint8_t>(payload.current(), payload.current() + payload.unread()),
               std::this_thread::get_id()};
    // The url is not kept; it is empty in every record.
    r.header.url = "";
    std::lock_guard lock(self->mutex_);
    self->calls_.push_back(std::move(r));
    self->changed_.notify_all();
  }

  // Waits until count calls arrived (or 5 s passed); returns whether they did.
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= count; });
  }
  // Waits for a call with that command word.
  bool waitForCommand(uint32_t command) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const Recorded& r : calls_) {
        if (r.header.command == command) return true;
      }
      return false;
    });
  }
  std::vector<Recorded> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  std::vector<uint32_t> commands() {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> out;
    for (const Recorded& r : calls_) out.push_back(r.header.command);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Recorded> calls_;
};

// All ports are left at 0, so a test has to ask the started simulator which ones it uses.
inline devicesim::SimulatorOptions testOptions(uint32_t cameras = 2, bool recorder = false) {
  devicesim::SimulatorOptions o;
  o.cameras = cameras;
  o.recorder = recorder;
  o.protocolPort = 0;
  o.httpPort = 0;
  o.httpsPort = 0;
  o.scanPort = 0;
  // At 25 frames a second the loop comes round every 0.4 s, so a key frame is never far off.
  o.loopFrames = 10;
  return o;
}
