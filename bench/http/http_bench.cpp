// 10,000 small GETs against the loopback fake: through the request queue (4 running, one cached
// connection) against a bare libcurl multi loop with 4 transfers over the same URLs. Run in a
// network namespace of its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"
#include "foundation/net/http_request_queue.h"
#include "foundation/utils/heap.h"

namespace {

constexpr int REQUESTS = 10000;
// Both sides keep this many requests in flight, which is what makes their times comparable.
constexpr int RUNNING = 4;

fakes::FakeHTTPServer& server() {
  // Started on first use and kept until the process ends, so both benchmarks talk to the same
  // running server.
  static fakes::FakeHTTPServer* fake = [] {
    auto* made = new fakes::FakeHTTPServer(false);
    made->start();
    return made;
  }();
  return *fake;
}

std::vector<std::string> urls() {
  std::vector<std::string> list;
  for (int i = 0; i < REQUESTS; ++i) {
    // The number in the path runs from 1000 to 1999 and repeats, so each path is asked for ten
    // times.
    list.push_back(server().baseURL() + "/bytes/" + std::to_string(1000 + i % 1000));
  }
  return list;
}

// Shared between the waiting benchmark and the queue's callback. The mutex guards both counters.
struct Done {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  int failed = 0;
};

void onQueued(net::HTTPRequest*, net::HTTPResult result, net::HTTPResponseInfo* info, const void*) {
  // The address of Done was passed as an integer when the queue was created and comes back here as
  // context1.
  auto* done = reinterpret_cast<Done*>(info->context1);
  std::lock_guard<std::mutex> lock(done->mutex);
  ++done->count;
  if (result != net::HR_Success) ++done->failed;
  // Failures count as finished too, so the wait ends even when requests go wrong. Just the last
  // one wakes the waiter.
  if (done->count == REQUESTS) done->changed.notify_all();
}

void BM_HttpQueueGet_Ours(benchmark::State& state) {
  const std::vector<std::string> list = urls();
  for (auto _ : state) {
    Done done;
    net::HTTPRequestQueue* queue = net::createHTTPRequestQueue(
        utils::defaultHeap(), &onQueued, reinterpret_cast<uint64_t>(&done), RUNNING, REQUESTS, 5000,
        nullptr);
    for (int i = 0; i < REQUESTS; ++i) queue->enqueue(list[i].c_str(), net::HV_Get, uint64_t(i));
    {
      std::unique_lock<std::mutex> lock(done.mutex);
      // The condition is checked before sleeping, so it does no harm if the last request finishes
      // before the wait begins.
      done.changed.wait(lock, [&] { return done.count == REQUESTS; });
    }
    // The queue is destroyed while done is still alive, since its callback writes there.
    net::destroyHTTPRequestQueue(queue);
    if (done.failed) state.SkipWithError("requests failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * REQUESTS);
}

size_t keepBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  // libcurl takes a smaller number than it offered as a write error and aborts the transfer, so
  // the full size is returned.
  return size * count;
}

void BM_HttpQueueGet_Baseline(benchmark::State& state) {
  const std::vector<std::string> list = urls();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    CURLM* multi = curl_multi_init();
    // One buffer per slot, reused by that slot's next transfer. The vector keeps its size, so the
    // addresses given to libcurl stay valid.
    std::vector<std::string> bodies(RUNNING);
    int next = 0;
    int finished = 0;
    int failed = 0;
    auto add = [&](int slot) {
      CURL* easy = curl_easy_init();
      bodies[slot].clear();
      curl_easy_setopt(easy, CURLOPT_URL, list[next++].c_str());
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keepBody);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[slot]);
      // The slot number travels with the handle, so the completion code knows which buffer has
      // become free.
      curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(intptr_t(slot)));
      curl_multi_add_handle(multi, easy);
    };
    for (int slot = 0; slot < RUNNING; ++slot) add(slot);
    while (finished < REQUESTS) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* slot = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
        long code = 0;
        curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code);
        // libcurl reports success for an HTTP error status by default, so the response code is
        // checked as well.
        if (message->data.result != CURLE_OK || code != 200) ++failed;
        curl_multi_remove_handle(multi, message->easy_handle);
        curl_easy_cleanup(message->easy_handle);
        ++finished;
        // The freed slot takes the next URL at once, which keeps four transfers running until the
        // list is used up.
        if (next < REQUESTS) add(static_cast<int>(reinterpret_cast<intptr_t>(slot)));
      }
      // Sleeps until a socket is ready, for at most 100 ms, instead of spinning on perform.
      curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_cleanup(multi);
    if (failed) state.SkipWithError("requests failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * REQUESTS);
}

}  // namespace

// The requests run on other threads while this one waits, so wall time is measured and not this
// thread's processor time.
BENCHMARK(BM_HttpQueueGet_Ours)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HttpQueueGet_Baseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
