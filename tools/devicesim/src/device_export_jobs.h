#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "devicesim/simulator.h"
#include "recording_clock.h"

namespace devicesim {

// The export jobs the devices run by themselves: CONF_BACKUP (0x0af40c31) starts one and is
// answered with its id; each job runs for a while and is reported, with the other jobs of its
// device, in status messages (0x0af80c30) of 192-byte records closed by a terminating record,
// which also answer a 0x0af80c30 request; 0x0b580831 stops a job, which is then reported once as
// stopped. A job's last report (finished, failed or stopped) is its last. Any thread; guarded by
// mutex_; reports are pushed from a clock thread of its own.
class DeviceExportJobs {
 public:
  static constexpr uint32_t EXPORT_COMMAND = 0x0af40c31;
  static constexpr uint32_t STATUS_COMMAND = 0x0af80c30;
  static constexpr uint32_t STOP_COMMAND = 0x0b580831;
  static constexpr size_t RECORD_SIZE = 192;
  static constexpr size_t NAME_SIZE = 128;
  static constexpr uint32_t COMPLETE = 100000;   // progress in thousandths of a percent
  static constexpr uint32_t TICK_MS = 100;
  static constexpr uint8_t FOREIGN_JOB_ID = 200;

  using Push = std::function<void(size_t device, uint32_t command, const std::vector<uint8_t>& payload)>;

  DeviceExportJobs(const DeviceExportJobOptions& options, size_t devices, Push push);

  // Whether a login of that level holds the export right on the camera of that line: the user and
  // service levels do, the live level does not. On a recorder, the account's rights word for that
  // camera, else its own word (not RIGHTS_OF_LEVEL), decides by its export bit.
  static bool mayExport(bool recorder, uint32_t privilege, uint32_t recorderRights,
                        const std::map<uint16_t, uint32_t>& cameraRights, uint16_t line);

  // False when the command is none of these.
  bool handle(size_t device, uint32_t command, uint16_t line, const uint8_t* payload, size_t size,
              std::vector<uint8_t>& reply, uint32_t& errorCode);

 private:
  struct Job {
    uint8_t id;
    uint16_t line;
    uint32_t start, end;
    uint64_t startedMs;
    bool adoptable;
    bool stopped;
  };
  struct Report {
    uint32_t progress, status, detail;
    bool last;
  };

  Report reportOf(const Job& job, uint64_t nowMs) const;
  void appendRecord(std::vector<uint8_t>& out, const Job& job, const Report& report) const;
  // Every job of the device and the terminating record; jobs at their last report are dropped.
  std::vector<uint8_t> statusOf(size_t device, uint64_t nowMs);
  void tick();

  const DeviceExportJobOptions options_;
  Push push_;
  std::mutex mutex_;
  std::vector<std::vector<Job>> jobs_;   // per device; guarded by mutex_
  uint8_t nextId_ = 1;                   // guarded by mutex_
  std::unique_ptr<RecordingClock> clock_;
};

}  // namespace devicesim
