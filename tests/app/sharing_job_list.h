/*
 * Takes the place of the export manager without exporting anything: requests are noted in public
 * vectors and answered with values a test sets beforehand, or with fixed ones. No state moves by
 * itself, so a test that wants a change calls job() or gone(), which build an event and hand it
 * straight to the one stored listener. A listener has to be registered through addListener first,
 * or the event is dropped. ScriptedJobList ties such a service to a real list.
 */
#pragma once

// An export-job list over an export service that the test scripts: jobs of any state, target,
// progress and result paths reach the list as the service's events do.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/session/session_exports_data_provider.h"
#include "foundation/utils/callback_list.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"

namespace sharingtest {

class ScriptedExportService final : public video::DeviceExportManager {
 public:
  uint32_t startDeviceExport(uint32_t& handle, video::Device*, uint32_t, uint32_t, const uint32_t*) override {
    return handle = 0;
  }
  uint32_t addLocalExportJob(uint32_t& handle, video::Device* camera, uint32_t a, uint32_t b, const char* folder,
                             const sys::UUID& key) override {
    // A refused request yields handle 0 but is still recorded below, so a test can inspect what
    // was asked in both cases. The first accepted handle is 0x102, the same as handleOf(1, true).
    handle = refuseLocal ? 0 : nextHandle++;
    localJobs.push_back({camera, a, b, folder, key});
    return handle;
  }
  void addJob(video::LiveExportResult& result, video::Device*, const char*, const sys::UUID&) override {
    result = {video::LES_Refused, 0};
  }
  void findJobId(uint32_t& id, const video::Device*) const override { id = 0; }
  // Like cancel, pause and resume below, this logs the request and reports success without telling
  // the listener; a test sends the resulting state itself.
  bool removeJob(uint32_t handle) override {
    calls.push_back("remove " + std::to_string(handle));
    return true;
  }
  bool cancelJob(uint32_t handle) override {
    calls.push_back("cancel " + std::to_string(handle));
    return true;
  }
  bool pauseJob(uint32_t handle) override {
    calls.push_back("pause " + std::to_string(handle));
    return true;
  }
  bool resumeJob(uint32_t handle) override {
    calls.push_back("resume " + std::to_string(handle));
    return true;
  }
  uint32_t jobState(uint32_t) const override { return 0; }
  void pauseAllJobs() override {}
  void stopDeviceJobs() override {}
  bool addListener(utils::CallbackList::Function callback, void* context) override {
    listener = callback;
    listenerContext = context;
    return true;
  }
  void removeListener(utils::CallbackList::Function, void* context) override {
    // The context alone identifies the listener; the callback is ignored, and another context
    // leaves the registration in place.
    if (context == listenerContext) listener = nullptr;
  }
  void requestUpdate() override {}
  bool saveJobs(io::Archiver&) const override { return true; }
  bool loadJobs(io::Unarchiver&) override { return true; }
  void refreshDeviceJobs() override {}
  // Independent of job() and gone(): a test that depends on the count sets `jobs` itself.
  uint64_t jobCount() const override { return jobs; }
  uint64_t activeLiveJobCount() const override { return 0; }
  void allocateJobHandle(uint32_t& handle, uint8_t) override { handle = 0; }
  uint32_t beginBatch(const sys::UUID& key, char* folder, uint64_t size) override {
    // The folder is copied before the buffer is overwritten, because snprintf must not read from
    // the buffer it writes. With status 0, "/x" becomes "/x/batch/videos"; with another status the
    // buffer stays as it was, though the batch is recorded.
    batches.push_back({key, folder});
    if (batchStatus == 0) std::snprintf(folder, size, "%s/batch/videos", batches.back().folder.c_str());
    return batchStatus;
  }
  void setBatchJobCount(const sys::UUID& key, uint32_t count) override { batchCounts.push_back({key, count}); }
  uint32_t createExportFolder(char*, uint64_t) override { return 0; }
  void updateBatches(const video::ExportEvent&) override {}
  bool hasJobs() const override { return false; }

  // A job of the serial: local (handle kind 2) or device-driven (kind 1, shown as FTP).
  static uint32_t handleOf(uint32_t serial, bool local) { return serial << 8 | (local ? 2u : 1u); }
  void job(uint32_t handle, uint32_t state, uint32_t progress, const std::vector<std::string>& paths = {},
           uint32_t error = 0, uint32_t flags = 0) {
    video::ExportJobInfo info;
    info.id = handle;
    info.state = state;
    info.progress = progress;
    info.error = error;
    info.flags = flags;
    info.device = device;
    for (const std::string& path : paths) {
      video::ExportFileName name{};
      std::snprintf(name.text, sizeof(name.text), "%s", path.c_str());
      info.files.push_back(name);
    }
    video::ExportEvent event;
    event.kind = video::EEK_JobChanged;
    // The event points at a local, so the job data is valid just for the duration of the callback.
    event.value.job = &info;
    event.key.recordCount = 1;
    utils::CallbackList::Entry entry{};
    if (listener) listener(listenerContext, &event, entry);
  }

  // The manager dropping a job: its record keeps the last state it was told, or cancelled.
  void gone(uint32_t handle) {
    video::ExportEvent event;
    event.kind = video::EEK_JobGone;
    event.value.jobId = handle;
    utils::CallbackList::Entry entry{};
    if (listener) listener(listenerContext, &event, entry);
  }

  struct LocalJob {
    video::Device* camera;
    uint32_t start, end;
    std::string folder;
    sys::UUID batch;
  };
  struct Batch {
    sys::UUID key;
    std::string folder;
  };
  std::vector<LocalJob> localJobs;
  std::vector<Batch> batches;
  std::vector<std::pair<sys::UUID, uint32_t>> batchCounts;
  uint32_t batchStatus = 0;
  bool refuseLocal = false;
  uint32_t nextHandle = 0x102;

  utils::CallbackList::Function listener = nullptr;
  void* listenerContext = nullptr;
  // Requests in order of arrival with the handle in decimal, such as "pause 258" for 0x102.
  std::vector<std::string> calls;
  uint64_t jobs = 0;
  video::Device* device = nullptr;
};

// The list over the scripted service; no site folder, so it writes no file.
struct ScriptedJobList {
  // Declared before the list so that it is built first and destroyed last, as the list is given
  // its address.
  ScriptedExportService service;
  app::SessionExportsDataProvider list{nullptr, &service};
};

}  // namespace sharingtest
