/*
 * Drives a timed task queue on its real thread and checks when tasks run, what they receive and
 * what cancelling or destroying does to them. Tasks report through atomics in a context object;
 * the test thread polls those with waitFor and then compares what was recorded. The contexts are
 * locals of the test body, which end before TearDown destroys the queue. A test must therefore
 * have waited for, or cancelled, each task that points at one before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/platform/counter.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"

namespace {

// Collects what the timed tasks saw; tasks run on the queue's thread.
struct Log {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> count{0};

  void add(int value) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(value);
    // Counted after the push and under the same lock, so a thread that has seen count reach n
    // finds at least n values in snapshot().
    count.fetch_add(1);
  }
  std::vector<int> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return order;
  }
};

// A payload that is not exactly the size of an int is logged as 0, which lets the 64-byte payload
// test use this function too.
void logValue(void* context, void* payload, uint64_t size) {
  int value = 0;
  if (size == sizeof(int)) value = *static_cast<int*>(payload);
  static_cast<Log*>(context)->add(value);
}

// There is no time limit: a task that never runs hangs the test instead of failing it.
void waitFor(const std::atomic<int>& counter, int expected) {
  while (counter.load() < expected) sys::sleepMs(1);
}

class TaskQueueTimedTest : public ::testing::Test {
 protected:
  void SetUp() override { queue_ = sys::createTaskQueueTimed(utils::defaultHeap()); }
  void TearDown() override { sys::destroyTaskQueueTimed(queue_); }
  // Passes the address of its own parameter, which is gone once post returns, so the values the
  // tests expect depend on the queue having copied the bytes.
  int post(void* context, sys::TaskFn fn, int value, uint64_t deadline) {
    return sys::postTimedTask(queue_, fn, context, &value, sizeof(value), deadline);
  }

  sys::TaskQueueTimed* queue_ = nullptr;
};

TEST_F(TaskQueueTimedTest, TasksRunInDeadlineOrder) {
  Log log;
  EXPECT_EQ(post(&log, logValue, 10, sys::deadlineFromNow(10)), 0);
  EXPECT_EQ(post(&log, logValue, 5, sys::deadlineFromNow(5)), 0);
  EXPECT_EQ(post(&log, logValue, 0, sys::performanceCounter() - sys::msToCounter(1)), 0);  // already due
  EXPECT_EQ(post(&log, logValue, 30, sys::deadlineFromNow(30)), 0);
  waitFor(log.count, 4);
  EXPECT_EQ(log.snapshot(), (std::vector<int>{0, 5, 10, 30}));
}

TEST_F(TaskQueueTimedTest, PayloadLimitIs64Bytes) {
  Log log;
  uint8_t data[65] = {};
  EXPECT_EQ(sys::postTimedTask(queue_, logValue, &log, data, 65, sys::deadlineFromNow(0)), 2);
  EXPECT_EQ(sys::postTimedTask(queue_, logValue, &log, data, 64, sys::deadlineFromNow(0)), 0);
  waitFor(log.count, 1);
  // Still 1 after both posts: the 65-byte post that returned 2 queued nothing.
  EXPECT_EQ(log.count.load(), 1);
}

TEST_F(TaskQueueTimedTest, RunsTheThreadNamedTimedTaskQueue) {
  struct Seen {
    char name[32] = {};
    std::atomic<int> done{0};
  } seen;
  sys::TaskFn readName = [](void* context, void*, uint64_t) {
    auto* s = static_cast<Seen*>(context);
    pthread_getname_np(pthread_self(), s->name, sizeof(s->name));
    // Set after the name is written, so the test thread reads the name only once it is complete.
    s->done = 1;
  };
  sys::postTimedTask(queue_, readName, &seen, nullptr, 0, sys::deadlineFromNow(0));
  waitFor(seen.done, 1);
  EXPECT_STREQ(seen.name, "TimedTaskQueue");
}

TEST_F(TaskQueueTimedTest, CancelRemovesPendingTasksOfTheContextOnly) {
  Log cancelled, kept;
  int cleanups = 0;
  // A lambda passed as a plain function pointer cannot capture a local, but it can reach a static.
  // The pointer is set again on each run because cleanups is a new variable each time.
  static int* cleanupCount;
  cleanupCount = &cleanups;
  for (int i = 0; i < 3; ++i) post(&cancelled, logValue, i, sys::deadlineFromNow(200));
  post(&kept, logValue, 7, sys::deadlineFromNow(20));
  sys::cancelTimedTasks(queue_, &cancelled, [](void* context, void* payload, uint64_t size) {
    EXPECT_EQ(size, sizeof(int));
    ++*cleanupCount;
  });
  // Read straight after the call, so the three callbacks must have run before cancelTimedTasks
  // returned. The second cancel finds nothing left and the count stays 3.
  EXPECT_EQ(cleanups, 3);
  sys::cancelTimedTasks(queue_, &cancelled, [](void*, void*, uint64_t) { ++*cleanupCount; });
  EXPECT_EQ(cleanups, 3);
  waitFor(kept.count, 1);
  EXPECT_EQ(cancelled.count.load(), 0);
}

struct Blocking {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
};

TEST_F(TaskQueueTimedTest, CancelWaitsForTheRunningTaskOfTheContext) {
  Blocking blocking;
  sys::TaskFn slow = [](void* context, void*, uint64_t) {
    auto* b = static_cast<Blocking*>(context);
    b->started = 1;
    sys::sleepMs(50);  // widens the window in which a cancel that does not wait would return
    b->finished = 1;
  };
  sys::postTimedTask(queue_, slow, &blocking, nullptr, 0, sys::deadlineFromNow(0));
  // Without this wait the cancel could remove the task before it starts, and finished would stay
  // 0.
  waitFor(blocking.started, 1);
  sys::cancelTimedTasks(queue_, &blocking, nullptr);
  EXPECT_EQ(blocking.finished.load(), 1);
}

struct SelfCancel {
  sys::TaskQueueTimed* queue;
  Log log;
};

TEST_F(TaskQueueTimedTest, TaskCancellingItsOwnContextReturnsAndDropsItsOtherTasks) {
  SelfCancel self{queue_, {}};
  sys::TaskFn cancelOwn = [](void* context, void*, uint64_t) {
    auto* s = static_cast<SelfCancel*>(context);
    // Runs on the queue's own thread, inside a task of the context being cancelled. Waiting for
    // the running task here, as a cancel from another thread does, would never end.
    sys::cancelTimedTasks(s->queue, s, nullptr);
    // Logged after the cancel, so the test thread's wait for one entry also proves that the cancel
    // returned.
    s->log.add(1);
  };
  sys::TaskFn other = [](void* context, void*, uint64_t) { static_cast<SelfCancel*>(context)->log.add(2); };
  sys::postTimedTask(queue_, cancelOwn, &self, nullptr, 0, sys::deadlineFromNow(0));
  sys::postTimedTask(queue_, other, &self, nullptr, 0, sys::deadlineFromNow(100));
  waitFor(self.log.count, 1);
  Log marker;
  post(&marker, logValue, 0, sys::deadlineFromNow(150));
  waitFor(marker.count, 1);  // the queue is still alive and past the dropped task's deadline
  EXPECT_EQ(self.log.snapshot(), (std::vector<int>{1}));
}

// Makes its own queue without the fixture because destroying it is the step under test. The
// deadline is a minute away, so the task cannot come due first.
TEST(TaskQueueTimedLifetime, DestroyDropsPendingTasksWithoutCallingThem) {
  Log log;
  sys::TaskQueueTimed* queue = sys::createTaskQueueTimed(utils::defaultHeap());
  int value = 1;
  sys::postTimedTask(queue, logValue, &log, &value, sizeof(value), sys::deadlineFromNow(60000));
  sys::destroyTaskQueueTimed(queue);
  EXPECT_EQ(log.count.load(), 0);
}

}  // namespace
