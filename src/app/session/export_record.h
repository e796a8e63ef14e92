#pragma once

#include <cstdint>
#include <vector>

namespace video {
class Device;
}

namespace app {

// One file an export produced: a UTF-8 path with its terminator.
struct ExportPath {
  char text[256];
};

enum ExportRecordState : uint32_t {
  ERS_Invalid = 0,
  ERS_Pending = 1,
  ERS_Active = 2,
  ERS_Suspended = 3,
  ERS_Finished = 4,
  ERS_Cancelled = 5,
  ERS_Failed = 6,
};

enum ExportRecordError : uint32_t {
  ERE_None = 0,
  ERE_NoRecordings = 1,
  ERE_NoConnection = 2,
  ERE_TargetUnreachable = 3,
  ERE_TargetWrite = 4,
  ERE_DiskFull = 5,
};

enum ExportTargetKind : uint32_t {
  ETK_Invalid = 0,
  ETK_Local = 1,
  ETK_Ftp = 2,
  ETK_Dropbox = 3,
};

// One export of the site's list, newest first in the list. The default record is complete
// (progress 1.0) and finished.
struct ExportRecord {
  static constexpr uint32_t kTextUnits = 65;  // 64 characters and the terminator

  uint32_t handle = 0;  // the export manager's job, 0 when none filled the record
  char16_t title[kTextUnits] = {};
  char16_t subtitle[kTextUnits] = {};
  uint32_t startTime = 0;  // seconds since 2000-01-01
  uint32_t endTime = 0;
  float progress = 1.0f;
  uint8_t finished = 1;
  uint8_t live = 0;
  video::Device* device = nullptr;
  uint32_t state = ERS_Invalid;
  uint32_t error = ERE_None;
  uint32_t kind = ETK_Invalid;
  std::vector<ExportPath> paths;
};

enum ExportListEventType : uint32_t {
  ELE_Added = 0,
  ELE_Updated = 1,
  ELE_Finished = 2,
  ELE_Removed = 4,
  ELE_Progress = 5,
};

// What the list's listeners receive: the record's position, or for ELE_Progress the overall
// progress; count is the manager's job count, or the exports the progress covers.
struct ExportListEvent {
  uint32_t type;
  uint32_t count;
  union {
    uint64_t index;
    float progress;
  };
};

}  // namespace app
