#include <atomic>
#include <cstring>

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "platform/auto_reset_event.h"

namespace sys {

namespace {

struct TimedTaskRecord {
  TaskFn fn;
  void* context;
  uint8_t payload[MAX_TIMED_TASK_PAYLOAD];
  uint32_t size;
};

}  // namespace

// Pending tasks in two parallel arrays (record, deadline); the thread "TimedTaskQueue" runs each
// when its deadline has passed. Posting and cancelling from any thread.
struct TaskQueueTimed {
  explicit TaskQueueTimed(utils::IHeap* heap) : heap(heap), records(heap), deadlines(heap) {}

  utils::IHeap* heap;
  std::atomic<bool> running{true};
  std::atomic<void*> runningContext{nullptr};
  Thread* thread = nullptr;  // set once in createTaskQueueTimed
  AutoResetEvent wakeUp;
  Mutex mutex{"TaskQueueTimed"};
  utils::InlineVector<TimedTaskRecord, 128> records;  // guarded by mutex
  utils::InlineVector<uint64_t, 128> deadlines;       // guarded by mutex, parallel to records
};

namespace {

void removeAt(TaskQueueTimed* queue, size_t index) {
  queue->records.eraseUnordered(index);
  queue->deadlines.eraseUnordered(index);
}

void timedQueueThread(void* argument) {
  auto* queue = static_cast<TaskQueueTimed*>(argument);
  uint32_t waitMs = AutoResetEvent::INFINITE_WAIT;
  while (queue->running.load(std::memory_order_acquire)) {
    queue->wakeUp.wait(waitMs);
    ScopedLock lock(queue->mutex);
    while (queue->running.load(std::memory_order_acquire)) {
      size_t count = queue->deadlines.size();
      if (count == 0) {
        // Nothing pending: sleep until a post, not in steps of the last computed wait.
        waitMs = AutoResetEvent::INFINITE_WAIT;
        break;
      }
      size_t earliest = 0;
      for (size_t i = 1; i < count; ++i) {
        if (queue->deadlines[i] < queue->deadlines[earliest]) earliest = i;
      }
      uint64_t now = performanceCounter();
      uint64_t deadline = queue->deadlines[earliest];
      if (deadline > now) {
        // Rounded up: waking a little early would only spin until the deadline.
        uint64_t left = deadline - now;
        uint64_t ms = (left + msToCounter(1) - 1) / msToCounter(1);
        waitMs = ms >= AutoResetEvent::INFINITE_WAIT ? AutoResetEvent::INFINITE_WAIT - 1 : uint32_t(ms);
        break;
      }
      TimedTaskRecord task = queue->records[earliest];
      removeAt(queue, earliest);
      queue->runningContext.store(task.context, std::memory_order_release);
      queue->mutex.unlock();
      task.fn(task.context, task.size ? task.payload : nullptr, task.size);
      queue->mutex.lock();
      queue->runningContext.store(nullptr, std::memory_order_release);
    }
  }
}

}  // namespace

TaskQueueTimed* createTaskQueueTimed(utils::IHeap* heap) {
  auto* queue = utils::heapNew<TaskQueueTimed>(heap, heap);
  if (!queue) return nullptr;
  queue->thread = createThread("TimedTaskQueue", timedQueueThread, queue, 0);
  return queue;
}

void destroyTaskQueueTimed(TaskQueueTimed* queue) {
  if (!queue) return;
  queue->running.store(false, std::memory_order_release);
  queue->wakeUp.signal();
  destroyThread(queue->thread);
  utils::heapDelete(queue->heap, queue);
}

int postTimedTask(TaskQueueTimed* queue, TaskFn fn, void* context, const void* data, uint32_t size,
                  uint64_t deadline) {
  if (size > MAX_TIMED_TASK_PAYLOAD) return 2;
  TimedTaskRecord record{fn, context, {}, size};
  if (size) std::memcpy(record.payload, data, size);
  {
    ScopedLock lock(queue->mutex);
    if (!queue->records.push_back(record)) return 1;
    if (!queue->deadlines.push_back(deadline)) {
      queue->records.pop_back();
      return 1;
    }
  }
  queue->wakeUp.signal();
  return 0;
}

void cancelTimedTasks(TaskQueueTimed* queue, void* context, TaskFn cleanup) {
  queue->mutex.lock();
  for (size_t i = 0; i < queue->records.size();) {
    TimedTaskRecord& record = queue->records[i];
    if (record.context != context) {
      ++i;
      continue;
    }
    if (cleanup) cleanup(context, record.size ? record.payload : nullptr, record.size);
    removeAt(queue, i);
  }
  // A task of this context that cancels its own context runs on the queue's thread: waiting for
  // it to finish would never end.
  if (!isCurrentThread(queue->thread)) {
    while (queue->runningContext.load(std::memory_order_acquire) == context && context != nullptr) {
      queue->mutex.unlock();
      sleepMs(0);
      queue->mutex.lock();
    }
  }
  queue->mutex.unlock();
}

}  // namespace sys
