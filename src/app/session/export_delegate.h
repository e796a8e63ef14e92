#pragma once

#include <cstdint>

#include "video/export/device_account.h"

namespace video {
class Device;
}

namespace app {

// A device's export account as the sharing dialogs keep it.
using DeviceExportAccount = video::DeviceAccount;

// An export account event of a pane's session: kind 14 lists the device's accounts (the records
// belong to the device's export controller and live only for the call), kind 15 gives one
// account's new state by its index (record + 1).
struct ExportAccountEvent {
  static constexpr uint32_t kAccounts = 14;
  static constexpr uint32_t kAccountState = 15;

  uint32_t kind = 0;
  const DeviceExportAccount* accounts = nullptr;
  uint32_t count = 0;
  uint32_t index = 0;
  int32_t state = 0;
};

// Receives the export account events of the sessions it is set on. Main thread only.
class IExportDelegate {
 public:
  virtual ~IExportDelegate() = default;
  virtual void onExportEvent(const ExportAccountEvent& event, video::Device* device) = 0;
};

}  // namespace app
