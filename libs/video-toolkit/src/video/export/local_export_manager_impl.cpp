#include "local_export_manager_impl.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "export_base_name.h"
#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/wall_clock.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "local_export_job.h"
#include "local_export_session.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_list.h"
#include "video/video_frame_info.h"

namespace video {

namespace {

constexpr size_t PATH_LIMIT = 255;
constexpr char FILE_SCHEME[] = "file://";
constexpr uint64_t TICKS_PER_SECOND = 90000;
constexpr size_t URL_CAPACITY = 256;

bool isZero(const sys::UUID& key) {
  for (uint8_t b : key.bytes) {
    if (b) return false;
  }
  return true;
}

void copyCut(char* destination, size_t capacity, const char* text, size_t limit) {
  const size_t length = text ? strnlen(text, limit) : 0;
  const size_t n = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(destination, text ? text : "", n);
  destination[n] = 0;
}

Device* streamDeviceOf(Device* camera) {
  const DeviceManagementInfo* management = camera->getManagementInfo();
  return management && management->manager ? management->manager : camera;
}

void makeBaseName(char (&out)[ExportJobInfo::BASE_NAME_CAPACITY], Device* camera, uint32_t start, uint32_t end,
                  bool live) {
  char cameraName[ExportJobInfo::BASE_NAME_CAPACITY] = {};
  if (const char16_t* name = camera->getName()) utils::wideToUtf8(name, cameraName, sizeof cameraName);
  makeExportBaseName(out, sizeof out, cameraName, start, end, live);
}

}  // namespace

LocalExportManagerImpl* LocalExportManagerImpl::create(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                                       io::IOManager* io, DeviceManager* devices,
                                                       const LocalExportHandleAllocator& allocator) {
  return utils::heapNew<LocalExportManagerImpl>(heap, heap, mainQueue, io, devices, allocator);
}

LocalExportManagerImpl::LocalExportManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                               io::IOManager* io, DeviceManager* devices,
                                               const LocalExportHandleAllocator& allocator)
    : heap_(heap), mainQueue_(mainQueue), io_(io), devices_(devices), allocator_(allocator) {
  if (devices_) devices_->addListener(&LocalExportManagerImpl::onDeviceEvent, this);
}

LocalExportManagerImpl::~LocalExportManagerImpl() {
  if (devices_) devices_->removeListener(&LocalExportManagerImpl::onDeviceEvent, this);
  for (const IndexEntry& e : index_) releaseSession(e.job);
  sys::cancelTasks(mainQueue_, this, nullptr);
  for (const IndexEntry& e : index_) deleteJob(e.job);
}

bool LocalExportManagerImpl::addListener(utils::CallbackList::Function callback, void* context) {
  return listeners_.add(callback, context);
}

void LocalExportManagerImpl::removeListener(utils::CallbackList::Function callback, void* context) {
  listeners_.remove(callback, context);
}

LocalExportJob* LocalExportManagerImpl::find(uint32_t id) const {
  for (const IndexEntry& e : index_) {
    if (e.id == id) return e.job;
  }
  return nullptr;
}

void LocalExportManagerImpl::unindex(uint32_t id) {
  for (size_t i = 0; i < index_.size(); ++i) {
    if (index_[i].id == id) {
      index_.erase(i);
      return;
    }
  }
}

bool LocalExportManagerImpl::addJob(uint32_t id, const LocalExportJobDesc& desc) {
  // Without a folder the files would be joined to "" and land in "/".
  if (id == 0 || !desc.device || !desc.path || desc.path[0] == '\0') return false;
  const bool live = desc.startTime == LIVE_EXPORT_TIME && desc.endTime == LIVE_EXPORT_TIME;
  uint32_t start = desc.startTime;
  uint32_t end = desc.endTime;
  if (live) {
    start = static_cast<uint32_t>(sys::localTimeNow() / TICKS_PER_SECOND);
    end = LIVE_EXPORT_TIME;
  }
  // A folder that leaves no room for the job's file names is refused before anything is made:
  // a cut path would name another folder.
  char baseName[ExportJobInfo::BASE_NAME_CAPACITY];
  makeBaseName(baseName, desc.device, start, end, live);
  if (!exportFilesFit(desc.path, std::strlen(baseName))) return false;
  auto* job = utils::heapNew<LocalExportJob>(heap_);
  if (!job) return false;
  ExportJobInfo& info = job->info;
  info.state = EJS_Waiting;
  job->kind = live ? LJK_Live : LJK_Recorded;
  if (live) info.flags |= EJF_Live;
  info.id = id;
  info.device = desc.device;
  info.streamDevice = streamDeviceOf(desc.device);
  info.start = start;
  info.end = end;
  info.batchMember = 1;
  info.batchKey = desc.batchKey;
  info.cameraId = *desc.device->getId();

  ExportFileName url{};
  std::memcpy(url.text, FILE_SCHEME, sizeof FILE_SCHEME - 1);
  copyCut(url.text + sizeof FILE_SCHEME - 1, sizeof url.text - (sizeof FILE_SCHEME - 1), desc.path, PATH_LIMIT);
  url.text[PATH_LIMIT] = 0;
  if (!isZero(desc.batchKey)) {
    // A batch's files sit in its "videos" folder; the URL names the batch folder above it.
    char* slash = std::strrchr(url.text, '/');
    if (slash && slash != url.text) *slash = 0;
  }
  info.files.push_back(url);

  FATAL_ASSERT_MSG(desc.startTime <= desc.endTime, "desc.startTime <= desc.endTime");
  job->cameraId = info.cameraId;
  copyCut(job->folder, sizeof job->folder, desc.path, PATH_LIMIT);
  job->nextFileNumber = desc.lastFileNumber + 1;
  job->start = start;
  job->end = end;
  job->resumePosition = desc.resumeTime ? desc.resumeTime : start;

  if (!index_.push_back(IndexEntry{job, id})) {
    utils::heapDelete(heap_, job);
    return false;
  }
  utils::intrusive_list_node::insertBefore(&job->link, &waiting_);
  post(LEK_Added, id);
  schedule();
  return true;
}

void LocalExportManagerImpl::schedule() {
  for (utils::intrusive_list_node* n = waiting_.next; n != &waiting_;) {
    LocalExportJob* job = LocalExportJob::of(n);
    n = n->next;
    if (job->kind == LJK_Live && !job->paused) startJob(job);
  }
  uint32_t recording = 0;
  for (utils::intrusive_list_node* n = activeJobs_.next; n != &activeJobs_; n = n->next) {
    const LocalExportJob* job = LocalExportJob::of(n);
    if (job->kind == LJK_Recorded && !job->paused) ++recording;
  }
  if (recording != 0) return;
  for (utils::intrusive_list_node* n = waiting_.next; n != &waiting_; n = n->next) {
    LocalExportJob* job = LocalExportJob::of(n);
    if (!job->paused) {
      startJob(job);
      return;
    }
  }
}

void LocalExportManagerImpl::startJob(LocalExportJob* job) {
  Device* camera = job->info.device;
  Device* serving = job->info.streamDevice;
  const bool live = job->kind == LJK_Live;

  nameJob(job);

  char url[URL_CAPACITY] = {};
  const bool haveUrl = serving->getUrl(url, sizeof url, true);
  const LocalExportSession::Setup setup{this,          job->info.id,       ++lastSerial_,
                                        live,          job->start,         job->resumePosition,
                                        job->end,      job->folder,        job->info.fileBaseName,
                                        job->nextFileNumber};
  job->sessionSerial = setup.serial;
  LocalExportSession* session = haveUrl ? LocalExportSession::create(heap_, io_, url, setup) : nullptr;
  // The URL carries the credentials: it does not outlive the call.
  std::memset(url, 0, sizeof url);

  utils::intrusive_list_node::unlink(&job->link);
  utils::intrusive_list_node::insertBefore(&job->link, &activeJobs_);
  if (!session) {
    // Without a session the job cannot stream; it fails like a connection that cannot be made.
    onSessionEvent(LocalExportEvent{LEK_Failed, job->info.id, EJE_Connection, setup.serial, {}});
    return;
  }
  job->assignedSession = session;

  // Where the camera sits on the device that serves its stream.
  xcmplus::RtpSessionParams descriptor{};
  const DeviceManagementInfo* management = camera->getManagementInfo();
  uint16_t clientLine = 0;
  if (management && management->type == DeviceManagementInfo::MST_Kyvo) {
    descriptor.line = static_cast<uint16_t>(management->cameraNumber & 0xFF);
    descriptor.stream = static_cast<uint16_t>((management->cameraNumber >> 8) & 0xFF);
  } else if (management && management->type != DeviceManagementInfo::MST_None) {
    descriptor.line = 0;
    descriptor.stream = static_cast<uint16_t>(management->cameraNumber & 0xFFFF);
  } else {
    descriptor.line = camera->getLine();
    descriptor.stream = 1;
    clientLine = camera->getLine();
  }
  descriptor.mode = live ? 0 : 1;
  session->start(clientLine, descriptor);
}

bool LocalExportManagerImpl::baseNameTaken(const LocalExportJob* job, const char* baseName) const {
  for (const IndexEntry& e : index_) {
    const LocalExportJob* other = e.job;
    if (other != job && other->named && std::strcmp(other->folder, job->folder) == 0 &&
        std::strcmp(other->info.fileBaseName, baseName) == 0) {
      return true;
    }
  }
  for (const char* extension : {".mp4", ".m3u"}) {
    char path[PATH_LIMIT + 1];
    const int length = std::snprintf(path, sizeof path, "%s/%s%s", job->folder, baseName, extension);
    if (length > 0 && static_cast<size_t>(length) < sizeof path && ::access(path, F_OK) == 0) return true;
  }
  return false;
}

void LocalExportManagerImpl::nameJob(LocalExportJob* job) {
  if (job->named) return;
  job->named = 1;
  makeBaseName(job->info.fileBaseName, job->info.device, job->start, job->end, job->kind == LJK_Live);
  // A job that goes on after its last file keeps its name; a new one shares neither files nor
  // playlist with another export of the same name (cameras of one name, the same span).
  if (job->nextFileNumber != 0 || !baseNameTaken(job, job->info.fileBaseName)) return;
  char base[ExportJobInfo::BASE_NAME_CAPACITY];
  std::memcpy(base, job->info.fileBaseName, sizeof base);
  const size_t folder = std::strlen(job->folder);
  const size_t room = MAX_EXPORT_PATH > folder + 1 + MAX_EXPORT_FILE_SUFFIX ? MAX_EXPORT_PATH - folder - 1 - MAX_EXPORT_FILE_SUFFIX : 0;
  for (uint32_t n = 2; n < 1000; ++n) {
    makeNumberedBaseName(job->info.fileBaseName, sizeof job->info.fileBaseName, base, n, room);
    if (!baseNameTaken(job, job->info.fileBaseName)) return;
  }
}

bool LocalExportManagerImpl::releaseSession(LocalExportJob* job) {
  bool active = false;
  for (utils::intrusive_list_node* n = activeJobs_.next; n != &activeJobs_; n = n->next) {
    if (n == &job->link) active = true;
  }
  if (!active) return false;
  job->paused = 1;
  utils::intrusive_list_node::unlink(&job->link);
  const uint32_t first = job->nextFileNumber;
  ++job->nextFileNumber;
  if (LocalExportSession* session = job->assignedSession) {
    uint32_t position = 0;
    uint32_t next = 0;
    job->writeFailed = LocalExportSession::release(session, position, next) ? 0 : 1;
    job->resumePosition = position;
    job->nextFileNumber = next;
    // The writer numbers a file when it creates it.
    if (next != first) job->wroteFile = 1;
  }
  job->assignedSession = nullptr;
  return true;
}

void LocalExportManagerImpl::deleteJob(LocalExportJob* job) {
  FATAL_ASSERT_MSG(job->assignedSession == nullptr, "job->assignedSession == NULL");
  utils::intrusive_list_node::unlink(&job->link);
  utils::heapDelete(heap_, job);
}

void LocalExportManagerImpl::notify(const LocalExportJob* job) {
  ExportEvent event;
  event.kind = EEK_JobChanged;
  event.value.job = &job->info;
  event.key.recordCount = 1;
  listeners_.dispatch(&event);
}

void LocalExportManagerImpl::notifyGone(uint32_t id) {
  ExportEvent event;
  event.kind = EEK_JobGone;
  event.value.jobId = id;
  listeners_.dispatch(&event);
}

void LocalExportManagerImpl::post(uint32_t kind, uint32_t id) { onSessionEvent(LocalExportEvent{kind, id, 0, 0, {}}); }

void LocalExportManagerImpl::onSessionEvent(const LocalExportEvent& event) {
  sys::postTask(mainQueue_, &LocalExportManagerImpl::onEventTask, this, &event, sizeof event);
}

void LocalExportManagerImpl::onEventTask(void* context, void* payload, uint64_t size) {
  if (size != sizeof(LocalExportEvent)) return;
  LocalExportEvent event;
  std::memcpy(&event, payload, sizeof event);
  static_cast<LocalExportManagerImpl*>(context)->handleEvent(event);
}

void LocalExportManagerImpl::handleEvent(const LocalExportEvent& event) {
  LocalExportJob* job = find(event.jobId);
  if (!job) {
    if (event.kind == LEK_Removed) notifyGone(event.jobId);
    return;
  }
  // A late event of an earlier session of a job that has been started again.
  if (event.session != 0 && event.session != job->sessionSerial) return;
  ExportJobInfo& info = job->info;
  bool remove = false;
  switch (event.kind) {
    case LEK_Added:
      // A job cancelled or removed before this event has told its listeners already.
      if (job->announced) return;
      job->announced = 1;
      info.state = EJS_Waiting;
      break;
    case LEK_Resumed:
      info.state = EJS_Waiting;
      break;
    case LEK_Running:
      info.state = EJS_Running;
      break;
    case LEK_Paused:
      info.state = info.state == EJS_Failed && info.error == EJE_Writer ? EJS_Failed : EJS_Paused;
      // A file whose end could not be written as the job paused: the writer's failure. A job
      // whose frames could not be written waits paused already and stays failed.
      if (job->writeFailed) {
        job->writeFailed = 0;
        info.state = EJS_Failed;
        info.error = EJE_Writer;
      }
      break;
    case LEK_Complete: {
      const bool active = releaseSession(job);
      // A session reports its span complete twice (the device's message and the last position),
      // and may after it failed: a failed job whose session ended stays failed, waiting.
      if (!active && info.state == EJS_Failed) break;
      if (job->writeFailed) {
        // The end of the file did not reach the disk: the job waits, paused, as after any
        // failure of the writer.
        job->writeFailed = 0;
        if (active) utils::intrusive_list_node::insertBefore(&job->link, &waiting_);
        info.state = EJS_Failed;
        info.error = EJE_Writer;
        break;
      }
      remove = true;
      if (!job->wroteFile) {
        // The span held no key frame to begin a file with: nothing was exported.
        info.state = EJS_Failed;
        info.error = EJE_NoRecording;
        break;
      }
      info.fileCount = job->nextFileNumber;
      info.progress = 100;
      info.state = EJS_Finished;
      break;
    }
    case LEK_Progress:
      info.state = EJS_Running;
      info.progress = event.value;
      break;
    case LEK_Lens:
      // The session tells only of a lens that sees more than 150 degrees.
      if (!info.lens.valid && (event.lens.flags & FMD_Lens) != 0) {
        info.lens.valid = 1;
        info.lens.radius = event.lens.radius;
        info.lens.offsetX = event.lens.offsetX;
        info.lens.offsetY = event.lens.offsetY;
        const int32_t mount = (event.lens.flags & FMD_Mounting) != 0 ? dewarp::mountTypeFromOrientation(event.lens.orientation) : -1;
        if (mount >= 0) info.lens.mounting = static_cast<uint32_t>(1 + mount);
      }
      break;
    case LEK_Failed:
      job->writeFailed = 0;
      if (event.value == EJE_NoRecording) {
        releaseSession(job);
        remove = true;
      } else if (releaseSession(job)) {
        utils::intrusive_list_node::insertBefore(&job->link, &waiting_);
      }
      info.state = EJS_Failed;
      info.error = event.value;
      break;
    default:
      break;
  }
  // An ended job leaves the index before its last record: no listener can end it again.
  if (remove) unindex(event.jobId);
  notify(job);
  if (remove) deleteJob(job);
  if (event.kind == LEK_Complete || event.kind == LEK_Failed) schedule();
}

bool LocalExportManagerImpl::pauseJob(uint32_t id) {
  LocalExportJob* job = find(id);
  if (!job) {
    schedule();
    return false;
  }
  if (releaseSession(job)) utils::intrusive_list_node::insertBefore(&job->link, &waiting_);
  job->paused = 1;
  post(LEK_Paused, id);
  schedule();
  return true;
}

bool LocalExportManagerImpl::resumeJob(uint32_t id) {
  LocalExportJob* job = find(id);
  if (!job || !job->paused || job->assignedSession) return false;
  job->paused = 0;
  post(LEK_Resumed, id);
  schedule();
  return true;
}

void LocalExportManagerImpl::announce(LocalExportJob* job) {
  if (job->announced) return;
  job->announced = 1;
  notify(job);
}

bool LocalExportManagerImpl::removeJob(uint32_t id) {
  LocalExportJob* job = find(id);
  if (!job) return false;
  // Listeners see every job begin before it ends, also one removed in the turn it was added;
  // one of them may end it meanwhile.
  announce(job);
  job = find(id);
  if (!job) return true;
  releaseSession(job);
  utils::intrusive_list_node::unlink(&job->link);
  post(LEK_Removed, id);
  unindex(id);
  deleteJob(job);
  schedule();
  return true;
}

bool LocalExportManagerImpl::cancelJob(uint32_t id) {
  LocalExportJob* job = find(id);
  if (!job) {
    schedule();
    return false;
  }
  announce(job);
  job = find(id);
  if (!job) {
    schedule();
    return true;
  }
  releaseSession(job);
  utils::intrusive_list_node::unlink(&job->link);
  // Out of the index before the listeners hear of it: none of them can end it again.
  unindex(id);
  const bool output = job->wroteFile != 0;
  if (output) {
    job->info.fileCount = job->nextFileNumber;
    // A file whose end or frames could not be written is no finished export.
    const bool broken = job->writeFailed || (job->info.state == EJS_Failed && job->info.error == EJE_Writer);
    job->info.state = broken ? EJS_Failed : EJS_Finished;
    if (broken) job->info.error = EJE_Writer;
    notify(job);
  }
  deleteJob(job);
  // A job cancelled before it created a file ends without output: it is gone.
  if (!output) notifyGone(id);
  schedule();
  return true;
}

void LocalExportManagerImpl::onDeviceEvent(void* context, const DeviceEvent* events, uint32_t count) {
  auto* self = static_cast<LocalExportManagerImpl*>(context);
  for (uint32_t i = 0; i < count; ++i) {
    if (events[i].kind == DE_DeviceDestroyed && events[i].device) self->removeJobsOf(events[i].device);
  }
}

void LocalExportManagerImpl::removeJobsOf(const Device* device) {
  // A job keeps its camera to name and start it: none may outlive the device. Listeners may end
  // jobs while one is removed, so the ids are taken first.
  std::vector<uint32_t> ids;
  for (const IndexEntry& e : index_) {
    if (e.job->info.device == device || e.job->info.streamDevice == device) ids.push_back(e.id);
  }
  for (uint32_t id : ids) removeJob(id);
}

uint32_t LocalExportManagerImpl::jobState(uint32_t id) const {
  const LocalExportJob* job = find(id);
  return job ? job->info.state : EJS_None;
}

void LocalExportManagerImpl::pauseAllJobs() {
  // pauseJob may start the next job of the queue; the ones after it in the index pause it again.
  for (size_t i = 0; i < index_.size(); ++i) pauseJob(index_[i].id);
  FATAL_ASSERT_MSG(activeJobs_.next == &activeJobs_, "activeJobs_.empty()");
}

void LocalExportManagerImpl::resumeAllJobs() {
  for (size_t i = 0; i < index_.size(); ++i) resumeJob(index_[i].id);
}

void LocalExportManagerImpl::removeAllJobs() {
  pauseAllJobs();
  for (const IndexEntry& e : index_) deleteJob(e.job);
  index_.clear();
}

void LocalExportManagerImpl::findJobId(uint32_t& id, const Device* camera) const {
  id = 0;
  for (const utils::intrusive_list_node* list : {&waiting_, &activeJobs_}) {
    for (const utils::intrusive_list_node* n = list->next; n != list; n = n->next) {
      const LocalExportJob* job = LocalExportJob::of(const_cast<utils::intrusive_list_node*>(n));
      if (job->kind == LJK_Live && job->info.device == camera) {
        id = job->info.id;
        return;
      }
    }
  }
}

bool LocalExportManagerImpl::saveJobs(io::Archiver& archiver) const {
  utils::InlineVector<ExportJobListEntry, 16> entries;
  for (const utils::intrusive_list_node* n = waiting_.next; n != &waiting_; n = n->next) {
    const LocalExportJob* job = LocalExportJob::of(const_cast<utils::intrusive_list_node*>(n));
    // A live export has no end: read back it would export everything since it began.
    if (job->kind == LJK_Live) continue;
    ExportJobListEntry entry{};
    entry.cameraId = job->cameraId;
    entry.start = job->start;
    entry.end = job->end;
    entry.resumePosition = job->resumePosition;
    entry.fileNumber = job->nextFileNumber;
    std::memcpy(entry.folder, job->folder, sizeof entry.folder);
    if (!entries.push_back(entry)) return false;
  }
  return writeExportJobList(archiver, entries.data(), entries.size());
}

void LocalExportManagerImpl::onLoadedEntry(void* context, const ExportJobListEntry& entry) {
  auto* self = static_cast<LocalExportManagerImpl*>(context);
  Device* camera = self->devices_ ? self->devices_->findDevice(entry.cameraId) : nullptr;
  if (!camera || !self->allocator_.function) return;
  LocalExportJobDesc desc;
  desc.startTime = entry.start;
  desc.endTime = entry.end;
  desc.device = camera;
  desc.path = entry.folder;
  desc.resumeTime = entry.resumePosition;
  desc.lastFileNumber = entry.fileNumber;
  self->addJob(self->allocator_.function(self->allocator_.context), desc);
}

bool LocalExportManagerImpl::loadJobs(io::Unarchiver& unarchiver) {
  return readExportJobList(unarchiver, &LocalExportManagerImpl::onLoadedEntry, this);
}

uint64_t LocalExportManagerImpl::jobCount() const { return index_.size(); }

uint64_t LocalExportManagerImpl::activeLiveJobCount() const {
  uint64_t count = 0;
  for (const utils::intrusive_list_node* n = activeJobs_.next; n != &activeJobs_; n = n->next) {
    if (LocalExportJob::of(const_cast<utils::intrusive_list_node*>(n))->kind == LJK_Live) ++count;
  }
  return count;
}

}  // namespace video
