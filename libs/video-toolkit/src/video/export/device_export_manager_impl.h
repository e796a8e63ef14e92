#pragma once

#include <cstdint>

#include "foundation/platform/mutex.h"
#include "video/export/device_export_manager.h"
#include "xcmplus/xcm_header.h"

namespace utils {
class IHeap;
}
namespace xcmplus {
class XcmClient;
}

namespace video {

// Sends export requests to the serving devices of cameras and follows their replies. Any thread;
// replies on the protocol library's threads; jobs guarded by mutex_.
class DeviceExportManagerImpl final : public DeviceExportManager {
 public:
  static constexpr uint32_t EXPORT_COMMAND = 0x0af40c31;
  static constexpr uint32_t MAX_JOBS = 64;

  explicit DeviceExportManagerImpl(utils::IHeap* heap);
  ~DeviceExportManagerImpl() override;

  uint32_t startDeviceExport(const DeviceExportTarget& target, Device* camera, uint32_t start,
                             uint32_t end, const DeviceAccount& account, uint64_t value) override;
  DeviceExportJob getJob(uint32_t handle) const override;

  utils::IHeap* heap() const { return heap_; }

 private:
  struct Slot {
    DeviceExportJob job;
    uint64_t sequence;            // the request's user value
    uint64_t value;
    xcmplus::XcmClient* client;   // a copy of the serving device's client, from heap_
  };

  static void onExportReply(void* context, const xcmplus::XcmHeader& header,
                            xcmplus::XcmInputStream& payload);

  utils::IHeap* heap_;
  mutable sys::Mutex mutex_{"DeviceExportManager"};
  Slot slots_[MAX_JOBS] = {};   // guarded by mutex_; handle = slot index + 1
  uint64_t lastSequence_ = 0;   // guarded by mutex_
};

}  // namespace video
