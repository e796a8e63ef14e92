#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// True for a request text that asks for a replay snapshot ("GET /replay.jpg").
bool isReplayRequest(const std::string& request);

// The devices' replay snapshots: each request is answered on a thread of its own, so that
// requests of one client overlap as they do on a camera; to a Digest answer of one of the
// accounts (http_snapshot.h), "/replay.jpg" with a session id gives the recording's picture of
// the asked moment and "/snap.jpg" the live picture; anything else 404. Any thread; owned by the
// simulator, which stops it before the devices go.
class HttpServer {
 public:
  HttpServer(size_t devices, std::vector<UserAccount> users, uint32_t loopFrames)
      : users_(std::move(users)), loopFrames_(loopFrames), stats_(devices) {}
  ~HttpServer() { stop(); }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Takes the socket (blocking writes from here on) and answers the request, then closes it; a
  // replay status other than 0 answers every "/replay.jpg" with that status and no body.
  void serve(int fd, size_t device, uint32_t replyDelayMs, uint32_t replayStatus, const std::string& request);
  void stop();
  HttpStats stats(size_t device) const;

 private:
  void answer(int fd, size_t device, uint32_t replyDelayMs, uint32_t replayStatus, const std::string& request);

  const std::vector<UserAccount> users_;
  const uint32_t loopFrames_;
  mutable std::mutex mutex_;
  std::vector<HttpStats> stats_;       // guarded by mutex_
  std::vector<uint32_t> inFlight_ = std::vector<uint32_t>(stats_.size());   // guarded by mutex_
  std::condition_variable idle_;
  uint32_t answering_ = 0;             // threads still answering; guarded by mutex_
  std::atomic<bool> stopping_{false};
};

}  // namespace devicesim
