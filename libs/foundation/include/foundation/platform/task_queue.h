#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace sys {

// A task: fn(context, payload copy or null, payload size). Cleanups have the same form.
using TaskFn = void (*)(void* context, void* payload, uint64_t size);

// The main task queue: tasks with copied payloads posted from any thread, run on the main thread
// by processTasks. Task memory is one buffer; posting into a full buffer is fatal.
struct TaskQueueManaged;
// Runs each task on its own thread "TimedTaskQueue" when its deadline (performance counter) falls due.
struct TaskQueueTimed;

constexpr uint64_t MAIN_TASK_MEMORY_SIZE = 0x400000;
constexpr uint64_t MAIN_TASK_INLINE_PAYLOAD = 128;
constexpr uint32_t MAX_TIMED_TASK_PAYLOAD = 64;
// A budget that never ends a run.
constexpr uint64_t UNLIMITED_BUDGET = ~uint64_t(0);

TaskQueueManaged* createTaskQueueManaged(utils::IHeap* heap, uint64_t taskMemorySize,
                                         uint64_t inlinePayloadLimit, utils::IHeap* auxHeap);
// Frees the queue; queued tasks are dropped without being called.
void destroyTaskQueueManaged(TaskQueueManaged* queue);

// 0 queued, 1 failed (a large payload's block could not be had).
int postTask(TaskQueueManaged* queue, TaskFn fn, void* context, const void* data, uint64_t size);
// Reserves an aux block of size bytes for the caller to fill; returns its handle (0 on failure).
uint32_t allocTaskPayload(TaskQueueManaged* queue, uint64_t size, uint64_t alignment, void** block);
int postTaskWithPayload(TaskQueueManaged* queue, TaskFn fn, void* context, uint32_t payloadHandle);

// Main thread only. Runs tasks until the queue is empty (1) or the budget in counter ticks has
// passed (0, tasks left). At least one task runs per call.
int processTasks(TaskQueueManaged* queue, uint64_t budget);

// Cancels the queued tasks of the context (and function, any when null), calling the cleanup once
// per task when given.
void cancelTasks(TaskQueueManaged* queue, void* context, TaskFn cleanup);
void cancelTasksMatching(TaskQueueManaged* queue, void* context, TaskFn fn, TaskFn cleanup);

// Bytes of task memory up to the write offset: 0 after a drained run.
uint64_t taskMemoryInUse(TaskQueueManaged* queue);

TaskQueueManaged* getMainTaskQueue();
void setMainTaskQueue(TaskQueueManaged* queue);

TaskQueueTimed* createTaskQueueTimed(utils::IHeap* heap);
// Stops and joins the thread; pending tasks are dropped.
void destroyTaskQueueTimed(TaskQueueTimed* queue);
// 0 stored, 1 when the queue's heap cannot hold another task, 2 when size exceeds
// MAX_TIMED_TASK_PAYLOAD. The deadline is absolute (counter ticks).
int postTimedTask(TaskQueueTimed* queue, TaskFn fn, void* context, const void* data, uint32_t size,
                  uint64_t deadline);
// Removes the pending tasks of the context; on return none of them runs or will run. Called from
// a timed task of that same context, it removes the pending ones and returns without waiting.
void cancelTimedTasks(TaskQueueTimed* queue, void* context, TaskFn cleanup);

}  // namespace sys
