#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "foundation/platform/mutex.h"

namespace sys {
struct Thread;
}

namespace net {

class HTTPRequestImpl;

// The process's libcurl multi handle, driven by the "HTTP" thread, and the small pool of
// "HTTP completion" threads that run completions so that a slow decode or parse does not stall
// transfers. Made on first use; its threads live to the end of the process.
class CurlEngine {
 public:
  static CurlEngine& instance();

  // Any thread. Adds the request's transfer.
  void start(HTTPRequestImpl* request);
  // Any thread. Takes over one reference; ends the transfer if it still runs.
  void abort(HTTPRequestImpl* request);

 private:
  struct Job {
    HTTPRequestImpl* request;
    int code;
    bool timedOut;
  };

  CurlEngine();
  static void transferThread(void* engine);
  static void completionThread(void* engine);
  void runTransfers();
  void runCompletions();
  void finishTransfer(HTTPRequestImpl* request, int code, bool timedOut);
  bool resendOnNewConnection(HTTPRequestImpl* request, int code);

  void* multi_;  // CURLM*, used on the transfer thread (wakeups from any thread)
  sys::Mutex commandMutex_{"http: commands"};
  std::vector<HTTPRequestImpl*> toStart_;  // guarded by commandMutex_
  std::vector<HTTPRequestImpl*> toAbort_;  // guarded by commandMutex_
  std::vector<HTTPRequestImpl*> active_;   // transfer thread only
  std::atomic<uint32_t> commands_{0};      // commands queued since the transfer thread last looked

  std::mutex jobMutex_;
  std::condition_variable jobReady_;
  std::deque<Job> jobs_;  // guarded by jobMutex_
  std::atomic<uint32_t> jobCount_{0};
};

}  // namespace net
