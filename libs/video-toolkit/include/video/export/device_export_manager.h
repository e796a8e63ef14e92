#pragma once

#include <cstdint>

#include "video/export/device_account.h"

namespace utils {
class IHeap;
}

namespace video {

class Device;

enum DeviceExportState : uint32_t {
  DES_None = 0,       // no such export
  DES_Requested = 1,  // sent, no reply yet
  DES_Accepted = 2,   // the device took the job
  DES_Failed = 3,     // the device refused it or did not answer
};

struct DeviceExportJob {
  uint32_t state;
  uint32_t accountIndex;
  uint32_t start;
  uint32_t end;
  uint32_t deviceJobId;   // reply byte 0, when accepted
  uint32_t errorCode;     // when failed
};

// The application's service for exports that a device performs itself (one per program).
// Any thread may call it; replies arrive on the protocol library's threads.
class DeviceExportManager {
 public:
  virtual ~DeviceExportManager() = default;
  // Starts an export of [start, end] of the camera's recording to the account; returns its
  // handle, or 0 when nothing could be sent.
  virtual uint32_t startDeviceExport(const DeviceExportTarget& target, Device* camera,
                                     uint32_t start, uint32_t end, const DeviceAccount& account,
                                     uint64_t value) = 0;
  // DES_None for an unknown handle.
  virtual DeviceExportJob getJob(uint32_t handle) const = 0;
};

DeviceExportManager* createDeviceExportManager(utils::IHeap* heap);
// Waits for the replies still out.
void destroyDeviceExportManager(DeviceExportManager* manager);

}  // namespace video
