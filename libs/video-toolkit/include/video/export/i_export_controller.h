#pragma once

#include <cstdint>

#include "video/export/device_account.h"
#include "video/session/video_session_listener.h"

namespace video {

class DeviceExportManager;

// Device-side export of one session: the accounts configured on the serving device, their
// states, and starting an export to one of them. Main thread.
class IExportController : public IVideoSessionListener {
 public:
  // Returns the exporter's handle, 0 when nothing was started.
  virtual uint32_t startExport(DeviceExportManager* exporter, uint32_t timeA, uint32_t timeB,
                               const DeviceExportTarget& target) = 0;
  virtual void requestAccounts() = 0;
  virtual void refreshAccountStates() = 0;
  virtual bool supportsExport() const = 0;
  // out holds MAX_NUM_DEVICE_ACCOUNTS records.
  virtual void getAccounts(DeviceAccount* out, uint32_t* count) const = 0;
  virtual void setAccounts(const DeviceAccount* accounts, uint32_t count) = 0;
};

}  // namespace video
