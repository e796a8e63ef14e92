#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/net/http_connection.h"

namespace nettest {

// What one completion reported, copied out of the call.
struct Outcome {
  net::HTTPResult result = net::HR_Failed;
  int status = 0;
  std::string body;
  bool bodyWasNull = true;
  std::vector<std::pair<std::string, std::string>> headers;
  uint64_t context1 = 0;
  uint64_t context2 = 0;
};

// Collects completions from the HTTP threads; tests wait for them with a generous bound so that
// a fault fails the test instead of hanging it.
class Waiter {
 public:
  // Notifies under the lock: a waiter that sees its count may end the Waiter at once.
  void add(const Outcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back(outcome);
    changed_.notify_all();
  }
  bool waitFor(size_t count, int seconds = 20) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds),
                             [&] { return outcomes_.size() >= count; });
  }
  std::vector<Outcome> outcomes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_.size();
  }

  static Outcome fromInfo(net::HTTPResult result, const net::HTTPResponseInfo* info) {
    Outcome outcome;
    outcome.result = result;
    outcome.status = info->statusCode;
    outcome.bodyWasNull = info->body == nullptr;
    if (info->body) outcome.body.assign(reinterpret_cast<const char*>(info->body), info->bodySize);
    for (uint32_t i = 0; i < info->numHeaders; ++i) {
      outcome.headers.emplace_back(info->headers[i].name, info->headers[i].value);
    }
    outcome.context1 = info->context1;
    outcome.context2 = info->context2;
    return outcome;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
};

}  // namespace nettest
