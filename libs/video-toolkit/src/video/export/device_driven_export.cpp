/*
 * Starts, follows and stops export jobs that run on a device, talking to it through a private copy
 * of its protocol client. A reply is matched to its request by the handle, a status record by a
 * key made of line and device job id; records that match nothing can be adopted as new requests.
 * Changes are made under lock_, and the manager is asked for an update only after the lock is
 * released. It then reads the results back one at a time with copyRecord.
 */
#include "device_driven_export.h"

#include <algorithm>
#include <cstring>

#include "device_export_manager_impl.h"
#include "device_export_request.h"
#include "foundation/utils/heap.h"
#include "video/device/device.h"
#include "video/export/device_export_status_record.h"
#include "video/export/export_handle_counter.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

namespace {

// A camera that a recorder serves through its tracks.
constexpr uint32_t MANAGEMENT_TRACKS = 2;

bool hasFile(const ExportJobInfo& info, const char* name) {
  for (const ExportFileName& f : info.files) {
    if (std::strcmp(f.text, name) == 0) return true;
  }
  return false;
}

// Status records for one job can repeat a file name, so a known name is skipped, as is an empty
// one. The list stops at ten names: an eleventh is dropped.
void appendFile(ExportJobInfo& info, const char* name) {
  if (name[0] == 0 || hasFile(info, name) || info.files.size() >= 10) return;
  ExportFileName f{};
  std::snprintf(f.text, sizeof f.text, "%s", name);
  info.files.push_back(f);
}

// The span the device reports replaces the one in info; the request's own start and end stay as
// they were sent.
void applyRecord(ExportJobInfo& info, const DeviceExportStatusRecord& record, const DeviceExportStatus& status) {
  info.start = record.spanStart;
  info.end = record.spanEnd;
  info.progress = status.progress;
  info.state = status.state;
  info.error = status.error;
}

}  // namespace

// A field added to ExportJobInfo must be added here too, or the records handed to listeners lack
// it. The two records must be different objects, because the target's file list is cleared before
// the source's is read.
void copyExportJobInfo(const ExportJobInfo& from, ExportJobInfo& to) {
  to.id = from.id;
  to.flags = from.flags;
  to.start = from.start;
  to.end = from.end;
  to.progress = from.progress;
  to.state = from.state;
  to.error = from.error;
  to.files.clear();
  for (const ExportFileName& f : from.files) to.files.push_back(f);
  to.batchMember = from.batchMember;
  to.device = from.device;
  to.streamDevice = from.streamDevice;
  to.batchKey = from.batchKey;
  to.cameraId = from.cameraId;
  std::memcpy(to.fileBaseName, from.fileBaseName, sizeof to.fileBaseName);
  to.fileCount = from.fileCount;
  to.lens = from.lens;
}

DeviceDrivenExport* DeviceDrivenExport::create(utils::IHeap* heap, DeviceExportManagerImpl* manager,
                                               Device* device) {
  xcmplus::XcmClient* own = device->getClient();
  if (!own) return nullptr;
  auto* client = utils::heapNew<xcmplus::XcmClient>(heap, *own);
  if (!client) return nullptr;
  auto* self = utils::heapNew<DeviceDrivenExport>(heap, heap, manager, device, client);
  // Until the constructor has taken the client, the copy belongs to this function.
  if (!self) utils::heapDelete(heap, client);
  return self;
}

DeviceDrivenExport::DeviceDrivenExport(utils::IHeap* heap, DeviceExportManagerImpl* manager, Device* device,
                                       xcmplus::XcmClient* client)
    : heap_(heap), manager_(manager), device_(device), client_(client) {
  // Subscribed in the body, when lock_ and the lists are already constructed, since a message may
  // arrive on another thread at once. The context given here is what the destructor unregisters.
  static const uint32_t ids[] = {STATUS_MESSAGE};
  client_->subscribeMessageCallback(&DeviceDrivenExport::onStatusMessage, this, ids, 1, nullptr);
}

DeviceDrivenExport::~DeviceDrivenExport() {
  // Waits for a reply or message callback that runs now; none starts afterwards.
  client_->unregisterCallback(nullptr, this);
  // Comes after the callbacks have ended, since they use the requests; the client goes last
  // because the unregistering above still needs it.
  clear();
  utils::heapDelete(heap_, client_);
}

// The caller holds lock_, and the pointer is good only as long as it does.
DeviceExportRequest* DeviceDrivenExport::find(uint32_t handle) const {
  for (DeviceExportRequest* r : requests_) {
    if (r->info.id == handle) return r;
  }
  return nullptr;
}

// The caller holds lock_. Later requests move down one index, so an index kept from before no
// longer fits.
void DeviceDrivenExport::freeRequest(size_t index) {
  DeviceExportRequest* r = requests_[index];
  requests_.erase(index);
  utils::heapDelete(heap_, r);
}

bool DeviceDrivenExport::start(uint32_t handle, Device* camera, uint32_t a, uint32_t b, uint32_t option) {
  const DeviceManagementInfo* management = camera->getManagementInfo();
  uint16_t sentLine;
  uint32_t storedLine;
  uint8_t cameraByte = 0;
  if (management && management->type == DeviceManagementInfo::MST_Kyvo) {
    sentLine = static_cast<uint16_t>(management->cameraNumber & 0xFFFF);
    storedLine = management->cameraNumber;
    cameraByte = static_cast<uint8_t>(management->cameraNumber);
  } else if (management && management->type == MANAGEMENT_TRACKS) {
    sentLine = 0;
    storedLine = 1;
    cameraByte = static_cast<uint8_t>(management->cameraNumber);
  } else {
    sentLine = camera->getLine();
    storedLine = sentLine;
  }
  auto* request = utils::heapNew<DeviceExportRequest>(heap_);
  if (!request) return false;
  // The two times may be given in either order.
  request->start = std::min(a, b);
  request->end = std::max(a, b);
  request->option = option;
  request->storedLine = storedLine;
  request->owner = this;
  request->info.id = handle;
  request->info.start = request->start;
  request->info.end = request->end;
  request->info.state = EJS_Waiting;
  request->info.device = camera;
  request->info.streamDevice = device_;
  request->info.cameraId = *camera->getId();
  {
    // Listed before it is sent: the reply can come on another thread before sendRequest returns,
    // and onExportReply would take a handle it cannot find for a removed one.
    sys::ScopedLock lock(lock_);
    if (requests_.size() >= MAX_REQUESTS || !requests_.push_back(request)) {
      utils::heapDelete(heap_, request);
      return false;
    }
  }
  xcmplus::XcmOutputStream out;
  out.writeU32(request->start).writeU32(request->end).writeU32(option).writeU32(0).writeU8(cameraByte);
  // The handle travels as the user value and comes back in header.user. A refusal by the device
  // shows up later as an error code in the reply, not in the result of start.
  client_->sendRequest(0, EXPORT_COMMAND, client_->getSessionId(), sentLine, out, &DeviceDrivenExport::onExportReply,
                       this, handle);
  return true;
}

void DeviceDrivenExport::onExportReply(void* context, const xcmplus::XcmHeader& header,
                                       xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<DeviceDrivenExport*>(context);
  const uint32_t handle = static_cast<uint32_t>(header.user);
  uint32_t stop = DeviceExportRequest::UNKNOWN_ID;
  bool known = false;
  {
    sys::ScopedLock lock(self->lock_);
    if (DeviceExportRequest* r = self->find(handle)) {
      known = true;
      if (header.errorCode != 0) {
        r->info.state = EJS_Failed;
        r->info.error = EJE_Connection;
      } else {
        if (payload.unread() >= 1) {
          r->deviceJobId = payload.readU8();
          r->key = (r->storedLine << 16) | r->deviceJobId;
        }
        r->info.state = EJS_Running;
      }
    } else {
      // Removed while the device was starting it: the job it started is stopped now.
      for (size_t i = 0; i < self->unanswered_.size(); ++i) {
        if (self->unanswered_[i].handle != handle) continue;
        // Read before the erase, which takes the entry away.
        const uint32_t storedLine = self->unanswered_[i].storedLine;
        self->unanswered_.erase(i);
        if (header.errorCode == 0 && payload.unread() >= 1) {
          stop = payload.readU8();
          // Status records for this job may still come before the stop takes effect; the
          // remembered key keeps applyStatus from adopting it.
          self->rememberRemoved((storedLine << 16) | stop);
        }
        break;
      }
    }
  }
  // Both calls are made without lock_. requestUpdate takes the manager's eventLock_, and
  // dispatchRequests holds that lock while copyRecord takes lock_, so calling it from inside would
  // take the two in opposite orders and could deadlock.
  if (stop != DeviceExportRequest::UNKNOWN_ID) self->sendStop(stop);
  if (known) self->manager_->requestUpdate();
}

// Receives both the messages the device sends by itself and the answers to refresh.
void DeviceDrivenExport::onStatusMessage(void* context, const xcmplus::XcmHeader& header,
                                         xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<DeviceDrivenExport*>(context);
  // An error must not reach applyStatus: an empty payload there means lost storage and fails every
  // running job.
  if (header.errorCode != 0) return;
  bool applied;
  {
    sys::ScopedLock lock(self->lock_);
    applied = self->applyStatus(payload);
  }
  if (applied) self->manager_->requestUpdate();
}

// The caller holds lock_. Each record updates the request with its key, is swallowed because that
// job was removed here, or is adopted as a new request. Returns whether the manager has something
// to report.
bool DeviceDrivenExport::applyStatus(xcmplus::XcmInputStream& payload) {
  if (payload.unread() == 0) {
    // The device lost its export storage: every running job fails.
    for (DeviceExportRequest* r : requests_) {
      if (r->info.state == EJS_Running) {
        r->info.state = EJS_Failed;
        r->info.error = EJE_Writer;
      }
    }
    return true;
  }
  bool applied = false;
  DeviceExportStatusRecord record;
  DeviceExportStatus status;
  while (readStatusRecord(payload, record, status)) {
    if (isTerminatingStatusRecord(record)) break;
    DeviceExportRequest* match = nullptr;
    for (DeviceExportRequest* r : requests_) {
      if (r->key == status.key) match = r;
    }
    if (match) {
      appendFile(match->info, record.fileName);
      applyRecord(match->info, record, status);
      applied = true;
      continue;
    }
    // Checked before adoption, or a job just removed would return to the list under a new handle.
    auto removed = std::find(removedKeys_.begin(), removedKeys_.end(), status.key);
    if (removed != removedKeys_.end()) {
      // Stopped here; the device's last word on it ends the wait.
      if (status.state == EJS_Stopped) removedKeys_.erase(static_cast<size_t>(removed - removedKeys_.begin()));
      continue;
    }
    if (record.adoptable == 0 || status.state == EJS_Stopped) continue;
    DeviceExportRequest* adopted = nullptr;
    // With 64 requests listed, a new job can only take the place of one in state None, Finished or
    // Stopped. Failed, waiting and running ones are kept, and if there are no others the record is
    // skipped.
    if (requests_.size() >= MAX_REQUESTS) {
      for (DeviceExportRequest* r : requests_) {
        const uint32_t s = r->info.state;
        if (s == EJS_None || s == EJS_Finished || s == EJS_Stopped) {
          adopted = r;
          break;
        }
      }
      if (!adopted) continue;
      DeviceDrivenExport* owner = adopted->owner;
      // Rebuilt in place, so the pointer in requests_ stays valid while all fields return to their
      // defaults. The owner is saved first because the destructor ends the old object.
      adopted->~DeviceExportRequest();
      new (adopted) DeviceExportRequest();
      adopted->owner = owner;
    } else {
      adopted = utils::heapNew<DeviceExportRequest>(heap_);
      if (!adopted || !requests_.push_back(adopted)) {
        utils::heapDelete(heap_, adopted);
        continue;
      }
      adopted->owner = this;
    }
    uint32_t handle = 0;
    // The kind in the handle is what lets removeJob route it back to the device exports.
    manager_->allocateJobHandle(handle, EHK_DeviceDriven);
    adopted->info.id = handle;
    adopted->key = status.key;
    adopted->deviceJobId = record.deviceJobId;
    adopted->storedLine = record.line;
    adopted->start = record.spanStart;
    adopted->end = record.spanEnd;
    adopted->info.streamDevice = device_;
    appendFile(adopted->info, record.fileName);
    applyRecord(adopted->info, record, status);
    applied = true;
  }
  return applied;
}

// Returns before the answer is there; the result arrives through onStatusMessage.
void DeviceDrivenExport::refresh() {
  client_->sendRequest(0, STATUS_MESSAGE, xcmplus::XcmOutputStream(), &DeviceDrivenExport::onStatusMessage, this);
}

// The caller holds lock_. When 64 keys are held the oldest gives way, after which a late record
// for that job can be adopted again.
void DeviceDrivenExport::rememberRemoved(uint32_t key) {
  if (removedKeys_.size() >= MAX_REMOVED_KEYS) removedKeys_.erase(0);
  removedKeys_.push_back(key);
}

bool DeviceDrivenExport::remove(uint32_t handle) {
  uint32_t jobId;
  {
    sys::ScopedLock lock(lock_);
    size_t index = requests_.size();
    for (size_t i = 0; i < requests_.size(); ++i) {
      if (requests_[i]->info.id == handle) index = i;
    }
    if (index == requests_.size()) return false;
    DeviceExportRequest* r = requests_[index];
    // Copied out because freeRequest deletes the record before the stop is sent.
    jobId = r->deviceJobId;
    if (r->key != DeviceExportRequest::UNKNOWN_ID) rememberRemoved(r->key);
    // Not answered yet: the device learns of the removal when its answer names the job.
    if (jobId == DeviceExportRequest::UNKNOWN_ID && r->info.state == EJS_Waiting) {
      if (unanswered_.size() >= MAX_REQUESTS) unanswered_.erase(0);
      unanswered_.push_back(UnansweredRemoval{handle, r->storedLine});
    }
    freeRequest(index);
  }
  if (jobId != DeviceExportRequest::UNKNOWN_ID) sendStop(jobId);
  return true;
}

// No reply callback is given, so success is not seen here; a later status record in state
// EJS_Stopped confirms it and clears the remembered key.
void DeviceDrivenExport::sendStop(uint32_t deviceJobId) {
  xcmplus::XcmClient stopper(*client_, 0, static_cast<uint16_t>(deviceJobId));
  xcmplus::XcmOutputStream out;
  out.writeU32(deviceJobId);
  stopper.sendRequest(0, STOP_COMMAND, out, nullptr, nullptr);
}

// Drops only the local records: the device gets no stop, and no key is remembered.
void DeviceDrivenExport::clear() {
  sys::ScopedLock lock(lock_);
  while (!requests_.empty()) freeRequest(requests_.size() - 1);
}

void DeviceDrivenExport::forgetCamera(const Device* camera) {
  sys::ScopedLock lock(lock_);
  for (DeviceExportRequest* r : requests_) {
    if (r->info.device == camera) r->info.device = nullptr;
  }
}

// The copy is made under lock_, so the caller can use it while protocol threads change the
// original. Callers count the index up from 0 until this returns false.
bool DeviceDrivenExport::copyRecord(size_t index, ExportJobInfo& out) {
  sys::ScopedLock lock(lock_);
  if (index >= requests_.size()) return false;
  copyExportJobInfo(requests_[index]->info, out);
  return true;
}

}  // namespace video
