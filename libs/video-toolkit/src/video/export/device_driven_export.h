#pragma once

#include <cstdint>

#include "foundation/platform/mutex.h"
#include "foundation/utils/inline_vector.h"
#include "xcmplus/xcm_header.h"

namespace utils {
class IHeap;
}
namespace xcmplus {
class XcmClient;
class XcmInputStream;
}

namespace video {

class Device;
class DeviceExportManagerImpl;
struct DeviceExportRequest;
struct ExportJobInfo;

// The export jobs one device runs by itself: the requests this client sent or adopted, followed
// through the device's status messages (0x0af80c30). Replies and messages arrive on the protocol
// library's threads and change the requests under lock_ only; the main thread makes, reads and
// destroys it. Once the destructor returns, none of its callbacks runs.
class DeviceDrivenExport {
 public:
  static constexpr uint32_t EXPORT_COMMAND = 0x0af40c31;
  static constexpr uint32_t STATUS_MESSAGE = 0x0af80c30;
  static constexpr uint32_t STOP_COMMAND = 0x0b580831;
  static constexpr size_t MAX_REQUESTS = 64;
  static constexpr size_t MAX_REMOVED_KEYS = 64;

  // Null when the heap has no memory or the device has no client.
  static DeviceDrivenExport* create(utils::IHeap* heap, DeviceExportManagerImpl* manager, Device* device);
  DeviceDrivenExport(utils::IHeap* heap, DeviceExportManagerImpl* manager, Device* device,
                     xcmplus::XcmClient* client);
  ~DeviceDrivenExport();

  Device* device() const { return device_; }

  // Sends the export request for the camera; false when no request could be made.
  bool start(uint32_t handle, Device* camera, uint32_t a, uint32_t b, uint32_t option);
  // Asks the device for the state of its jobs.
  void refresh();
  // Stops the device's job of the handle and forgets it; false for another device's handle.
  bool remove(uint32_t handle);
  // Forgets every request.
  void clear();
  // The camera is about to be freed: the records stop naming it.
  void forgetCamera(const Device* camera);
  // Copies the record at index into out; false past the end.
  bool copyRecord(size_t index, ExportJobInfo& out);

 private:
  DeviceExportRequest* find(uint32_t handle) const;
  void freeRequest(size_t index);
  void rememberRemoved(uint32_t key);
  // Tells the device to stop its job.
  void sendStop(uint32_t deviceJobId);
  bool applyStatus(xcmplus::XcmInputStream& payload);

  static void onExportReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onStatusMessage(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);

  utils::IHeap* heap_;
  DeviceExportManagerImpl* manager_;
  Device* device_;
  xcmplus::XcmClient* client_;   // a copy of the device's, from heap_
  mutable sys::Mutex lock_{"DeviceDrivenExport: jobs"};
  utils::InlineVector<DeviceExportRequest*, MAX_REQUESTS> requests_;   // guarded by lock_
  utils::InlineVector<uint32_t, MAX_REMOVED_KEYS> removedKeys_;        // guarded by lock_
  // Requests removed before the device answered them: their jobs are stopped once their ids come.
  struct UnansweredRemoval {
    uint32_t handle;
    uint32_t storedLine;
  };
  utils::InlineVector<UnansweredRemoval, MAX_REQUESTS> unanswered_;   // guarded by lock_
};

// A record copied field by field (its file list too).
void copyExportJobInfo(const ExportJobInfo& from, ExportJobInfo& to);

}  // namespace video
