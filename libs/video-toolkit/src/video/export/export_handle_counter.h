#pragma once

#include <cstdint>

#include "foundation/platform/mutex.h"

namespace video {

enum ExportHandleKind : uint32_t {
  EHK_DeviceDriven = 1,
  EHK_Local = 2,
};

// Export job handles: the kind in the low byte, above it a count shared by both kinds that starts
// at 1 and never gives 0. Any thread may call it.
class ExportHandleCounter {
 public:
  uint32_t next(ExportHandleKind kind);

  static ExportHandleKind kindOf(uint32_t handle) { return static_cast<ExportHandleKind>(handle & 0xFF); }

 private:
  sys::Mutex mutex_{"DeviceExportMgr: handle"};
  uint32_t count_ = 0;  // guarded by mutex_
};

}  // namespace video
