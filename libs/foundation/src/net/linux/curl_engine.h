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
// transfers. Made on first use; at exit its threads are stopped and joined, before the libraries
// they use (OpenSSL, curl) and the objects completions reach are torn down. Transfers still
// running then are left, and no completion is called any more.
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
  static void stopAtExit();
  void stop();
  static void transferThread(void* engine);
  static void completionThread(void* engine);
  void runTransfers();
  void runCompletions();
  void finishTransfer(HTTPRequestImpl* request, int code, bool timedOut);
  bool resendOnNewConnection(HTTPRequestImpl* request, int code);

  void* multi_;  // CURLM*, used on the transfer thread (wakeups from any thread)
  const int process_;  // the process the threads run in
  sys::Thread* transferThread_ = nullptr;
  std::vector<sys::Thread*> completionThreads_;
  std::atomic<bool> stopping_{false};
  sys::Mutex commandMutex_{"http: commands"};
  std::vector<HTTPRequestImpl*> toStart_;  // guarded by commandMutex_
  std::vector<HTTPRequestImpl*> toAbort_;  // guarded by commandMutex_
  std::vector<HTTPRequestImpl*> active_;   // transfer thread only
  std::atomic<uint32_t> commands_{0};      // commands queued since the transfer thread last looked

  std::mutex jobMutex_;
  std::condition_variable jobReady_;
  std::deque<Job> jobs_;  // guarded by jobMutex_
  bool completionsStopped_ = false;  // guarded by jobMutex_
  std::atomic<uint32_t> jobCount_{0};
};

}  // namespace net
