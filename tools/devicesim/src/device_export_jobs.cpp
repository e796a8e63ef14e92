/*
 * Simulates export jobs whose progress is worked out from elapsed time whenever a report is made.
 * handle() adds and marks jobs; a status request and the clock's tick() both go through
 * statusOf(), which writes the records and then drops jobs at their last report. Whichever of the
 * two comes first delivers that last report, and the other no longer sees the job. statusOf()
 * changes the job list, so its callers hold mutex_.
 */
#include "device_export_jobs.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

constexpr uint32_t STATUS_FAILED = 2;
constexpr uint32_t STATUS_STOPPED = 4;
constexpr uint32_t DETAIL_FAILED = 1;

uint64_t steadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

bool DeviceExportJobs::mayExport(bool recorder, uint32_t privilege, uint32_t recorderRights,
                                 const std::map<uint16_t, uint32_t>& cameraRights, uint16_t line) {
  constexpr uint32_t RECORDER_EXPORT_RIGHT = 1u << 21;
  const auto camera = cameraRights.find(line);
  if (recorder && camera != cameraRights.end()) return (camera->second & RECORDER_EXPORT_RIGHT) != 0;
  if (recorder && recorderRights != RIGHTS_OF_LEVEL) return (recorderRights & RECORDER_EXPORT_RIGHT) != 0;
  return privilege == 1 || privilege == 2;
}

DeviceExportJobs::DeviceExportJobs(const DeviceExportJobOptions& options, size_t devices, Push push)
    : options_(options), push_(std::move(push)), jobs_(devices) {
  if (options_.foreignJob) {
    for (auto& list : jobs_) {
      list.push_back(Job{FOREIGN_JOB_ID, 1, 1000, 2000, steadyMs(), true, false});
    }
  }
  // Created after jobs_ is filled, because tick() reads the lists from the clock's thread.
  clock_ = std::make_unique<RecordingClock>(TICK_MS, [this] { tick(); });
}

DeviceExportJobs::Report DeviceExportJobs::reportOf(const Job& job, uint64_t nowMs) const {
  // At least 1, as run divides below and runMs may be 0.
  const uint64_t run = std::max<uint32_t>(options_.runMs, 1);
  // Unsigned, so nowMs must not lie before startedMs; handle() and tick() read the time under
  // mutex_, which keeps that order.
  const uint64_t elapsed = nowMs - job.startedMs;
  // With runMs 3000, 750 ms give 25000, a quarter of COMPLETE; later times are capped at COMPLETE.
  Report r{static_cast<uint32_t>(std::min<uint64_t>(elapsed * COMPLETE / run, COMPLETE)), 0, 0, false};
  // Tested first, so a stopped job is reported as stopped even when its time is up or jobs are set
  // to fail.
  if (job.stopped) {
    r.status = STATUS_STOPPED;
    r.last = true;
  } else if (options_.failJobs && elapsed * 2 >= run) {
    r.progress = COMPLETE / 2;
    r.status = STATUS_FAILED;
    r.detail = DETAIL_FAILED;
    r.last = true;
  } else if (r.progress == COMPLETE) {
    r.last = true;
  }
  return r;
}

// The fields before the name take 16 + 20 + 20 + 8 = 64 bytes; with the 128-byte name they make
// RECORD_SIZE, so a changed field must keep that sum.
void DeviceExportJobs::appendRecord(std::vector<uint8_t>& out, const Job& job, const Report& report) const {
  xcmplus::XcmOutputStream s;
  s.writeU32(0).writeU32(0).writeU32(job.start).writeU32(job.end);
  s.writeU32(0).writeU32(0).writeU16(0).writeU16(0).writeU16(0).writeU16(0).writeU32(0);
  s.writeU32(report.progress).writeU32(report.status).writeU32(0).writeU32(0).writeU32(report.detail);
  s.writeU16(job.line).writeU16(0).writeU8(job.adoptable ? 1 : 0).writeU8(job.id).writeU16(0);
  char name[NAME_SIZE];
  if (options_.unterminatedName) {
    std::memset(name, 'N', sizeof name);
  } else {
    std::memset(name, 0, sizeof name);
    std::snprintf(name, sizeof name, "export_%u.mp4", job.id);
  }
  s.writeBytes(name, sizeof name);
  out.insert(out.end(), s.data(), s.data() + s.size());
}

std::vector<uint8_t> DeviceExportJobs::statusOf(size_t device, uint64_t nowMs) {
  std::vector<uint8_t> out;
  std::vector<Job>& list = jobs_[device];
  for (const Job& job : list) appendRecord(out, job, reportOf(job, nowMs));
  // Uses the same nowMs as the records above, so exactly the jobs whose last report was just
  // written are dropped.
  std::erase_if(list, [&](const Job& job) { return reportOf(job, nowMs).last; });
  const Job end{0, 0, 0, 0xFFFFFFFFu, 0, false, false};
  appendRecord(out, end, Report{COMPLETE, 0, 0, true});
  return out;
}

void DeviceExportJobs::tick() {
  std::vector<std::pair<size_t, std::vector<uint8_t>>> reports;
  {
    std::lock_guard lock(mutex_);
    const uint64_t now = steadyMs();
    for (size_t d = 0; d < jobs_.size(); ++d) {
      if (!jobs_[d].empty()) reports.emplace_back(d, statusOf(d, now));
    }
  }
  // Pushed after the lock is released, so a push that leads back into handle() does not deadlock
  // on mutex_.
  for (const auto& [device, payload] : reports) push_(device, STATUS_COMMAND, payload);
}

bool DeviceExportJobs::handle(size_t device, uint32_t command, uint16_t line, const uint8_t* payload, size_t size,
                              std::vector<uint8_t>& reply, uint32_t& errorCode) {
  if (device >= jobs_.size()) return false;
  std::lock_guard lock(mutex_);
  xcmplus::XcmInputStream in(payload, size);
  switch (command) {
    case EXPORT_COMMAND: {
      if (size < 17) {
        errorCode = xcmplus::protocol::ERROR_REFUSED;
        return true;
      }
      Job job{nextId_++, line, 0, 0, steadyMs(), false, false};
      // Keeps the foreign job's id free: after 199 the next job gets 201.
      if (nextId_ == FOREIGN_JOB_ID) ++nextId_;
      job.start = in.readU32();
      job.end = in.readU32();
      jobs_[device].push_back(job);
      reply = {job.id};
      return true;
    }
    case STATUS_COMMAND:
      reply = statusOf(device, steadyMs());
      return true;
    case STOP_COMMAND: {
      if (size < 4) {
        errorCode = xcmplus::protocol::ERROR_REFUSED;
        return true;
      }
      const uint32_t id = in.readU32();
      for (Job& job : jobs_[device]) {
        // Only marked here; the next statusOf() reports the job and drops it. An unknown id
        // changes nothing and is not refused.
        if (job.id == id) job.stopped = true;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace devicesim
