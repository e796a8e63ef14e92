#include <atomic>
#include <cstring>
#include <thread>

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"

namespace sys {

namespace {

constexpr uint32_t FLAG_CANCELLED = 1u << 0;
constexpr uint32_t FLAG_AUX_HANDLE = 1u << 1;
// Set by the run when it takes the record; a record is either taken or cancelled, never both.
constexpr uint32_t FLAG_TAKEN = 1u << 2;
constexpr uint64_t MAX_AUX_SLOTS = 0x10000;

struct TaskRecord {
  TaskFn fn;
  void* context;  // null once cancelled
  TaskRecord* next;  // set once by the poster of the next record; read through atomic_ref
  uint32_t size;  // bytes that follow the header (4 for an aux handle)
  uint32_t flags;  // changed only through claimRecord once linked
};
static_assert(sizeof(TaskRecord) == 32, "a task record header occupies 32 bytes");

struct AuxSlot {
  void* block;
  uint64_t size;
  uint16_t generation;  // 0: free
};

uint64_t roundUp8(uint64_t value) { return (value + 7) & ~uint64_t(7); }

}  // namespace

// One contiguous buffer of records, reserved by any thread with one atomic add and pushed onto a
// stack with one compare-exchange (no lock on the way in, and a poster stopped between the two
// holds up no one). The run moves the whole stack at once, reversed, behind the records it has not
// reached and follows the links; the buffer is reused from its start once every reserved record has
// been taken.
struct TaskQueueManaged {
  TaskQueueManaged(utils::IHeap* heap, utils::IHeap* auxHeap) : heap(heap), auxHeap(auxHeap), auxSlots(heap) {}

  utils::IHeap* heap;
  utils::IHeap* auxHeap;
  uint8_t* taskMemory = nullptr;
  uint64_t taskMemorySize = 0;
  uint64_t inlinePayloadLimit = 0;
  // Posters' line: bytes reserved since the last reuse and the records pushed since the last move.
  alignas(64) std::atomic<uint64_t> writeOffset{0};
  std::atomic<TaskRecord*> pushed{nullptr};
  // The pending list in posting order hangs from stub; head is the last record taken (the run
  // writes it, cancellations read it under mutex), batchTail the last of the list (under mutex).
  alignas(64) TaskRecord stub{};
  std::atomic<TaskRecord*> head{&stub};
  TaskRecord* batchTail = &stub;
  uint64_t consumedBytes = 0;  // bytes of the records taken since the last reuse; the run's
  bool processing = false;  // main thread only
  // Guards moves of the stack into the list and reuse of the buffer.
  Mutex mutex{"TaskQueueManaged"};
  utils::InlineVector<AuxSlot, 1024> auxSlots;  // guarded by auxMutex
  Mutex auxMutex{"TaskQueueManaged: aux alloc"};
  uint16_t generation = 1;  // guarded by auxMutex; never 0
};

namespace {

std::atomic<TaskQueueManaged*> g_mainTaskQueue{nullptr};

// Takes a free slot for the block; 0 when every one of the 65536 slots is in use.
uint32_t takeAuxSlot(TaskQueueManaged* queue, void* block, uint64_t size) {
  ScopedLock lock(queue->auxMutex);
  size_t index = 0;
  while (index < queue->auxSlots.size() && queue->auxSlots[index].generation != 0) ++index;
  if (index == queue->auxSlots.size()) {
    if (index >= MAX_AUX_SLOTS || !queue->auxSlots.push_back(AuxSlot{})) return 0;
  }
  AuxSlot& slot = queue->auxSlots[index];
  slot.block = block;
  slot.size = size;
  slot.generation = queue->generation;
  return uint32_t(slot.generation) << 16 | uint32_t(index);
}

// The slot of a handle that is still valid, or null. Caller holds the aux mutex.
AuxSlot* resolveAuxSlot(TaskQueueManaged* queue, uint32_t handle) {
  size_t index = handle & 0xffffu;
  uint16_t generation = uint16_t(handle >> 16);
  if (generation == 0 || index >= queue->auxSlots.size()) return nullptr;
  AuxSlot& slot = queue->auxSlots[index];
  return slot.generation == generation ? &slot : nullptr;
}

uint32_t recordHandle(const TaskRecord* record) {
  uint32_t handle;
  std::memcpy(&handle, record + 1, sizeof(handle));
  return handle;
}

// The payload a record's task (or cleanup) receives; the caller has taken or cancelled the record.
void resolvePayload(TaskQueueManaged* queue, TaskRecord* record, void** payload, uint64_t* size) {
  if (record->flags & FLAG_AUX_HANDLE) {
    ScopedLock lock(queue->auxMutex);
    AuxSlot* slot = resolveAuxSlot(queue, recordHandle(record));
    *payload = slot ? slot->block : nullptr;
    *size = slot ? slot->size : 0;
  } else {
    *payload = record->size ? record + 1 : nullptr;
    *size = record->size;
  }
  if (*size == 0) *payload = nullptr;
}

void releaseAuxPayload(TaskQueueManaged* queue, uint32_t handle) {
  ScopedLock lock(queue->auxMutex);
  if (AuxSlot* slot = resolveAuxSlot(queue, handle)) {
    queue->auxHeap->deallocate(slot->block);
    *slot = AuxSlot{};
  }
  queue->generation = queue->generation == 0xffff ? 1 : uint16_t(queue->generation + 1);
}

// Moves a record from pending to taken or cancelled; false when it already was one of them.
bool claimRecord(TaskRecord* record, uint32_t mark) {
  std::atomic_ref<uint32_t> flags(record->flags);
  uint32_t expected = flags.load(std::memory_order_relaxed);
  while (!(expected & (FLAG_TAKEN | FLAG_CANCELLED))) {
    if (flags.compare_exchange_weak(expected, expected | mark, std::memory_order_acq_rel)) return true;
  }
  return false;
}

TaskRecord* nextRecord(TaskRecord* record) {
  return std::atomic_ref<TaskRecord*>(record->next).load(std::memory_order_acquire);
}

void appendRecord(TaskQueueManaged* queue, TaskFn fn, void* context, const void* data, uint64_t size,
                  uint32_t flags) {
  uint64_t bytes = roundUp8(sizeof(TaskRecord) + size);
  uint64_t offset = queue->writeOffset.fetch_add(bytes, std::memory_order_acq_rel);
  FATAL_ASSERT_AT("task", offset + bytes <= queue->taskMemorySize, "Out of task memory");
  auto* record = reinterpret_cast<TaskRecord*>(queue->taskMemory + offset);
  *record = TaskRecord{fn, context, queue->pushed.load(std::memory_order_relaxed), uint32_t(size), flags};
  if (size) std::memcpy(record + 1, data, size);
  // Under contention a failed exchange backs off, so the line is not fought over by every poster.
  for (uint32_t pause = 1; !queue->pushed.compare_exchange_weak(record->next, record, std::memory_order_release,
                                                                  std::memory_order_relaxed);
       pause = pause < 16 ? pause * 2 : pause) {
    for (uint32_t i = 0; i < pause; ++i) __builtin_ia32_pause();
  }
}

// Moves the pushed records, oldest first, behind the list's last record. Caller holds mutex.
void movePushedRecords(TaskQueueManaged* queue) {
  TaskRecord* newest = queue->pushed.exchange(nullptr, std::memory_order_acquire);
  if (!newest) return;
  TaskRecord* oldest = nullptr;
  for (TaskRecord* record = newest; record;) {
    TaskRecord* older = record->next;
    record->next = oldest;
    oldest = record;
    record = older;
  }
  std::atomic_ref<TaskRecord*>(queue->batchTail->next).store(oldest, std::memory_order_release);
  queue->batchTail = newest;
}

// The record after the run's cursor, moving the pushed ones into the list when it ends there.
// Past half the buffer it waits for posts under way, so that a steady stream of posts cannot keep
// the buffer from being reused until it is full.
TaskRecord* takeNext(TaskQueueManaged* queue, TaskRecord* cursor) {
  if (TaskRecord* record = nextRecord(cursor)) return record;
  for (uint32_t spins = 0; !queue->pushed.load(std::memory_order_relaxed); ++spins) {
    if (queue->consumedBytes <= queue->taskMemorySize / 2 ||
        queue->writeOffset.load(std::memory_order_acquire) == queue->consumedBytes) {
      return nullptr;
    }
    if (spins < 64) {
      __builtin_ia32_pause();
    } else {
      std::this_thread::yield();
    }
  }
  ScopedLock lock(queue->mutex);
  movePushedRecords(queue);
  return nextRecord(cursor);
}

// Called by the run with every listed record taken and last the last of them: when no record is
// reserved beyond them, empties the list and reuses the buffer from its start.
void reuseTaskMemory(TaskQueueManaged* queue, TaskRecord* last) {
  if (queue->writeOffset.load(std::memory_order_acquire) != queue->consumedBytes) return;
  ScopedLock lock(queue->mutex);
  if (queue->batchTail != last || queue->pushed.load(std::memory_order_relaxed)) return;
  uint64_t reserved = queue->consumedBytes;
  if (!queue->writeOffset.compare_exchange_strong(reserved, 0, std::memory_order_acq_rel)) return;
  queue->consumedBytes = 0;
  std::atomic_ref<TaskRecord*>(queue->stub.next).store(nullptr, std::memory_order_relaxed);
  queue->batchTail = &queue->stub;
  queue->head.store(&queue->stub, std::memory_order_relaxed);
}

}  // namespace

TaskQueueManaged* createTaskQueueManaged(utils::IHeap* heap, uint64_t taskMemorySize,
                                         uint64_t inlinePayloadLimit, utils::IHeap* auxHeap) {
  auto* queue = utils::heapNew<TaskQueueManaged>(heap, heap, auxHeap ? auxHeap : heap);
  if (!queue) return nullptr;
  queue->taskMemory = static_cast<uint8_t*>(heap->allocate(taskMemorySize, 16));
  if (!queue->taskMemory) {
    utils::heapDelete(heap, queue);
    return nullptr;
  }
  FATAL_ASSERT_MSG(inlinePayloadLimit <= 0xffffffffu, "inline payload limit too large");
  queue->taskMemorySize = taskMemorySize;
  queue->inlinePayloadLimit = inlinePayloadLimit;
  return queue;
}

void destroyTaskQueueManaged(TaskQueueManaged* queue) {
  if (!queue) return;
  for (AuxSlot& slot : queue->auxSlots) {
    if (slot.generation != 0) queue->auxHeap->deallocate(slot.block);
  }
  queue->heap->deallocate(queue->taskMemory);
  utils::heapDelete(queue->heap, queue);
}

int postTask(TaskQueueManaged* queue, TaskFn fn, void* context, const void* data, uint64_t size) {
  if (size <= queue->inlinePayloadLimit) {
    appendRecord(queue, fn, context, data, size, 0);
    return 0;
  }
  void* block;
  uint32_t handle = allocTaskPayload(queue, size, 8, &block);
  if (handle == 0) return 1;
  std::memcpy(block, data, size);
  return postTaskWithPayload(queue, fn, context, handle);
}

uint32_t allocTaskPayload(TaskQueueManaged* queue, uint64_t size, uint64_t alignment, void** block) {
  *block = nullptr;
  void* memory = queue->auxHeap->allocate(size, alignment);
  if (!memory) return 0;
  uint32_t handle = takeAuxSlot(queue, memory, size);
  if (handle == 0) {
    queue->auxHeap->deallocate(memory);
    return 0;
  }
  *block = memory;
  return handle;
}

int postTaskWithPayload(TaskQueueManaged* queue, TaskFn fn, void* context, uint32_t payloadHandle) {
  appendRecord(queue, fn, context, &payloadHandle, sizeof(payloadHandle), FLAG_AUX_HANDLE);
  return 0;
}

// Records reached through the links are complete and never move until the buffer is reused, so
// they are run without any lock: each is claimed with one atomic step, which a concurrent
// cancellation either wins (cleanup, no run) or loses (run, no cleanup).
int processTasks(TaskQueueManaged* queue, uint64_t budget) {
  FATAL_ASSERT_MSG(!queue->processing, "processTasks must not be called from one of its tasks");
  TaskRecord* cursor = queue->head.load(std::memory_order_relaxed);
  queue->processing = true;
  bool budgeted = budget != UNLIMITED_BUDGET;
  uint64_t start = budgeted ? performanceCounter() : 0;
  for (;;) {
    TaskRecord* record = takeNext(queue, cursor);
    if (!record) {
      queue->head.store(cursor, std::memory_order_release);
      if (queue->consumedBytes != 0) reuseTaskMemory(queue, cursor);
      queue->processing = false;
      return 1;
    }
    cursor = record;
    queue->consumedBytes += roundUp8(sizeof(TaskRecord) + record->size);
    if (claimRecord(record, FLAG_TAKEN)) {
      void* payload;
      uint64_t size;
      resolvePayload(queue, record, &payload, &size);
      record->fn(record->context, payload, size);
      if (record->flags & FLAG_AUX_HANDLE) releaseAuxPayload(queue, recordHandle(record));
    }
    if (budgeted && performanceCounter() - start >= budget) {
      queue->head.store(cursor, std::memory_order_release);
      queue->processing = false;
      return 0;
    }
  }
}

void cancelTasks(TaskQueueManaged* queue, void* context, TaskFn cleanup) {
  cancelTasksMatching(queue, context, nullptr, cleanup);
}

void cancelTasksMatching(TaskQueueManaged* queue, void* context, TaskFn fn, TaskFn cleanup) {
  ScopedLock lock(queue->mutex);
  movePushedRecords(queue);
  // Records up to head were taken; those after it stay in place while the mutex is held.
  for (TaskRecord* record = nextRecord(queue->head.load(std::memory_order_acquire)); record;
       record = nextRecord(record)) {
    if (record->context != context || (fn && record->fn != fn)) continue;
    if (!claimRecord(record, FLAG_CANCELLED)) continue;
    if (cleanup) {
      void* payload;
      uint64_t size;
      resolvePayload(queue, record, &payload, &size);
      cleanup(context, payload, size);
    }
    record->context = nullptr;
    // The run skips a cancelled record without touching it, so its payload is given back here.
    if (record->flags & FLAG_AUX_HANDLE) releaseAuxPayload(queue, recordHandle(record));
  }
}

uint64_t taskMemoryInUse(TaskQueueManaged* queue) {
  return queue->writeOffset.load(std::memory_order_acquire);
}

TaskQueueManaged* getMainTaskQueue() { return g_mainTaskQueue.load(std::memory_order_acquire); }
void setMainTaskQueue(TaskQueueManaged* queue) {
  g_mainTaskQueue.store(queue, std::memory_order_release);
}

}  // namespace sys
