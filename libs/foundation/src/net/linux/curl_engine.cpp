#include "net/linux/curl_engine.h"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/thread.h"
#include "net/linux/http_records.h"

namespace net {

namespace {

constexpr int COMPLETION_THREADS = 2;
// Completions parse replies into a buffer on their stack.
constexpr uint64_t COMPLETION_STACK = 1u << 20;
// How often time-outs are checked while transfers run.
constexpr int ACTIVE_POLL_MS = 20;
// A finished transfer is usually followed at once by the next request (a queue refilling
// itself from its completion): after a transfer or a completion ends, both sides look for work
// this long before they sleep, which saves two wake-ups per request.
constexpr uint64_t SPIN_TICKS = 10000;  // 1 ms of the 10 MHz counter

template <typename Ready>
bool spinFor(Ready ready) {
  const uint64_t until = sys::performanceCounter() + SPIN_TICKS;
  do {
    if (ready()) return true;
    __builtin_ia32_pause();
  } while (sys::performanceCounter() < until);
  return false;
}

}  // namespace

CurlEngine& CurlEngine::instance() {
  static CurlEngine* engine = new CurlEngine();
  return *engine;
}

CurlEngine::CurlEngine() : process_(::getpid()) {
  FATAL_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
  multi_ = curl_multi_init();
  FATAL_ASSERT(multi_);
  transferThread_ = sys::createThread("HTTP", &CurlEngine::transferThread, this, 0);
  FATAL_ASSERT(transferThread_);
  for (int i = 0; i < COMPLETION_THREADS; ++i) {
    sys::Thread* thread = sys::createThread("HTTP completion", &CurlEngine::completionThread, this,
                                            COMPLETION_STACK);
    FATAL_ASSERT(thread);
    completionThreads_.push_back(thread);
  }
  // Registered after curl's global set-up: at exit it runs before the libraries' own clean-up.
  FATAL_ASSERT(std::atexit(&CurlEngine::stopAtExit) == 0);
}

void CurlEngine::stopAtExit() { instance().stop(); }

// A transfer thread still inside curl (a TLS handshake loading its certificate store) would run
// on in memory that exit frees. The running curl call and a running completion end first.
void CurlEngine::stop() {
  // A forked child has none of the threads: there is nothing to wait for.
  if (::getpid() != process_) return;
  stopping_.store(true);
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  if (!sys::isCurrentThread(transferThread_)) sys::joinThread(transferThread_);
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    completionsStopped_ = true;
  }
  jobReady_.notify_all();
  for (sys::Thread* thread : completionThreads_) {
    if (!sys::isCurrentThread(thread)) sys::joinThread(thread);
  }
}

void CurlEngine::start(HTTPRequestImpl* request) {
  {
    sys::ScopedLock lock(commandMutex_);
    toStart_.push_back(request);
  }
  commands_.fetch_add(1);
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CurlEngine::abort(HTTPRequestImpl* request) {
  {
    sys::ScopedLock lock(commandMutex_);
    toAbort_.push_back(request);
  }
  commands_.fetch_add(1);
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CurlEngine::transferThread(void* engine) { static_cast<CurlEngine*>(engine)->runTransfers(); }

void CurlEngine::completionThread(void* engine) {
  static_cast<CurlEngine*>(engine)->runCompletions();
}

// A kept-alive connection that the server closes as the request goes out fails it before any
// byte of a reply; curl resends only some of these. Such a request goes once more, on a new
// connection.
bool CurlEngine::resendOnNewConnection(HTTPRequestImpl* request, int code) {
  if (request->resent_) return false;
  if (code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR && code != CURLE_GOT_NOTHING) return false;
  CURL* easy = static_cast<CURL*>(request->easy_);
  long connects = -1;
  long headerBytes = -1;
  curl_off_t bodyBytes = -1;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes);
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
  if (connects != 0 || headerBytes != 0 || bodyBytes != 0) return false;
  request->resent_ = true;
  CURLM* multi = static_cast<CURLM*>(multi_);
  curl_multi_remove_handle(multi, easy);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_multi_add_handle(multi, easy);
  request->lastActivity_ = sys::performanceCounter();
  return true;
}

void CurlEngine::finishTransfer(HTTPRequestImpl* request, int code, bool timedOut) {
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(request->easy_));
  request->inMulti_ = false;
  active_.erase(std::find(active_.begin(), active_.end(), request));
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    jobs_.push_back({request, code, timedOut});
  }
  jobCount_.fetch_add(1);
  jobReady_.notify_one();
}

void CurlEngine::runTransfers() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::vector<HTTPRequestImpl*> starting;
  std::vector<HTTPRequestImpl*> aborting;
  while (!stopping_.load()) {
    {
      sys::ScopedLock lock(commandMutex_);
      starting.swap(toStart_);
      aborting.swap(toAbort_);
      commands_.store(0);
    }
    const uint64_t now = sys::performanceCounter();
    for (HTTPRequestImpl* request : starting) {
      curl_multi_add_handle(multi, static_cast<CURL*>(request->easy_));
      request->inMulti_ = true;
      request->lastActivity_ = now;
      active_.push_back(request);
    }
    starting.clear();
    for (HTTPRequestImpl* request : aborting) {
      if (request->inMulti_) {
        curl_multi_remove_handle(multi, static_cast<CURL*>(request->easy_));
        request->inMulti_ = false;
        active_.erase(std::find(active_.begin(), active_.end(), request));
        dropRequestReference(request);  // the transfer's
      }
      dropRequestReference(request);  // the caller's, handed over by release
    }
    aborting.clear();

    int running = 0;
    curl_multi_perform(multi, &running);
    bool finished = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      HTTPRequestImpl* request = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
      if (resendOnNewConnection(request, message->data.result)) continue;
      finishTransfer(request, message->data.result, false);
      finished = true;
    }

    // A request that made no progress for its time-out ends as timed out.
    const uint64_t checked = sys::performanceCounter();
    for (size_t i = 0; i < active_.size();) {
      HTTPRequestImpl* request = active_[i];
      if (checked - request->lastActivity_ > request->timeoutTicks_) {
        finishTransfer(request, CURLE_OPERATION_TIMEDOUT, true);
      } else {
        ++i;
      }
    }

    if (finished && spinFor([this] { return commands_.load() != 0 || stopping_.load(); })) continue;
    long hint = -1;
    curl_multi_timeout(multi, &hint);
    int wait = active_.empty() ? 1000 : ACTIVE_POLL_MS;
    if (hint >= 0 && hint < wait) wait = static_cast<int>(hint);
    if (stopping_.load()) break;
    curl_multi_poll(multi, nullptr, 0, wait, nullptr);
  }
}

void CurlEngine::runCompletions() {
  for (;;) {
    Job job;
    spinFor([this] { return jobCount_.load() != 0; });
    {
      std::unique_lock<std::mutex> lock(jobMutex_);
      jobReady_.wait(lock, [this] { return completionsStopped_ || !jobs_.empty(); });
      if (completionsStopped_) return;
      job = jobs_.front();
      jobs_.pop_front();
      jobCount_.fetch_sub(1);
    }
    completeRequest(job.request, job.code, job.timedOut);
    dropRequestReference(job.request);  // the transfer's
  }
}

}  // namespace net
