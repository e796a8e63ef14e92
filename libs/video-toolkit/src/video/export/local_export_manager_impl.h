#pragma once

#include <cstdint>

#include "foundation/utils/callback_list.h"
#include "foundation/utils/inline_vector.h"
#include "foundation/utils/intrusive_list.h"
#include "local_export_event.h"
#include "video/export/local_export_manager.h"

namespace utils {
class IHeap;
}
namespace io {
class IOManager;
}
namespace sys {
struct TaskQueueManaged;
}

namespace video {

class DeviceManager;
struct DeviceEvent;
struct LocalExportJob;

// Gives a new job handle of the local kind.
struct LocalExportHandleAllocator {
  uint32_t (*function)(void* context);
  void* context;
};

// The local export manager: jobs from its heap, one session each while they run, every change
// applied on the main thread in the order the events were posted.
class LocalExportManagerImpl final : public LocalExportManager, public ILocalExportSessionHandler {
 public:
  static constexpr size_t INDEX_INLINE = 128;

  // Null when the heap has no memory.
  static LocalExportManagerImpl* create(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue, io::IOManager* io,
                                        DeviceManager* devices, const LocalExportHandleAllocator& allocator);

  LocalExportManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue, io::IOManager* io,
                         DeviceManager* devices, const LocalExportHandleAllocator& allocator);
  // Ends every session; deletes the jobs without telling anybody.
  ~LocalExportManagerImpl() override;

  bool addListener(utils::CallbackList::Function callback, void* context) override;
  void removeListener(utils::CallbackList::Function callback, void* context) override;
  bool addJob(uint32_t id, const LocalExportJobDesc& desc) override;
  bool pauseJob(uint32_t id) override;
  bool resumeJob(uint32_t id) override;
  bool removeJob(uint32_t id) override;
  bool cancelJob(uint32_t id) override;
  uint32_t jobState(uint32_t id) const override;
  void pauseAllJobs() override;
  void resumeAllJobs() override;
  void removeAllJobs() override;
  void findJobId(uint32_t& id, const Device* camera) const override;
  bool saveJobs(io::Archiver& archiver) const override;
  bool loadJobs(io::Unarchiver& unarchiver) override;
  uint64_t jobCount() const override;
  uint64_t activeLiveJobCount() const override;

  // Any thread: the event is applied by a main-queue task.
  void onSessionEvent(const LocalExportEvent& event) override;
  // Main thread.
  void handleEvent(const LocalExportEvent& event);

  utils::IHeap* heap() const { return heap_; }

 private:
  struct IndexEntry {
    LocalExportJob* job;
    uint32_t id;
  };

  LocalExportJob* find(uint32_t id) const;
  void unindex(uint32_t id);
  void schedule();
  void startJob(LocalExportJob* job);
  // Gives a new job a base name that no other job and no file of its folder has.
  void nameJob(LocalExportJob* job);
  bool baseNameTaken(const LocalExportJob* job, const char* baseName) const;
  // Gives the listeners the job's state-1 record unless they have had it.
  void announce(LocalExportJob* job);
  bool releaseSession(LocalExportJob* job);
  // Out of whichever list holds it, then freed.
  void deleteJob(LocalExportJob* job);
  void notify(const LocalExportJob* job);
  void notifyGone(uint32_t id);
  void post(uint32_t kind, uint32_t id);

  // A camera, or the device that serves its stream, about to be freed: its jobs are removed.
  static void onDeviceEvent(void* context, const DeviceEvent* events, uint32_t count);
  void removeJobsOf(const Device* device);
  static void onEventTask(void* context, void* payload, uint64_t size);
  static void onLoadedEntry(void* context, const struct ExportJobListEntry& entry);

  utils::IHeap* heap_;
  sys::TaskQueueManaged* mainQueue_;
  io::IOManager* io_;
  DeviceManager* devices_;
  LocalExportHandleAllocator allocator_;
  utils::intrusive_list_node waiting_;
  utils::intrusive_list_node activeJobs_;
  utils::InlineVector<IndexEntry, INDEX_INLINE> index_;
  utils::CallbackList listeners_;
  uint32_t lastSerial_ = 0;
};

}  // namespace video
