/*
 * Answers each request on a detached thread. serve() takes the socket, counts the thread and
 * starts it; answer() parses the request line, records statistics, waits out the reply delay,
 * sends one response and closes the socket. mutex_ guards the counters and statistics but is not
 * held while waiting, making a picture or sending, so requests can overlap. The threads use this
 * object, so stop() has to wait until answering_ is back at zero before the object may go.
 */
#include "http_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "http_digest.h"
#include "http_snapshot.h"
#include "replay_region.h"
#include "replay_snapshot.h"

namespace devicesim {

namespace {

// Limits the per-request lists of a device; the request count and the maximum in flight go on
// beyond it.
constexpr size_t MAX_RECORDED = 256;

// The value of a query parameter, or fallback.
uint32_t parameter(const std::string& query, const char* name, uint32_t fallback) {
  const std::string key = std::string(name) + "=";
  size_t at = 0;
  while ((at = query.find(key, at)) != std::string::npos) {
    // A hit counts only at the start of a parameter name: for sec, "msec=3&sec=7" skips the first
    // hit and gives 7. The number ends at the first character that is not a digit.
    if (at == 0 || query[at - 1] == '&' || query[at - 1] == '?') {
      return static_cast<uint32_t>(std::strtoul(query.c_str() + at + key.size(), nullptr, 10));
    }
    at += key.size();
  }
  return fallback;
}

// send() may take only part of the data, hence the loop. An error drops the rest, and MSG_NOSIGNAL
// keeps a client that has gone away from ending the process with SIGPIPE.
void sendAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

// Compares only the beginning of the request; answer() later wants the path to match exactly.
bool isReplayRequest(const std::string& request) { return request.rfind("GET /replay.jpg", 0) == 0; }

void HttpServer::serve(int fd, size_t device, uint32_t replyDelayMs, uint32_t replayStatus, const std::string& request) {
  std::lock_guard lock(mutex_);
  // The socket belongs to this call even when it is refused, so it is closed here.
  if (stopping_ || fd < 0 || device >= stats_.size()) {
    if (fd >= 0) ::close(fd);
    return;
  }
  // Counted before the thread exists and under the lock, so that stop() cannot see zero while a
  // thread is about to start.
  ++answering_;
  // The request is captured by value, since the thread outlives this call.
  std::thread([this, fd, device, replyDelayMs, replayStatus, request] {
    answer(fd, device, replyDelayMs, replayStatus, request);
    std::lock_guard done(mutex_);
    // Notified with mutex_ held: stop() cannot return, and idle_ cannot be destroyed, before this
    // call is done.
    if (--answering_ == 0) idle_.notify_all();
  }).detach();
}

void HttpServer::stop() {
  // Set before the lock is taken: a serve() that gets the lock later sees it and refuses, one that
  // had it earlier is already counted. It also cuts short the reply delays.
  stopping_ = true;
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return answering_ == 0; });
}

HttpStats HttpServer::stats(size_t device) const {
  std::lock_guard lock(mutex_);
  return device < stats_.size() ? stats_[device] : HttpStats{};
}

void HttpServer::answer(int fd, size_t device, uint32_t replyDelayMs, uint32_t replayStatus,
                        const std::string& request) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const size_t lineEnd = request.find("\r\n");
  // A request without a line end gives an empty line, thus an empty target and a 404.
  const std::string line = request.substr(0, lineEnd == std::string::npos ? 0 : lineEnd);
  const size_t pathStart = line.find(' ');
  const size_t pathEnd = line.find(' ', pathStart + 1);
  const std::string target = pathStart == std::string::npos || pathEnd == std::string::npos
                                 ? std::string()
                                 : line.substr(pathStart + 1, pathEnd - pathStart - 1);
  const size_t question = target.find('?');
  const std::string path = target.substr(0, question);
  const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
  {
    std::lock_guard lock(mutex_);
    HttpStats& s = stats_[device];
    ++s.requests;
    // Counted on arrival, before the delay, so that requests waiting at the same time show up as
    // overlapping. The count includes this request.
    uint32_t now = ++inFlight_[device];
    if (now > s.maxInFlight) s.maxInFlight = now;
    if (s.targets.size() < MAX_RECORDED) {
      s.targets.push_back(target);
      s.inFlightAtArrival.push_back(now);
      s.authorizations.push_back(authorizationScheme(request));
    }
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyDelayMs);
  // Sleeps in short steps, so that stop() need not wait for a long delay to run out.
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string head;
  std::vector<uint8_t> body;
  if (isSnapshotRequest(request)) {
    std::string response = answerHttpRequest(request, users_, loopFrames_);
    // The new header goes right behind the status line, before the headers and body that
    // answerHttpRequest() wrote.
    response.insert(response.find("\r\n") + 2, "Connection: close\r\n");
    {
      std::lock_guard lock(mutex_);
      --inFlight_[device];
    }
    sendAll(fd, response.data(), response.size());
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    return;
  }
  const bool replay = line.rfind("GET ", 0) == 0 && path == "/replay.jpg";
  // The order of the cases matters: a client without a valid answer gets the challenge even when a
  // refusal status is set, and only an authorized one sees that status.
  if (replay && !digestAuthorized(request, users_)) {
    head = "HTTP/1.1 401 Unauthorized\r\n" + digestChallenge() + "\r\n";
  } else if (replay && replayStatus != 0) {
    head = "HTTP/1.1 " + std::to_string(replayStatus) + " Replay Refused\r\n";
  } else if (replay && parameter(query, "sessionid", 0) != 0) {
    ReplayRegion region;
    const uint32_t sec = parameter(query, "sec", 0), ms = parameter(query, "ms", 0), height = parameter(query, "height", 120);
    body = replayRegionOf(query, &region) ? replaySnapshotRegion(sec, ms, height, region) : replaySnapshot(sec, ms, height);
    head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n";
  } else {
    head = "HTTP/1.1 404 Not Found\r\n";
  }
  // Each head above ends with a complete line, so this adds the last headers and the blank line.
  // Only the 200 case fills body; the others send length 0.
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  {
    // Counted out before the bytes go, so that a client that starts its next request at once
    // never sees this one still running.
    std::lock_guard lock(mutex_);
    --inFlight_[device];
  }
  sendAll(fd, head.data(), head.size());
  sendAll(fd, body.data(), body.size());
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace devicesim
