#pragma once

#include <cstdint>

#include "foundation/platform/app_state.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/callback_list.h"
#include "foundation/utils/inline_vector.h"
#include "foundation/utils/uuid.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_handle_counter.h"

namespace video {

class DeviceDrivenExport;
class LocalExportManagerImpl;
struct DeviceEvent;
struct ExportBatch;

class DeviceExportManagerImpl final : public DeviceExportManager {
 public:
  static constexpr size_t BATCHES_INLINE = 10;
  static constexpr uint32_t PATH_CAPACITY = 256;

  explicit DeviceExportManagerImpl(const DeviceExportManagerDesc& desc);
  ~DeviceExportManagerImpl() override;

  uint32_t startDeviceExport(uint32_t& handle, Device* camera, uint32_t a, uint32_t b,
                             const uint32_t* options) override;
  uint32_t addLocalExportJob(uint32_t& handle, Device* camera, uint32_t a, uint32_t b, const char* folder,
                             const sys::UUID& batchKey) override;
  void addJob(LiveExportResult& result, Device* camera, const char* folder, const sys::UUID& batchKey) override;
  void findJobId(uint32_t& id, const Device* camera) const override;
  bool removeJob(uint32_t handle) override;
  bool cancelJob(uint32_t handle) override;
  bool pauseJob(uint32_t handle) override;
  bool resumeJob(uint32_t handle) override;
  uint32_t jobState(uint32_t handle) const override;
  void pauseAllJobs() override;
  void stopDeviceJobs() override;
  bool addListener(utils::CallbackList::Function callback, void* context) override;
  void removeListener(utils::CallbackList::Function callback, void* context) override;
  void requestUpdate() override;
  bool saveJobs(io::Archiver& archiver) const override;
  bool loadJobs(io::Unarchiver& unarchiver) override;
  void refreshDeviceJobs() override;
  uint64_t jobCount() const override;
  uint64_t activeLiveJobCount() const override;
  void allocateJobHandle(uint32_t& handle, uint8_t kind) override;
  uint32_t beginBatch(const sys::UUID& key, char* folder, uint64_t size) override;
  void setBatchJobCount(const sys::UUID& key, uint32_t count) override;
  uint32_t createExportFolder(char* folder, uint64_t size) override;
  void updateBatches(const ExportEvent& event) override;
  bool hasJobs() const override;

  utils::IHeap* heap() const { return heap_; }

 private:
  ExportBatch* findBatch(const sys::UUID& key) const;
  ExportBatch* findOrCreateBatch(const sys::UUID& key);
  void endBatchJob(ExportBatch* batch, uint32_t jobId);
  // Keeps a clip's file base name for the batch's folder to go with (an empty name is none).
  static void rememberBaseName(ExportBatch* batch, const char* name);
  void dropBatch(ExportBatch* batch);
  // The batch's last job has ended: its folder goes when nothing was exported.
  void closeBatch(ExportBatch* batch);
  // Deletes a batch folder that holds nothing but what createExportFolder put there and the
  // files of the batch's own clips (none without a batch).
  void removeEmptyBatchFolder(const char* root, const ExportBatch* batch);
  // The file name is one the batch's writer gives a clip: its base name with ".m3u", ".mp4" or
  // "_<number>.mp4".
  static bool isClipFile(const ExportBatch* batch, const char* name);
  // A playlist of our writer that lists no file.
  bool isEmptyPlaylist(const char* path);
  DeviceDrivenExport* exportOf(const Device* device) const;
  void dispatchRequests();

  static uint32_t allocateLocalHandle(void* context);
  static void onLocalExportEvent(void* context, const void* event, const utils::CallbackList::Entry& entry);
  static void onGeneratorEvent(void* context, const void* event, const utils::CallbackList::Entry& entry);
  static void onDeviceEvent(void* context, const DeviceEvent* events, uint32_t count);
  static void onAppStateEvent(sys::AppState* appState, void* context, sys::AppStateEvent* event);
  static void onUpdateTask(void* context, void* payload, uint64_t size);

  utils::IHeap* heap_;
  sys::TaskQueueManaged* mainQueue_;
  io::IOManager* io_;
  sys::AppState* appState_;
  DeviceManager* devices_;
  ExportHandleCounter handles_;
  LocalExportManagerImpl* local_ = nullptr;
  LocalExport_Html5PlaylistGenerator* generator_ = nullptr;
  utils::CallbackList listeners_;
  utils::InlineVector<sys::UUID, BATCHES_INLINE> batchKeys_;
  utils::InlineVector<ExportBatch*, BATCHES_INLINE> batches_;
  utils::InlineVector<DeviceDrivenExport*, 16> deviceExports_;
  sys::Mutex eventLock_{"DeviceExportMgr: event notify"};
  bool updatePending_ = false;   // guarded by eventLock_
};

}  // namespace video
