#include "device_export_manager_impl.h"

#include <algorithm>

#include "foundation/utils/heap.h"
#include "video/device/device.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

DeviceExportManager* createDeviceExportManager(utils::IHeap* heap) {
  return utils::heapNew<DeviceExportManagerImpl>(heap, heap);
}

void destroyDeviceExportManager(DeviceExportManager* manager) {
  if (manager) {
    auto* impl = static_cast<DeviceExportManagerImpl*>(manager);
    utils::heapDelete(impl->heap(), impl);
  }
}

DeviceExportManagerImpl::DeviceExportManagerImpl(utils::IHeap* heap) : heap_(heap) {}

DeviceExportManagerImpl::~DeviceExportManagerImpl() {
  for (Slot& s : slots_) {
    if (s.client) {
      s.client->unregisterCallback(onExportReply, this);
      utils::heapDelete(heap_, s.client);
    }
  }
}

uint32_t DeviceExportManagerImpl::startDeviceExport(const DeviceExportTarget& target, Device* camera,
                                                    uint32_t start, uint32_t end,
                                                    const DeviceAccount& account, uint64_t value) {
  if (!camera) {
    return 0;
  }
  const DeviceManagementInfo* management = camera->getManagementInfo();
  Device* serving = management && management->manager ? management->manager : camera;
  xcmplus::XcmClient* own = serving->getClient();
  if (!own) {
    return 0;
  }
  // Where the camera sits on its serving device.
  uint16_t line = camera->getLine();
  uint8_t cameraByte = 0;
  if (management && management->type == DeviceManagementInfo::MST_Kyvo) {
    line = static_cast<uint16_t>(management->cameraNumber & 0xFFFF);
    cameraByte = static_cast<uint8_t>(management->cameraNumber);
  } else if (management && management->type != DeviceManagementInfo::MST_None) {
    line = 0;
    cameraByte = static_cast<uint8_t>(management->cameraNumber);
  }
  xcmplus::XcmClient* client = utils::heapNew<xcmplus::XcmClient>(heap_, *own);
  if (!client) {
    return 0;
  }
  uint32_t handle;
  uint64_t sequence;
  xcmplus::XcmClient* previous;
  {
    sys::ScopedLock lock(mutex_);
    sequence = ++lastSequence_;
    const uint32_t index = static_cast<uint32_t>((sequence - 1) % MAX_JOBS);
    Slot& slot = slots_[index];
    // The oldest job gives up its slot. Its copy of the client goes; a reply still out for it
    // no longer matches the slot's sequence and is dropped.
    slot.sequence = sequence;
    previous = slot.client;
    slot.client = client;
    slot.job = DeviceExportJob{DES_Requested, target.accountIndex, std::min(start, end),
                               std::max(start, end), 0, 0};
    slot.value = value;
    handle = index + 1;
  }
  utils::heapDelete(heap_, previous);
  xcmplus::XcmOutputStream out;
  out.writeU32(std::min(start, end)).writeU32(std::max(start, end)).writeU32(account.number);
  out.writeU32(0).writeU8(cameraByte);
  client->sendRequest(0, EXPORT_COMMAND, client->getSessionId(), line, out, onExportReply, this, sequence);
  return handle;
}

void DeviceExportManagerImpl::onExportReply(void* context, const xcmplus::XcmHeader& header,
                                            xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<DeviceExportManagerImpl*>(context);
  if (header.user == 0) {
    return;
  }
  sys::ScopedLock lock(self->mutex_);
  Slot& slot = self->slots_[(header.user - 1) % MAX_JOBS];
  DeviceExportJob& job = slot.job;
  if (slot.sequence != header.user || job.state != DES_Requested) {
    return;
  }
  if (header.errorCode != 0 || payload.unread() < 1) {
    job.state = DES_Failed;
    job.errorCode = header.errorCode;
    return;
  }
  job.state = DES_Accepted;
  job.deviceJobId = payload.readU8();
}

DeviceExportJob DeviceExportManagerImpl::getJob(uint32_t handle) const {
  sys::ScopedLock lock(mutex_);
  if (handle == 0 || handle > MAX_JOBS) {
    return DeviceExportJob{};
  }
  return slots_[handle - 1].job;
}

}  // namespace video
