#pragma once

#include <cstdint>

#include "foundation/utils/callback_list.h"
#include "foundation/utils/uuid.h"

namespace io {
class Archiver;
class Unarchiver;
}

namespace video {

class Device;

// Start and end of a live export.
constexpr uint32_t LIVE_EXPORT_TIME = 0xFFFFFFFFu;
// A job that has not written a file yet.
constexpr uint32_t NO_EXPORT_FILE = 0xFFFFFFFFu;

// What addJob exports: a span of a camera's recording, or its live stream when start and end are
// both LIVE_EXPORT_TIME.
struct LocalExportJobDesc {
  uint32_t startTime = 0;  // seconds since 2000-01-01
  uint32_t endTime = 0;
  Device* device = nullptr;
  const char* path = nullptr;            // UTF-8 folder; at most 255 bytes are used
  uint32_t resumeTime = 0;               // 0: from startTime
  uint32_t lastFileNumber = NO_EXPORT_FILE;
  sys::UUID batchKey{};                  // all zero outside an export batch
};

// Exports recorded spans and live streams of cameras to MP4 files on the local disk: at most one
// recorded export at a time, every live one at once, the rest waiting in queue order. Listeners
// receive ExportEvent records. Main thread only.
class LocalExportManager {
 public:
  virtual ~LocalExportManager() = default;

  virtual bool addListener(utils::CallbackList::Function callback, void* context) = 0;
  // A null callback removes every entry of the context.
  virtual void removeListener(utils::CallbackList::Function callback, void* context) = 0;
  // False for id 0.
  virtual bool addJob(uint32_t id, const LocalExportJobDesc& desc) = 0;
  virtual bool pauseJob(uint32_t id) = 0;
  // Only a paused job resumes.
  virtual bool resumeJob(uint32_t id) = 0;
  // Deletes the job; its files stay.
  virtual bool removeJob(uint32_t id) = 0;
  // Ends the job as finished (how a live export stops); its files stay.
  virtual bool cancelJob(uint32_t id) = 0;
  // ExportJobState; 0 for an unknown id.
  virtual uint32_t jobState(uint32_t id) const = 0;
  virtual void pauseAllJobs() = 0;
  virtual void resumeAllJobs() = 0;
  // Ends every job without events.
  virtual void removeAllJobs() = 0;
  // The camera's live job, 0 when it has none.
  virtual void findJobId(uint32_t& id, const Device* camera) const = 0;
  // The waiting recorded jobs as the job list stores them.
  virtual bool saveJobs(io::Archiver& archiver) const = 0;
  // Adds the stored jobs whose camera the device manager knows, each with a new handle.
  virtual bool loadJobs(io::Unarchiver& unarchiver) = 0;
  virtual uint64_t jobCount() const = 0;
  virtual uint64_t activeLiveJobCount() const = 0;
};

}  // namespace video
