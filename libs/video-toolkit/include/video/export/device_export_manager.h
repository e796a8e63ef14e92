#pragma once

#include <cstdint>

#include "foundation/utils/callback_list.h"
#include "foundation/utils/uuid.h"
#include "video/export/local_export_html5_playlist_generator.h"

namespace utils {
class IHeap;
}
namespace io {
class Archiver;
class IOManager;
class Unarchiver;
}
namespace sys {
class AppState;
struct TaskQueueManaged;
}

namespace video {

class Device;
class DeviceManager;
struct ExportEvent;

// What addJob did with a live export.
enum LiveExportStatus : uint32_t {
  LES_Added = 0,
  LES_Refused = 1,
  LES_TooMany = 2,  // the maximum number of live exports runs already
};

struct LiveExportResult {
  uint32_t status;  // LiveExportStatus
  uint32_t handle;
};

// Index of the option word that a device-driven export request carries.
constexpr uint32_t DEVICE_EXPORT_OPTION = 2;

struct DeviceExportManagerDesc {
  utils::IHeap* heap;
  sys::TaskQueueManaged* mainQueue;
  io::IOManager* io;
  sys::AppState* appState;       // may be null: no close veto
  DeviceManager* deviceManager;
  ClipTimeFormatter clipTimeFormatter;
};

// The application's one export service: local exports (kind 2 handles) with their export batches
// and player pages, and exports that devices run themselves (kind 1 handles). Every job change
// reaches the listeners as an ExportEvent on the main thread. Main thread only.
class DeviceExportManager {
 public:
  static constexpr uint32_t MAX_LIVE_EXPORTS = 8;
  static constexpr uint32_t BATCH_FAILED = 4;  // beginBatch, createExportFolder

  virtual ~DeviceExportManager() = default;

  // Asks the device that serves the camera to export [min(a, b), max(a, b)] with the option
  // word options[DEVICE_EXPORT_OPTION]; handle 0 when that device is unknown.
  virtual uint32_t startDeviceExport(uint32_t& handle, Device* camera, uint32_t a, uint32_t b,
                                     const uint32_t* options) = 0;
  // A recorded span into the folder, as part of the batch of the key (all zero: none).
  virtual uint32_t addLocalExportJob(uint32_t& handle, Device* camera, uint32_t a, uint32_t b,
                                     const char* folder, const sys::UUID& batchKey) = 0;
  // A live export into the folder.
  virtual void addJob(LiveExportResult& result, Device* camera, const char* folder,
                      const sys::UUID& batchKey) = 0;
  virtual void findJobId(uint32_t& id, const Device* camera) const = 0;
  virtual bool removeJob(uint32_t handle) = 0;
  // Local jobs only.
  virtual bool cancelJob(uint32_t handle) = 0;
  virtual bool pauseJob(uint32_t handle) = 0;
  virtual bool resumeJob(uint32_t handle) = 0;
  virtual uint32_t jobState(uint32_t handle) const = 0;
  virtual void pauseAllJobs() = 0;
  // The site closes: every job and batch ends; folders keep what was exported.
  virtual void stopDeviceJobs() = 0;
  virtual bool addListener(utils::CallbackList::Function callback, void* context) = 0;
  virtual void removeListener(utils::CallbackList::Function callback, void* context) = 0;
  // The device-driven records reach the listeners from a main-queue task.
  virtual void requestUpdate() = 0;
  virtual bool saveJobs(io::Archiver& archiver) const = 0;
  virtual bool loadJobs(io::Unarchiver& unarchiver) = 0;
  // Asks every device for the status of its export jobs.
  virtual void refreshDeviceJobs() = 0;
  virtual uint64_t jobCount() const = 0;
  virtual uint64_t activeLiveJobCount() const = 0;
  virtual void allocateJobHandle(uint32_t& handle, uint8_t kind) = 0;
  // Makes the batch's folder below the chosen one (given in folder, replaced by the batch's
  // "videos" folder); 0, or BATCH_FAILED.
  virtual uint32_t beginBatch(const sys::UUID& key, char* folder, uint64_t size) = 0;
  virtual void setBatchJobCount(const sys::UUID& key, uint32_t count) = 0;
  virtual uint32_t createExportFolder(char* folder, uint64_t size) = 0;
  virtual void updateBatches(const ExportEvent& event) = 0;
  // An open batch or a local job exists.
  virtual bool hasJobs() const = 0;
};

// Null when the heap has no memory.
DeviceExportManager* createDeviceExportManager(const DeviceExportManagerDesc& desc);
void destroyDeviceExportManager(DeviceExportManager* manager);

}  // namespace video
