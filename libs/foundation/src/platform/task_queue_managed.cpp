#include <atomic>
#include <cstring>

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
  uint64_t size;  // bytes that follow the header (4 for an aux handle)
  uint32_t flags;  // changed only through claimRecord once appended
  uint32_t reserved;
};
static_assert(sizeof(TaskRecord) == 32, "a task record header occupies 32 bytes");

struct AuxSlot {
  void* block;
  uint64_t size;
  uint16_t generation;  // 0: free
};

uint64_t roundUp8(uint64_t value) { return (value + 7) & ~uint64_t(7); }

}  // namespace

// One contiguous buffer of records, appended at the write offset by any thread and run from the
// read position on the main thread. Compacted only by draining.
struct TaskQueueManaged {
  TaskQueueManaged(utils::IHeap* heap, utils::IHeap* auxHeap) : heap(heap), auxHeap(auxHeap), auxSlots(heap) {}

  utils::IHeap* heap;
  utils::IHeap* auxHeap;
  uint8_t* taskMemory = nullptr;
  std::atomic<uint64_t> writeOffset{0};  // written under mutex; read without it for the empty check
  uint64_t readOffset = 0;  // written by the run under mutex; records before it are taken
  bool processing = false;  // main thread only
  uint64_t taskMemorySize = 0;
  uint64_t inlinePayloadLimit = 0;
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

void appendRecord(TaskQueueManaged* queue, TaskFn fn, void* context, const void* data, uint64_t size,
                  uint32_t flags) {
  ScopedLock lock(queue->mutex);
  uint64_t offset = queue->writeOffset.load(std::memory_order_relaxed);
  uint64_t end = roundUp8(offset + sizeof(TaskRecord) + size);
  FATAL_ASSERT_AT("task", end <= queue->taskMemorySize, "Out of task memory");
  auto* record = reinterpret_cast<TaskRecord*>(queue->taskMemory + offset);
  *record = TaskRecord{fn, context, size, flags, 0};
  if (size) std::memcpy(record + 1, data, size);
  queue->writeOffset.store(end, std::memory_order_release);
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

// The records between the read position and the write offset seen under the mutex are complete
// and never move until a drain, so they are run without the mutex: each is claimed with one atomic
// step, which a concurrent cancellation either wins (cleanup, no run) or loses (run, no cleanup).
int processTasks(TaskQueueManaged* queue, uint64_t budget) {
  FATAL_ASSERT_MSG(!queue->processing, "processTasks must not be called from one of its tasks");
  if (queue->readOffset == 0 && queue->writeOffset.load(std::memory_order_acquire) == 0) return 1;
  queue->processing = true;
  uint64_t start = performanceCounter();
  uint64_t read = queue->readOffset;
  for (;;) {
    uint64_t end;
    {
      ScopedLock lock(queue->mutex);
      queue->readOffset = read;
      end = queue->writeOffset.load(std::memory_order_relaxed);
      if (read >= end) {
        queue->writeOffset.store(0, std::memory_order_relaxed);
        queue->readOffset = 0;
        queue->processing = false;
        return 1;
      }
    }
    while (read < end) {
      auto* record = reinterpret_cast<TaskRecord*>(queue->taskMemory + read);
      read = roundUp8(read + sizeof(TaskRecord) + record->size);
      if (claimRecord(record, FLAG_TAKEN)) {
        void* payload;
        uint64_t size;
        resolvePayload(queue, record, &payload, &size);
        record->fn(record->context, payload, size);
        if (record->flags & FLAG_AUX_HANDLE) releaseAuxPayload(queue, recordHandle(record));
      }
      if (performanceCounter() - start >= budget) {
        ScopedLock lock(queue->mutex);
        queue->readOffset = read;
        queue->processing = false;
        return 0;
      }
    }
  }
}

void cancelTasks(TaskQueueManaged* queue, void* context, TaskFn cleanup) {
  cancelTasksMatching(queue, context, nullptr, cleanup);
}

void cancelTasksMatching(TaskQueueManaged* queue, void* context, TaskFn fn, TaskFn cleanup) {
  ScopedLock lock(queue->mutex);
  uint64_t offset = queue->readOffset;
  while (offset < queue->writeOffset.load(std::memory_order_relaxed)) {
    auto* record = reinterpret_cast<TaskRecord*>(queue->taskMemory + offset);
    offset = roundUp8(offset + sizeof(TaskRecord) + record->size);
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
  ScopedLock lock(queue->mutex);
  return queue->writeOffset.load(std::memory_order_relaxed);
}

TaskQueueManaged* getMainTaskQueue() { return g_mainTaskQueue.load(std::memory_order_acquire); }
void setMainTaskQueue(TaskQueueManaged* queue) {
  g_mainTaskQueue.store(queue, std::memory_order_release);
}

}  // namespace sys
