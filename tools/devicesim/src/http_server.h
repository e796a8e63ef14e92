#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// The devices' HTTP side: each connection that the sniffer finds to be HTTP is answered on a
// thread of its own, so that requests of one client overlap as they do on a camera; "/replay.jpg"
// gives the recording's picture of the asked moment, anything else 404. Any thread; owned by the
// simulator, which stops it before the devices go.
class HttpServer {
 public:
  explicit HttpServer(size_t devices) : stats_(devices) {}
  ~HttpServer() { stop(); }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Takes the socket (blocking reads and writes from here on).
  void serve(int fd, size_t device, uint32_t replyDelayMs);
  void stop();
  HttpStats stats(size_t device) const;

 private:
  void answer(int fd, size_t device, uint32_t replyDelayMs);

  mutable std::mutex mutex_;
  std::vector<HttpStats> stats_;       // guarded by mutex_
  std::vector<uint32_t> inFlight_ = std::vector<uint32_t>(stats_.size());   // guarded by mutex_
  std::vector<std::thread> threads_;   // guarded by mutex_
  std::atomic<bool> stopping_{false};
};

}  // namespace devicesim
