#pragma once

#include <cstdint>

#include "video/export/export_job_info.h"

namespace video {

class DeviceDrivenExport;

// One export job that a device runs by itself, as this client follows it.
struct DeviceExportRequest {
  static constexpr uint32_t UNKNOWN_ID = 0xFFFFFFFFu;

  uint32_t start = 0;         // seconds
  uint32_t end = 0;
  uint32_t option = 0;        // sent with the request
  uint32_t deviceJobId = UNKNOWN_ID;
  uint32_t key = UNKNOWN_ID;  // (stored line << 16) | device job id
  uint32_t storedLine = 0;
  DeviceDrivenExport* owner = nullptr;
  ExportJobInfo info;         // id: the request's handle (kind 1)
};

}  // namespace video
