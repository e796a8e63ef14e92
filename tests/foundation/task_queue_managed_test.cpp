/*
 * Exercises a queue that stores tasks as records in a fixed block of memory and hands larger
 * payloads to a separate aux heap. A task is posted with a function, a context and a payload, and
 * then either runs in posting order inside processTasks, is cancelled with a cleanup call, or is
 * dropped when the queue is destroyed. The fixture gives its queues a counting heap and checks at
 * the end that every aux block came back. The threaded test posts from several threads while a
 * single thread runs the tasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/platform/counter.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"

namespace {

// Counts the aux heap's blocks so that tests can see where a payload went and that it came back.
class CountingHeap : public utils::IHeap {
 public:
  // The counters are plain integers without a lock, so this heap suits only tests that use their
  // queue from one thread; the threaded test passes no aux heap of its own.
  void* allocate(uint64_t size, uint64_t alignment) override {
    if (failNext) return nullptr;
    ++allocations;
    ++live;
    lastSize = size;
    lastBlock = utils::defaultHeap()->allocate(size, alignment);
    return lastBlock;
  }
  void deallocate(void* block) override {
    if (!block) return;
    --live;
    utils::defaultHeap()->deallocate(block);
  }
  int allocations = 0;
  int live = 0;
  uint64_t lastSize = 0;
  void* lastBlock = nullptr;
  // Nothing here clears the flag: once set, each later allocation returns null until a test resets
  // it.
  bool failNext = false;
};

// The bytes are a copy, because a payload's memory is given back once its task has run. The
// pointer is kept only for comparison and must not be followed later.
struct Received {
  void* context;
  std::vector<uint8_t> bytes;
  const void* pointer;
  uint64_t size;
};

// The context has to be a vector of Received. A task without a payload arrives as a null pointer
// with size 0 and is logged with no bytes.
void recordTask(void* context, void* payload, uint64_t size) {
  auto* log = static_cast<std::vector<Received>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(payload);
  log->push_back({context, bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{},
                  payload, size});
}

class TaskQueueManagedTest : public ::testing::Test {
 protected:
  void SetUp() override { queue_ = make(4096, 128); }
  void TearDown() override {
    // The queue goes first, since destroying it returns the payloads still waiting; only then can
    // the live count be expected to be 0.
    sys::destroyTaskQueueManaged(queue_);
    EXPECT_EQ(aux_.live, 0);
  }
  sys::TaskQueueManaged* make(uint64_t memory, uint64_t inlineLimit) {
    return sys::createTaskQueueManaged(utils::defaultHeap(), memory, inlineLimit, &aux_);
  }

  CountingHeap aux_;
  sys::TaskQueueManaged* queue_ = nullptr;
  std::vector<Received> log_;
};

TEST_F(TaskQueueManagedTest, RecordSizesAndInlineLimit) {
  struct Case {
    uint64_t payload;
    uint64_t recordBytes;
    bool aux;
  };
  // A record is a 32-byte header plus the payload, rounded up to a multiple of 8: 32 + 9 = 41
  // becomes 48. Above the inline limit of 128 only the handle is stored, so 129 bytes of payload
  // give 32 + 4 = 36, rounded to 40.
  const Case cases[] = {
      {0, 32, false},  {1, 40, false},   {8, 40, false},  {9, 48, false},
      {128, 160, false}, {129, 40, true},  // the record holds the 4-byte handle
  };
  std::vector<uint8_t> data(256);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  for (const Case& c : cases) {
    log_.clear();
    int auxBefore = aux_.allocations;
    ASSERT_EQ(sys::postTask(queue_, recordTask, &log_, data.data(), c.payload), 0);
    EXPECT_EQ(sys::taskMemoryInUse(queue_), c.recordBytes) << c.payload;
    EXPECT_EQ(aux_.allocations - auxBefore, c.aux ? 1 : 0) << c.payload;
    void* auxBlock = aux_.lastBlock;
    EXPECT_EQ(sys::processTasks(queue_, sys::UNLIMITED_BUDGET), 1);
    EXPECT_EQ(sys::taskMemoryInUse(queue_), 0u);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].size, c.payload);
    EXPECT_EQ(log_[0].bytes, std::vector<uint8_t>(data.begin(), data.begin() + c.payload));
    if (c.payload == 0) {
      EXPECT_EQ(log_[0].pointer, nullptr);
    }
    if (c.aux) {
      // The task gets the aux block itself, not a copy of it.
      EXPECT_EQ(log_[0].pointer, auxBlock);
    }
  }
}

TEST_F(TaskQueueManagedTest, RecordEndingExactlyAtTheEndOfTaskMemoryIsAccepted) {
  // 32 + 65 bytes round up to a record of 104 bytes.
  sys::TaskQueueManaged* small = make(104, 128);
  uint8_t data[65] = {};
  EXPECT_EQ(sys::postTask(small, recordTask, &log_, data, sizeof(data)), 0);
  EXPECT_EQ(sys::taskMemoryInUse(small), 104u);
  EXPECT_EQ(sys::processTasks(small, sys::UNLIMITED_BUDGET), 1);
  EXPECT_EQ(log_.size(), 1u);
  sys::destroyTaskQueueManaged(small);
}

TEST_F(TaskQueueManagedTest, RecordOneBytePastTheEndIsFatal) {
  EXPECT_DEATH(
      {
        sys::TaskQueueManaged* small = make(103, 128);
        uint8_t data[65] = {};
        sys::postTask(small, recordTask, &log_, data, sizeof(data));
      },
      "Out of task memory.*File: \ttask:");
  // Each record takes 32 + 96 = 128 bytes. Once the loop has filled the memory, even a task
  // without payload, which needs 32 bytes, has no room.
  EXPECT_DEATH(
      {
        sys::TaskQueueManaged* main = make(sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD);
        uint8_t data[96] = {};  // 128-byte records fill the main queue's memory exactly
        for (uint64_t i = 0; i < sys::MAIN_TASK_MEMORY_SIZE / 128; ++i)
          sys::postTask(main, recordTask, &log_, data, sizeof(data));
        sys::postTask(main, recordTask, &log_, nullptr, 0);
      },
      "Out of task memory");
}

TEST_F(TaskQueueManagedTest, BudgetZeroRunsExactlyOneTaskAndKeepsTheRest) {
  // Every post passes the address of the same loop variable, yet the tasks later see 0, 1 and 2,
  // so the payload is copied while posting.
  for (uint8_t i = 0; i < 3; ++i) sys::postTask(queue_, recordTask, &log_, &i, 1);
  // processTasks returns 1 when it leaves the queue empty and 0 when tasks remain. Three tasks are
  // waiting, so the first two calls return 0 with two and one left.
  EXPECT_EQ(sys::processTasks(queue_, 0), 0);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(sys::processTasks(queue_, 0), 0);
  EXPECT_EQ(log_.size(), 2u);
  // Tasks posted behind the ones left keep their order.
  uint8_t late = 9;
  sys::postTask(queue_, recordTask, &log_, &late, 1);
  EXPECT_EQ(sys::processTasks(queue_, sys::UNLIMITED_BUDGET), 1);
  ASSERT_EQ(log_.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(log_[i].bytes[0], i);
  EXPECT_EQ(log_[3].bytes[0], 9);
  EXPECT_EQ(sys::processTasks(queue_, 0), 1);  // an empty queue counts as drained
}

TEST_F(TaskQueueManagedTest, BudgetEndsTheRunAfterTheTaskThatUsedItUp) {
  // Each task sleeps longer than the budget, so every budgeted run takes exactly one.
  sys::TaskFn slow = [](void* context, void*, uint64_t) {
    sys::sleepMs(3);
    ++*static_cast<int*>(context);
  };
  int runs = 0;
  for (int i = 0; i < 3; ++i) sys::postTask(queue_, slow, &runs, nullptr, 0);
  // The budget is given in counter ticks and is looked at after a task, not before: the 3 ms sleep
  // overruns 1 ms, and the run stops with one task done. A running task is not interrupted.
  EXPECT_EQ(sys::processTasks(queue_, sys::msToCounter(1)), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(sys::processTasks(queue_, sys::msToCounter(1)), 0);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(sys::processTasks(queue_, sys::msToCounter(60000)), 1);
  EXPECT_EQ(runs, 3);
}

struct Reposter {
  sys::TaskQueueManaged* queue;
  std::vector<int> order;
};

void repostOnce(void* context, void* payload, uint64_t) {
  auto* self = static_cast<Reposter*>(context);
  int value = *static_cast<int*>(payload);
  self->order.push_back(value);
  // The condition ends the chain: 1 posts 11 and 2 posts 12, and neither of those posts again.
  // Without it, an unlimited run would not return.
  if (value < 10) {
    int next = value + 10;
    sys::postTask(self->queue, repostOnce, self, &next, sizeof(next));
  }
}

TEST_F(TaskQueueManagedTest, TaskPostedByATaskRunsInTheSameCallAfterTheQueuedOnes) {
  Reposter reposter{queue_, {}};
  for (int i = 1; i <= 2; ++i) sys::postTask(queue_, repostOnce, &reposter, &i, sizeof(i));
  EXPECT_EQ(sys::processTasks(queue_, sys::UNLIMITED_BUDGET), 1);
  EXPECT_EQ(reposter.order, (std::vector<int>{1, 2, 11, 12}));
  EXPECT_EQ(sys::taskMemoryInUse(queue_), 0u);
}

TEST_F(TaskQueueManagedTest, GenerationWrapsToOneAndLargePayloadsStillArrive) {
  uint8_t data[200];
  for (size_t i = 0; i < sizeof(data); ++i) data[i] = uint8_t(i);
  void* block;
  uint32_t first = sys::allocTaskPayload(queue_, 8, 8, &block);
  // The upper 16 bits of a handle are the generation and the lower 16 the slot. A queue's first
  // payload has generation 1.
  EXPECT_EQ(first >> 16, 1u);
  std::memset(block, 0, 8);
  sys::postTaskWithPayload(queue_, recordTask, &log_, first);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  // Generation 1 is already used, so these 65534 rounds take 2 to 65535. Each payload of 200 bytes
  // exceeds the inline limit and so needs a slot, and running it at once frees that slot for the
  // next round. The allocation after the loop wraps to 1, leaving out 0.
  for (int i = 1; i < 65535; ++i) {
    ASSERT_EQ(sys::postTask(queue_, [](void*, void*, uint64_t) {}, nullptr, data, sizeof(data)), 0);
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  }
  uint32_t wrapped = sys::allocTaskPayload(queue_, sizeof(data), 8, &block);
  EXPECT_EQ(wrapped >> 16, 1u);
  std::memcpy(block, data, sizeof(data));
  log_.clear();
  sys::postTaskWithPayload(queue_, recordTask, &log_, wrapped);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].bytes, std::vector<uint8_t>(data, data + sizeof(data)));
}

TEST_F(TaskQueueManagedTest, StaleHandleGivesNoPayloadInsteadOfAnotherTasksData) {
  void* block;
  uint32_t handle = sys::allocTaskPayload(queue_, 16, 8, &block);
  std::memset(block, 0xab, 16);
  sys::postTaskWithPayload(queue_, recordTask, &log_, handle);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  // The slot is reused by a newer payload; the old handle must not reach it.
  uint32_t newer = sys::allocTaskPayload(queue_, 16, 8, &block);
  EXPECT_EQ(newer & 0xffff, handle & 0xffff);
  EXPECT_NE(newer, handle);
  std::memset(block, 0xcd, 16);
  // The stale handle is posted ahead of the valid one. Its task still runs, with a null payload
  // and size 0, and must not release the block that the newer handle owns.
  sys::postTaskWithPayload(queue_, recordTask, &log_, handle);
  sys::postTaskWithPayload(queue_, recordTask, &log_, newer);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_[1].pointer, nullptr);
  EXPECT_EQ(log_[1].size, 0u);
  EXPECT_EQ(log_[2].bytes, std::vector<uint8_t>(16, 0xcd));
}

TEST_F(TaskQueueManagedTest, LargePayloadWithoutMemoryFailsAndQueuesNothing) {
  std::vector<uint8_t> data(300);
  aux_.failNext = true;
  // A result of 1 reports the failure. No record is left behind either, so the caller still has to
  // deal with the task.
  EXPECT_EQ(sys::postTask(queue_, recordTask, &log_, data.data(), data.size()), 1);
  EXPECT_EQ(sys::taskMemoryInUse(queue_), 0u);
}

TEST_F(TaskQueueManagedTest, CancellationCallsCleanupOncePerTaskAndFreesPayloads) {
  struct Cleanups {
    std::vector<uint64_t> sizes;
  } cleanups;
  int other = 0;
  std::vector<uint8_t> big(500, 1);
  uint8_t small = 2;
  sys::TaskFn keep = [](void* context, void*, uint64_t) { ++*static_cast<int*>(context); };
  // These contexts do not have the type their functions expect: recordTask would treat cleanups as
  // a log. That holds up only because each task with this context is cancelled before the queue
  // runs.
  sys::postTask(queue_, recordTask, &cleanups, &small, 1);
  sys::postTask(queue_, keep, &other, nullptr, 0);
  sys::postTask(queue_, recordTask, &cleanups, big.data(), big.size());
  sys::postTask(queue_, keep, &cleanups, nullptr, 0);  // same context, other function

  // A lambda converts to a plain function pointer only without captures, so the cleanup reaches
  // the local object through a static pointer.
  static Cleanups* seen;
  seen = &cleanups;
  sys::TaskFn cleanup = [](void* context, void* payload, uint64_t size) {
    EXPECT_EQ(context, seen);
    EXPECT_EQ(payload != nullptr, size != 0);
    seen->sizes.push_back(size);
  };
  sys::cancelTasksMatching(queue_, &cleanups, recordTask, cleanup);
  // Cleanup follows posting order and is given the payload's real size, 500 for the one in the aux
  // heap, not the size of its handle.
  EXPECT_EQ(cleanups.sizes, (std::vector<uint64_t>{1, 500}));
  sys::cancelTasksMatching(queue_, &cleanups, recordTask, cleanup);
  EXPECT_EQ(cleanups.sizes.size(), 2u);
  sys::cancelTasks(queue_, &cleanups, cleanup);  // the remaining one, any function
  EXPECT_EQ(cleanups.sizes, (std::vector<uint64_t>{1, 500, 0}));

  EXPECT_EQ(sys::processTasks(queue_, sys::UNLIMITED_BUDGET), 1);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(aux_.live, 0);
}

TEST_F(TaskQueueManagedTest, CancelFromARunningTaskSkipsNeitherItNorLaterTasksOfOthers) {
  struct State {
    sys::TaskQueueManaged* queue;
    int runs = 0;
    int cleanups = 0;
  } state{queue_};
  static State* current;
  current = &state;
  sys::TaskFn cancelSelf = [](void* context, void*, uint64_t) {
    ++current->runs;
    // The running task has already left the queue, so cancelling its own context reaches only the
    // second task. That one is cleaned up and does not run.
    sys::cancelTasks(current->queue, context, [](void*, void*, uint64_t) { ++current->cleanups; });
  };
  sys::postTask(queue_, cancelSelf, &state, nullptr, 0);
  sys::postTask(queue_, cancelSelf, &state, nullptr, 0);
  EXPECT_EQ(sys::processTasks(queue_, sys::UNLIMITED_BUDGET), 1);
  EXPECT_EQ(state.runs, 1);
  EXPECT_EQ(state.cleanups, 1);  // the second task only; the running one is already taken
}

TEST_F(TaskQueueManagedTest, DestroyDropsQueuedTasksAndTheirPayloads) {
  sys::TaskQueueManaged* queue = make(4096, 16);
  std::vector<uint8_t> big(64, 3);
  sys::postTask(queue, recordTask, &log_, big.data(), big.size());
  sys::postTask(queue, recordTask, &log_, big.data(), 4);
  // With an inline limit of 16, the 64-byte payload takes an aux block and the 4-byte one stays in
  // its record, hence one live block. TearDown checks that destroying the queue returned it.
  EXPECT_EQ(aux_.live, 1);
  sys::destroyTaskQueueManaged(queue);
  EXPECT_TRUE(log_.empty());
}

// Eight producers post for two seconds while the main thread runs the queue with and without a
// budget: every task runs once, in the order its producer posted it.
TEST(TaskQueueManagedThreads, TasksFromSeveralThreadsRunOnceInOrderPerThread) {
  constexpr uint32_t PRODUCERS = 8;
  const uint64_t runFor = sys::msToCounter(2000);
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                                             sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
  // Only the thread that calls processTasks touches this, so it needs no lock, and the producers
  // pass its address along without reading it.
  struct Seen {
    std::vector<uint32_t> next = std::vector<uint32_t>(PRODUCERS, 0);
    uint32_t outOfOrder = 0;
    uint64_t total = 0;
  } seen;
  struct Message {
    uint32_t producer;
    uint32_t sequence;
    uint8_t filler[150];  // every fourth message goes through an aux slot
  };
  sys::TaskFn take = [](void* context, void* payload, uint64_t) {
    auto* s = static_cast<Seen*>(context);
    Message m;
    // Just the first 8 bytes are copied, since three of four messages are posted with only the
    // producer and the sequence number.
    std::memcpy(&m, payload, 8);
    if (s->next[m.producer] != m.sequence) ++s->outOfOrder;
    s->next[m.producer] = m.sequence + 1;
    ++s->total;
  };
  // Tasks of one context cancelled while the others run: each either runs or is cleaned up,
  // exactly once.
  static std::atomic<int> runOrCleanedUp;
  runOrCleanedUp = 0;
  int raced = 0;
  sys::TaskFn runOrCleanup = [](void*, void*, uint64_t) { runOrCleanedUp.fetch_add(1); };

  std::atomic<uint32_t> producersDone{0};
  std::vector<uint32_t> posted(PRODUCERS, 0);
  std::atomic<uint64_t> inFlight{0};  // bounds the backlog to what the task memory holds
  std::vector<std::thread> producers;
  uint64_t start = sys::performanceCounter();
  for (uint32_t p = 0; p < PRODUCERS; ++p) {
    producers.emplace_back([&, p] {
      Message m{};
      m.producer = p;
      uint32_t i = 0;
      for (; sys::performanceCounter() - start < runFor; ++i) {
        while (inFlight.load(std::memory_order_relaxed) > 8192) std::this_thread::yield();
        // Each producer adds one after its check, so at most 8192 + 8 messages are waiting. Every
        // record takes 40 bytes, whether it holds the 8 bytes or a handle, which makes 328000
        // bytes at most, plus the cancellable tasks.
        inFlight.fetch_add(1, std::memory_order_relaxed);
        m.sequence = i;
        ASSERT_EQ(sys::postTask(queue, take, &seen, &m, i % 4 == 0 ? sizeof(m) : 8), 0);
        if (i % 64 == 0) {
          // The same function serves as task and as cleanup, so each post adds one to the counter
          // whichever way it ends. The address of raced is only a key for cancelling, shared by
          // all producers, so one may cancel another's task.
          sys::postTask(queue, runOrCleanup, &raced, nullptr, 0);
          sys::cancelTasks(queue, &raced, runOrCleanup);
        }
      }
      posted[p] = i;
      producersDone.fetch_add(1);
    });
  }
  // The queue has to be drained before the threads are joined: a producer waiting for the backlog
  // to shrink depends on this loop. Passes alternate between a single task and a full run.
  for (uint32_t pass = 0; producersDone.load() < PRODUCERS || inFlight.load() != 0; ++pass) {
    uint64_t before = seen.total;
    sys::processTasks(queue, pass % 2 ? sys::UNLIMITED_BUDGET : 0);
    inFlight.fetch_sub(seen.total - before);
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(sys::processTasks(queue, sys::UNLIMITED_BUDGET), 1);
  EXPECT_EQ(sys::taskMemoryInUse(queue), 0u);
  EXPECT_EQ(seen.outOfOrder, 0u);
  uint64_t total = 0;
  int cancelPairs = 0;
  for (uint32_t p = 0; p < PRODUCERS; ++p) {
    EXPECT_EQ(seen.next[p], posted[p]) << p;
    EXPECT_GT(posted[p], 0u);
    total += posted[p];
    // A cancellable task is posted at i = 0, 64, 128 and so on, so the number is rounded up: 65
    // messages give (65 + 63) / 64 = 2.
    cancelPairs += int((posted[p] + 63) / 64);
  }
  EXPECT_EQ(seen.total, total);
  EXPECT_EQ(runOrCleanedUp.load(), cancelPairs);
  sys::destroyTaskQueueManaged(queue);
}

TEST(TaskQueueManagedGlobal, MainQueueIsSetOnceAndReadAnywhere) {
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), 1024, 128, nullptr);
  sys::setMainTaskQueue(queue);
  sys::TaskQueueManaged* seen = nullptr;
  std::thread([&] { seen = sys::getMainTaskQueue(); }).join();
  EXPECT_EQ(seen, queue);
  // The global pointer is cleared before the queue is destroyed, so that it does not refer to
  // freed memory afterwards.
  sys::setMainTaskQueue(nullptr);
  sys::destroyTaskQueueManaged(queue);
}

}  // namespace
