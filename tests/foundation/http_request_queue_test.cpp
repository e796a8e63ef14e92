/*
 * Runs the HTTP request queue against a fake server in the same process and checks the order,
 * limits, cancelling and teardown of its items. A test enqueues URLs under numeric keys, and the
 * queue reports each completion to a callback, which finds its log through context1 and the item's
 * key through context2. The callback stores a record and then signals a waiter, so tests block on
 * a running total of completions before they read the records. The last test replaces that
 * callback with one that calls back into the queue.
 */
#include "foundation/net/http_request_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_http_server.h"
#include "foundation/utils/heap.h"
#include "support/http_waiter.h"

namespace {

using nettest::Outcome;
using nettest::Waiter;

struct Recorded {
  Outcome outcome;
  uint64_t key;
  // False when the completion came with a null request, which is how a test recognises an item
  // that failed without one.
  bool hadRequest;
};

// Collects the queue's completions with their keys.
struct QueueLog {
  Waiter waiter;
  std::mutex mutex;
  std::vector<Recorded> records;
};

void onQueued(net::HTTPRequest* request, net::HTTPResult result, net::HTTPResponseInfo* info,
              const void*) {
  // context1 carries the log's address, passed as an integer when make() creates the queue, so the
  // log must outlive the queue.
  auto* log = reinterpret_cast<QueueLog*>(info->context1);
  Outcome outcome = Waiter::fromInfo(result, info);
  {
    std::lock_guard<std::mutex> lock(log->mutex);
    log->records.push_back({outcome, info->context2, request != nullptr});
  }
  // Signalled only after the record is stored, so a test woken by waitFor(n) finds at least n
  // records.
  log->waiter.add(outcome);
}

class HTTPRequestQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    // Records, for each arrival on /hold, how many holds had ended and how many ran at once.
    server_.server().Get(R"(/hold/(\d+))", [this](const httplib::Request&, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(holdMutex_);
        const int now = ++holding_;
        maxHolding_ = std::max(maxHolding_, now);
        endedAtArrival_.push_back(ended_);
      }
      // Sleeps with the mutex released. Holding it here would serialise the handlers, and
      // maxHolding_ could never rise above 1.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      {
        std::lock_guard<std::mutex> lock(holdMutex_);
        --holding_;
        // Counted before the response is set, so a request that starts because this one completed
        // already sees it in ended_.
        ++ended_;
      }
      response.set_content("held", "text/plain");
    });
  }
  // Runs while the log still exists. Tests that destroy the queue themselves must reset queue_ to
  // null, or it would be destroyed twice.
  void TearDown() override { net::destroyHTTPRequestQueue(queue_); }

  // Bursts of new connections overflow the fake's short listen backlog and wait for SYN
  // retransmits, so those tests give the requests more time.
  void make(uint32_t maxRunning, uint32_t items, uint32_t timeoutMs = 5000) {
    // Overwrites queue_, so a test that calls make() again must destroy the previous queue first.
    queue_ = net::createHTTPRequestQueue(utils::defaultHeap(), &onQueued,
                                         reinterpret_cast<uint64_t>(&log_), maxRunning, items,
                                         timeoutMs, nullptr);
    ASSERT_NE(queue_, nullptr);
  }
  std::string url(const std::string& path, const std::string& userInfo = "") const {
    // userInfo must bring its own trailing "@", as in "admin:secret@".
    return "http://" + userInfo + "127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  std::vector<Recorded> records() {
    // Returns a copy taken under the lock, so callers can walk it while callbacks still add
    // records.
    std::lock_guard<std::mutex> lock(log_.mutex);
    return log_.records;
  }

  fakes::FakeHTTPServer server_;
  QueueLog log_;
  net::HTTPRequestQueue* queue_ = nullptr;
  // Guards the four fields below, which are shared by the server's handlers and the test body.
  std::mutex holdMutex_;
  int holding_ = 0;
  int maxHolding_ = 0;
  int ended_ = 0;
  std::vector<int> endedAtArrival_;
};

TEST_F(HTTPRequestQueueTest, ReportsEachItemByKeyOnOneConnection) {
  make(4, 64);
  // Waiting for each completion before the next enqueue fixes the record order and lets the
  // connection be reused.
  ASSERT_TRUE(queue_->enqueue(url("/status/200").c_str(), net::HV_Get, 1));
  ASSERT_TRUE(log_.waiter.waitFor(1));
  ASSERT_TRUE(queue_->enqueue(url("/status/404").c_str(), net::HV_Get, 2));
  ASSERT_TRUE(log_.waiter.waitFor(2));
  ASSERT_TRUE(queue_->enqueue(url("/echo?x=1").c_str(), net::HV_Get, 3));
  ASSERT_TRUE(log_.waiter.waitFor(3));
  const auto r = records();
  EXPECT_EQ(r[0].key, 1u);
  EXPECT_EQ(r[0].outcome.result, net::HR_Success);
  EXPECT_EQ(r[0].outcome.body, "status 200");
  EXPECT_EQ(r[1].key, 2u);
  EXPECT_EQ(r[1].outcome.status, 404);
  EXPECT_EQ(r[2].outcome.body.substr(0, 13), "GET /echo?x=1");
  EXPECT_TRUE(r[2].hadRequest);
  // Two paths on one server share a connection (the fake sees one client socket).
  EXPECT_EQ(server_.connectionCount(), 1u);
  // Malformed or overlong URLs are refused by the return value: here an empty host, then a path of
  // 300 letters.
  EXPECT_FALSE(queue_->enqueue("http:///nohost", net::HV_Get, 4));
  EXPECT_FALSE(queue_->enqueue(url("/" + std::string(300, 'a')).c_str(), net::HV_Get, 4));
}

TEST_F(HTTPRequestQueueTest, StartsWhenIdleThenRunsUpToTheLimit) {
  // With six items and a limit of four, key 0 runs alone. Once it ends, four of the other five
  // overlap, giving a maximum of 4, and the last waits for a free place. Had the second started
  // alongside the first, it would have recorded 0 ended holds instead of 1.
  make(4, 64);
  for (uint64_t key = 0; key < 6; ++key) {
    ASSERT_TRUE(queue_->enqueue(url("/hold/" + std::to_string(key)).c_str(), net::HV_Get, key));
  }
  ASSERT_TRUE(log_.waiter.waitFor(6));
  std::lock_guard<std::mutex> lock(holdMutex_);
  ASSERT_EQ(endedAtArrival_.size(), 6u);
  EXPECT_EQ(endedAtArrival_[0], 0);
  EXPECT_EQ(endedAtArrival_[1], 1);  // the second waited for the first to complete
  EXPECT_EQ(maxHolding_, 4);
}

TEST_F(HTTPRequestQueueTest, CredentialsArePartOfTheIdentity) {
  make(4, 64);
  // Same server and path each time, with only the credentials changing. The third case shows that
  // a failed login doesn't spoil the good one, and the fourth that a request without credentials
  // doesn't inherit an earlier login.
  const struct {
    const char* userInfo;
    net::HTTPResult result;
  } cases[] = {{"admin:secret@", net::HR_Success},
               {"admin:wrong@", net::HR_AuthenticationFailed},
               {"admin:secret@", net::HR_Success},
               {"", net::HR_AuthenticationFailed}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(queue_->enqueue(url("/digest", cases[i].userInfo).c_str(), net::HV_Get, i));
    ASSERT_TRUE(log_.waiter.waitFor(i + 1));
    EXPECT_EQ(records()[i].outcome.result, cases[i].result) << cases[i].userInfo;
  }
}

TEST_F(HTTPRequestQueueTest, ThirtyThirdBusyIdentityFailsAtOnce) {
  // The limit of 64 running items is above the 34 queued, so it can't be what stops the last one.
  // Key 0 has finished when keys 1 to 33 start; 1 to 32 take the 32 identities and key 33 gets
  // none.
  make(64, 64, 30000);
  // The first runs alone; the next 33 start together and only 32 identities fit.
  for (uint64_t key = 0; key < 34; ++key) {
    // A different user name per key makes every item its own identity, although the server and
    // path are the same.
    const std::string userInfo = "u" + std::to_string(key) + ":p@";
    ASSERT_TRUE(queue_->enqueue(url("/slow/300", userInfo).c_str(), net::HV_Get, key));
  }
  ASSERT_TRUE(log_.waiter.waitFor(34));
  int failedAtOnce = 0;
  for (const Recorded& r : records()) {
    if (!r.hadRequest) {
      ++failedAtOnce;
      EXPECT_EQ(r.key, 33u);
      EXPECT_EQ(r.outcome.result, net::HR_Failed);
      EXPECT_EQ(r.outcome.status, -1);
    } else {
      EXPECT_EQ(r.outcome.result, net::HR_Success) << r.key;
    }
  }
  EXPECT_EQ(failedAtOnce, 1);
}

TEST_F(HTTPRequestQueueTest, CancelRemovesPendingAndRunningWithoutCallbacks) {
  make(4, 64);
  ASSERT_TRUE(queue_->enqueue(url("/slow/300").c_str(), net::HV_Get, 7));
  ASSERT_TRUE(queue_->enqueue(url("/slow/300").c_str(), net::HV_Get, 7));
  ASSERT_TRUE(queue_->enqueue(url("/status/200").c_str(), net::HV_Get, 8));
  // Two items carry key 7, one running and one waiting, yet the expected return is 1, so the
  // result isn't a count of all items with that key.
  EXPECT_EQ(queue_->cancel(7), 1u);
  EXPECT_EQ(queue_->cancel(99), 0u);
  // Cancelling the running item starts the waiting one; the next enqueue waits behind it.
  ASSERT_TRUE(queue_->enqueue(url("/status/200").c_str(), net::HV_Get, 9));
  ASSERT_TRUE(log_.waiter.waitFor(2));
  // Outlasts the cancelled slow requests, so a late callback for key 7 would show up in the
  // records.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const Recorded& r : records()) EXPECT_NE(r.key, 7u);
  EXPECT_EQ(records().size(), 2u);
}

// Nothing else is enqueued: the items that wait behind the cancelled ones must start anyway.
TEST_F(HTTPRequestQueueTest, CancellingRunningItemsStartsTheWaitingOnes) {
  struct Case {
    uint32_t maxRunning;
    uint64_t runningKeys;  // keys 1..n, each running /slow/3000
    size_t waiting;        // /status/200 items queued behind them, keys 100..
  };
  const Case cases[] = {{1, 1, 1}, {4, 1, 3}, {2, 2, 2}};
  // The log is shared by all the cases, so the expected total accumulates: 1, then 4, then 6.
  size_t done = 0;
  for (const Case& c : cases) {
    make(c.maxRunning, 16);
    for (uint64_t key = 1; key <= c.runningKeys; ++key) {
      ASSERT_TRUE(queue_->enqueue(url("/slow/3000").c_str(), net::HV_Get, key));
    }
    for (size_t i = 0; i < c.waiting; ++i) {
      ASSERT_TRUE(queue_->enqueue(url("/status/200").c_str(), net::HV_Get, 100 + i));
    }
    for (uint64_t key = 1; key <= c.runningKeys; ++key) queue_->cancel(key);
    done += c.waiting;
    EXPECT_TRUE(log_.waiter.waitFor(done, 2)) << "max " << c.maxRunning;
    net::destroyHTTPRequestQueue(queue_);
    queue_ = nullptr;
    // Read after the destroy. An exact total also proves that the cancelled keys reported nothing.
    const auto r = records();
    ASSERT_EQ(r.size(), done) << "max " << c.maxRunning;
    for (const Recorded& each : r) {
      EXPECT_GE(each.key, 100u);
      EXPECT_EQ(each.outcome.result, net::HR_Success);
    }
  }
}

TEST_F(HTTPRequestQueueTest, FullPoolRefusesThenRecovers) {
  make(1, 3);
  // One item runs and two wait. The running one still occupies its place in the pool of three, so
  // a fourth is refused.
  for (uint64_t key = 0; key < 3; ++key) {
    ASSERT_TRUE(queue_->enqueue(url("/slow/100").c_str(), net::HV_Get, key));
  }
  EXPECT_FALSE(queue_->enqueue(url("/status/200").c_str(), net::HV_Get, 3));
  ASSERT_TRUE(log_.waiter.waitFor(3));
  // The waiter is signalled from inside the callback, so this pause lets the queue finish with the
  // last item after the callback returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(queue_->enqueue(url("/status/200").c_str(), net::HV_Get, 4));
  ASSERT_TRUE(log_.waiter.waitFor(4));
}

TEST_F(HTTPRequestQueueTest, DestroyCallsNothingAfterwards) {
  make(2, 8);
  for (uint64_t key = 0; key < 5; ++key) {
    ASSERT_TRUE(queue_->enqueue(url("/slow/200").c_str(), net::HV_Get, key));
  }
  net::destroyHTTPRequestQueue(queue_);
  queue_ = nullptr;
  // Taken right after the destroy. Zero here means that neither the running item nor the waiting
  // ones were reported during teardown; the second reading covers the time after it.
  const size_t afterDestroy = records().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(records().size(), afterDestroy);
  EXPECT_EQ(afterDestroy, 0u);
}

}  // namespace

namespace {

// A completion that cancels its own key and queues a follow-up in the item it just freed.
struct FollowUp {
  // Filled in after creation, because the queue needs this struct's address as its context first.
  net::HTTPRequestQueue* queue = nullptr;
  std::string url;
  std::mutex mutex;
  std::vector<uint64_t> keys;
  std::atomic<int> calls{0};
};

void onFollowUp(net::HTTPRequest*, net::HTTPResult, net::HTTPResponseInfo* info, const void*) {
  auto* follow = reinterpret_cast<FollowUp*>(info->context1);
  {
    std::lock_guard<std::mutex> lock(follow->mutex);
    follow->keys.push_back(info->context2);
  }
  if (info->context2 == 1) {
    // Must come before the enqueue: the pool holds a single item, still taken by key 1 until this
    // call. The mutex is already released when the queue is called.
    follow->queue->cancel(1);
    follow->queue->enqueue(follow->url.c_str(), net::HV_Get, 2);
  }
  // Raised last, so once the test sees 1, the key is stored and the follow-up has been queued.
  follow->calls.fetch_add(1);
}

}  // namespace

TEST_F(HTTPRequestQueueTest, FollowUpQueuedAfterCancellingItsOwnKeyStaysRunning) {
  FollowUp follow;
  follow.url = url("/slow/400");
  // One running item and a pool of one. This queue is local to the test, so queue_ stays null and
  // the test must destroy it before follow goes out of scope.
  follow.queue = net::createHTTPRequestQueue(utils::defaultHeap(), &onFollowUp,
                                             reinterpret_cast<uint64_t>(&follow), 1, 1, 5000, nullptr);
  ASSERT_NE(follow.queue, nullptr);
  ASSERT_TRUE(follow.queue->enqueue(url("/status/200").c_str(), net::HV_Get, 1));
  // Polls for up to about two seconds, 200 rounds of 10 ms.
  for (int i = 0; i < 200 && follow.calls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(follow.calls.load(), 1);
  // The follow-up runs in the pool's only item: the pool is full and its key can be cancelled.
  EXPECT_FALSE(follow.queue->enqueue(url("/status/200").c_str(), net::HV_Get, 3));
  follow.queue->cancel(2);
  // Longer than the /slow/400 follow-up, so a callback for key 2 would have arrived if cancelling
  // had missed it.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  net::destroyHTTPRequestQueue(follow.queue);
  std::lock_guard<std::mutex> lock(follow.mutex);
  EXPECT_EQ(follow.keys, std::vector<uint64_t>{1});
}
