/*
 * Keeps export jobs in a plain vector and changes it at once when a pane adds, pauses, resumes or
 * cancels one. Adding a live job, cancelling and resuming are also written to calls, so a test can
 * check what the pane asked for. Listeners hear nothing from these calls; a test changes or
 * removes a job and then uses report or gone to tell them.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/utils/callback_list.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"

namespace panetest {

// The export service as a pane uses it: one job per camera, the status addJob answers and the
// calls it got; events reach the listeners when the test sends them.
class FakeExportManager final : public video::DeviceExportManager {
 public:
  // The camera is not owned and must outlive the job.
  struct Job {
    uint32_t handle;
    const video::Device* camera;
    std::string folder;
    uint32_t state;
    uint32_t flags;
  };
  // Any other value makes addJob refuse.
  uint32_t addStatus = video::LES_Added;
  // One counter serves all the calls that hand out handles, so the handle of a removed job is not
  // given again.
  uint32_t nextHandle = 0x102;
  std::vector<Job> jobs;
  std::vector<std::string> calls;

  // The pointer leads into the vector, so it is good only until a job is added or erased.
  Job* find(uint32_t handle) {
    for (Job& j : jobs) {
      if (j.handle == handle) return &j;
    }
    return nullptr;
  }
  // Sends a job-list event of one record for the job.
  void report(uint32_t handle) {
    // An unknown handle sends nothing. The event points at a local record, so a listener that
    // needs it after the dispatch has to copy it.
    Job* j = find(handle);
    if (!j) return;
    video::ExportJobInfo info;
    info.id = j->handle;
    info.state = j->state;
    info.flags = j->flags;
    info.device = const_cast<video::Device*>(j->camera);
    video::ExportEvent e;
    e.kind = video::EEK_JobChanged;
    e.value.job = &info;
    e.key.recordCount = 1;
    listeners_.dispatch(&e);
  }
  // Carries the bare number and does not look the job up, so it also works for one already erased.
  // It does not remove the job itself.
  void gone(uint32_t handle) {
    video::ExportEvent e;
    e.kind = video::EEK_JobGone;
    e.value.jobId = handle;
    listeners_.dispatch(&e);
  }
  size_t listenerCount() const { return listeners_.size(); }

  uint32_t startDeviceExport(uint32_t& handle, video::Device*, uint32_t, uint32_t, const uint32_t*) override {
    handle = 0;
    return 1;
  }
  // Ignores addStatus and leaves calls alone. The job runs at once and has no live flag, so
  // findJobId passes over it.
  uint32_t addLocalExportJob(uint32_t& handle, video::Device* camera, uint32_t, uint32_t, const char* folder,
                             const sys::UUID&) override {
    handle = nextHandle++;
    jobs.push_back({handle, camera, folder, video::EJS_Running, 0});
    return handle;
  }
  // The call is logged before the status is looked at, so refused attempts show too. On refusal
  // the handle stays 0 and no job is made.
  void addJob(video::LiveExportResult& result, video::Device* camera, const char* folder, const sys::UUID&) override {
    calls.push_back(std::string("add ") + folder);
    result = {addStatus, 0};
    if (addStatus != video::LES_Added) return;
    result.handle = nextHandle++;
    jobs.push_back({result.handle, camera, folder, video::EJS_Waiting, video::EJF_Live});
  }
  // The camera's live job, as the manager finds it; an export of its recordings is none.
  void findJobId(uint32_t& id, const video::Device* camera) const override {
    // 0 stands for no live job. The loop runs on after a match, so with several the one added last
    // wins.
    id = 0;
    for (const Job& j : jobs) {
      if (j.camera == camera && (j.flags & video::EJF_Live)) id = j.handle;
    }
  }
  // Unlike cancelJob it leaves no entry in calls, which tells the two apart.
  bool removeJob(uint32_t handle) override { return erase(handle); }
  bool cancelJob(uint32_t handle) override {
    calls.push_back("cancel " + std::to_string(handle));
    return erase(handle);
  }
  // Answers true even for an unknown handle and is not logged.
  bool pauseJob(uint32_t handle) override {
    if (Job* j = find(handle)) j->state = video::EJS_Paused;
    return true;
  }
  bool resumeJob(uint32_t handle) override {
    calls.push_back("resume " + std::to_string(handle));
    if (Job* j = find(handle)) j->state = video::EJS_Running;
    return true;
  }
  // 0 is the answer for an unknown handle.
  uint32_t jobState(uint32_t handle) const override {
    for (const Job& j : jobs) {
      if (j.handle == handle) return j.state;
    }
    return 0;
  }
  void pauseAllJobs() override {}
  void stopDeviceJobs() override {}
  bool addListener(utils::CallbackList::Function callback, void* context) override {
    return listeners_.add(callback, context);
  }
  void removeListener(utils::CallbackList::Function callback, void* context) override {
    listeners_.remove(callback, context);
  }
  void requestUpdate() override {}
  bool saveJobs(io::Archiver&) const override { return true; }
  bool loadJobs(io::Unarchiver&) override { return true; }
  void refreshDeviceJobs() override {}
  // Counts local and live jobs alike, whereas the count of active live jobs is fixed at 0.
  uint64_t jobCount() const override { return jobs.size(); }
  uint64_t activeLiveJobCount() const override { return 0; }
  // Uses up a handle without making a job.
  void allocateJobHandle(uint32_t& handle, uint8_t) override { handle = nextHandle++; }
  uint32_t beginBatch(const sys::UUID&, char*, uint64_t) override { return 0; }
  void setBatchJobCount(const sys::UUID&, uint32_t) override {}
  uint32_t createExportFolder(char*, uint64_t) override { return 0; }
  void updateBatches(const video::ExportEvent&) override {}
  bool hasJobs() const override { return !jobs.empty(); }

 private:
  bool erase(uint32_t handle) {
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
      if (it->handle == handle) {
        jobs.erase(it);
        // Returns at once, because the erased iterator must not be advanced.
        return true;
      }
    }
    return false;
  }
  utils::CallbackList listeners_;
};

}  // namespace panetest
