/*
 * Puts two sources of export jobs behind one interface: clips written locally through local_, and
 * jobs that devices run, followed by one DeviceDrivenExport per device that has no manager of its
 * own. Handles come from one counter and carry a kind, which routes later calls. Local events
 * update the batches and then go to the listeners, while device changes are gathered into one
 * posted task that reports the records. A batch ties local jobs to an export folder: beginBatch
 * makes it, setBatchJobCount tells how many jobs to expect, and it closes when the last has ended.
 */
#include "device_export_manager_impl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "device_driven_export.h"
#include "export_base_name.h"
#include "export_batch.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/wall_clock.h"
#include "foundation/utils/heap.h"
#include "local_export_manager_impl.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"
#include "video/export/local_export_manager.h"

namespace video {

namespace {

constexpr char TEMPLATE_FOLDER[] = "export/templates";
constexpr char TEMPLATE_PAGE[] = "export/html5PlayerTemplate.html";
constexpr char TEMPLATES_NAME[] = "templates";
constexpr char VIDEOS_NAME[] = "videos";
constexpr char CLOSE_VETO_REASON[] = "Videos are exported";
constexpr uint32_t MAX_FOLDER_SUFFIX = 100;
constexpr char PLAYLIST_EXTENSION[] = ".m3u";
constexpr char PLAYLIST_HEAD[] = "#EXTM3U\n";

bool isZero(const sys::UUID& key) { return key == sys::UUID{}; }

bool isDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// "<folder>/<name>" into a path buffer; false when it does not fit.
bool join(char (&out)[DeviceExportManagerImpl::PATH_CAPACITY], const char* folder, const char* name) {
  const size_t a = std::strlen(folder), b = std::strlen(name);
  // Counts the slash and the terminating zero: "root" and "videos" need 4 + 1 + 6 + 1 = 12 bytes.
  // Nothing is written when they do not fit.
  if (a + 1 + b + 1 > sizeof out) return false;
  std::memcpy(out, folder, a);
  out[a] = '/';
  std::memcpy(out + a + 1, name, b + 1);
  return true;
}

}  // namespace

DeviceExportManager* createDeviceExportManager(const DeviceExportManagerDesc& desc) {
  return utils::heapNew<DeviceExportManagerImpl>(desc.heap, desc);
}

void destroyDeviceExportManager(DeviceExportManager* manager) {
  if (manager) {
    auto* impl = static_cast<DeviceExportManagerImpl*>(manager);
    // The object was made from the heap it holds itself, so that heap is fetched before the object
    // goes.
    utils::heapDelete(impl->heap(), impl);
  }
}

DeviceExportManagerImpl::DeviceExportManagerImpl(const DeviceExportManagerDesc& desc)
    : heap_(desc.heap),
      mainQueue_(desc.mainQueue),
      io_(desc.io),
      appState_(desc.appState),
      devices_(desc.deviceManager) {
  // The local manager draws its own handles from this object's counter, so local and device-driven
  // jobs share one number source.
  local_ = LocalExportManagerImpl::create(heap_, mainQueue_, io_, devices_,
                                          LocalExportHandleAllocator{&allocateLocalHandle, this});
  FATAL_ASSERT(local_ != nullptr);
  local_->addListener(&DeviceExportManagerImpl::onLocalExportEvent, this);
  generator_ = createLocalExportHtml5PlaylistGenerator(heap_, desc.clipTimeFormatter);
  FATAL_ASSERT(generator_ != nullptr);
  // The playlist generator is an ordinary listener with itself as context, so it gets the same
  // events as outside listeners.
  listeners_.add(&DeviceExportManagerImpl::onGeneratorEvent, generator_);
  // The device manager and the app state are both optional; the destructor makes the same tests.
  if (devices_) devices_->addListener(&DeviceExportManagerImpl::onDeviceEvent, this);
  if (appState_) sys::AppState::subscribe(appState_, this, &DeviceExportManagerImpl::onAppStateEvent);
}

DeviceExportManagerImpl::~DeviceExportManagerImpl() {
  // The sources of new work are cut off first, so that no device event adds an export while the
  // list is being taken down.
  if (appState_) sys::AppState::unsubscribe(appState_, this);
  if (devices_) devices_->removeListener(&DeviceExportManagerImpl::onDeviceEvent, this);
  for (DeviceDrivenExport* e : deviceExports_) utils::heapDelete(heap_, e);
  deviceExports_.clear();
  local_->removeListener(nullptr, this);
  utils::heapDelete(heap_, local_);
  listeners_.remove(nullptr, generator_);
  utils::heapDelete(heap_, generator_);
  // Must follow the deletion of the device exports: until their destructors return, a reply can
  // still call requestUpdate and post a task, which would then run on a freed manager.
  sys::cancelTasks(mainQueue_, this, nullptr);
  // Batches still open are just freed; their folders stay on disk as they are.
  for (ExportBatch* b : batches_) utils::heapDelete(heap_, b);
}

// --- handles -------------------------------------------------------------------------------------

void DeviceExportManagerImpl::allocateJobHandle(uint32_t& handle, uint8_t kind) {
  handle = handles_.next(static_cast<ExportHandleKind>(kind));
}

uint32_t DeviceExportManagerImpl::allocateLocalHandle(void* context) {
  uint32_t handle = 0;
  static_cast<DeviceExportManagerImpl*>(context)->allocateJobHandle(handle, EHK_Local);
  return handle;
}

// --- local jobs ----------------------------------------------------------------------------------

uint32_t DeviceExportManagerImpl::addLocalExportJob(uint32_t& handle, Device* camera, uint32_t a, uint32_t b,
                                                    const char* folder, const sys::UUID& batchKey) {
  LocalExportJobDesc desc;
  desc.startTime = std::min(a, b);
  desc.endTime = std::max(a, b);
  desc.device = camera;
  desc.path = folder;
  desc.resumeTime = 0;
  desc.lastFileNumber = NO_EXPORT_FILE;
  desc.batchKey = batchKey;
  // The job is stored under its handle, so the number is drawn first. If the job is refused, both
  // the out parameter and the result are 0 and the number is used up.
  allocateJobHandle(handle, EHK_Local);
  if (!local_->addJob(handle, desc)) handle = 0;
  return handle;
}

void DeviceExportManagerImpl::addJob(LiveExportResult& result, Device* camera, const char* folder,
                                     const sys::UUID& batchKey) {
  // Set before any check, so that each early return below already carries a refusal with handle 0.
  result = LiveExportResult{LES_Refused, 0};
  if (local_->activeLiveJobCount() >= MAX_LIVE_EXPORTS) {
    result.status = LES_TooMany;
    return;
  }
  LocalExportJobDesc desc;
  // LIVE_EXPORT_TIME in place of start, end and resume time is what sets a live job apart from one
  // with a span.
  desc.startTime = LIVE_EXPORT_TIME;
  desc.endTime = LIVE_EXPORT_TIME;
  desc.device = camera;
  desc.path = folder;
  desc.resumeTime = LIVE_EXPORT_TIME;
  desc.lastFileNumber = NO_EXPORT_FILE;
  desc.batchKey = batchKey;
  uint32_t handle = 0;
  allocateJobHandle(handle, EHK_Local);
  if (!local_->addJob(handle, desc)) return;
  result = LiveExportResult{LES_Added, handle};
  if (!isZero(batchKey)) {
    // A live job counts as output as soon as it is added, so closeBatch will leave the folder
    // alone. The batch must exist by now; for an unknown key nothing is marked.
    if (ExportBatch* batch = findBatch(batchKey)) batch->nothingExported = 0;
  }
}

void DeviceExportManagerImpl::findJobId(uint32_t& id, const Device* camera) const { local_->findJobId(id, camera); }

bool DeviceExportManagerImpl::removeJob(uint32_t handle) {
  // The kind stored in the handle picks the side. For a device-driven one the exports are asked in
  // turn, and those that do not hold the handle return false.
  switch (ExportHandleCounter::kindOf(handle)) {
    case EHK_DeviceDriven:
      for (DeviceDrivenExport* e : deviceExports_) {
        if (e->remove(handle)) {
          // DeviceDrivenExport::remove raises no event itself, so the listeners are told here.
          // Local removals report through onLocalExportEvent instead.
          ExportEvent gone;
          gone.kind = EEK_JobGone;
          gone.value.jobId = handle;
          listeners_.dispatch(&gone);
          requestUpdate();
          return true;
        }
      }
      return false;
    case EHK_Local:
      return local_->removeJob(handle);
    default:
      return false;
  }
}

// Cancelling, pausing and resuming exist for local jobs only; a device-driven handle gives false
// in all three methods.
bool DeviceExportManagerImpl::cancelJob(uint32_t handle) {
  return ExportHandleCounter::kindOf(handle) == EHK_Local && local_->cancelJob(handle);
}

bool DeviceExportManagerImpl::pauseJob(uint32_t handle) {
  return ExportHandleCounter::kindOf(handle) == EHK_Local && local_->pauseJob(handle);
}

bool DeviceExportManagerImpl::resumeJob(uint32_t handle) {
  return ExportHandleCounter::kindOf(handle) == EHK_Local && local_->resumeJob(handle);
}

// A device-driven handle yields EJS_None whatever its job is doing; its real state reaches
// listeners in the EEK_JobChanged events.
uint32_t DeviceExportManagerImpl::jobState(uint32_t handle) const {
  return ExportHandleCounter::kindOf(handle) == EHK_Local ? local_->jobState(handle) : EJS_None;
}

void DeviceExportManagerImpl::pauseAllJobs() { local_->pauseAllJobs(); }

// Only local jobs are saved and loaded. Those on a device are found again when the device is added
// and refresh asks for them.
bool DeviceExportManagerImpl::saveJobs(io::Archiver& archiver) const { return local_->saveJobs(archiver); }

bool DeviceExportManagerImpl::loadJobs(io::Unarchiver& unarchiver) { return local_->loadJobs(unarchiver); }

uint64_t DeviceExportManagerImpl::jobCount() const { return local_->jobCount(); }

uint64_t DeviceExportManagerImpl::activeLiveJobCount() const { return local_->activeLiveJobCount(); }

// An open batch counts even when no job is left in it. Device-driven jobs do not count, so they do
// not hold up the closing of the application.
bool DeviceExportManagerImpl::hasJobs() const { return !batches_.empty() || local_->jobCount() != 0; }

bool DeviceExportManagerImpl::addListener(utils::CallbackList::Function callback, void* context) {
  return listeners_.add(callback, context);
}

void DeviceExportManagerImpl::removeListener(utils::CallbackList::Function callback, void* context) {
  listeners_.remove(callback, context);
}

void DeviceExportManagerImpl::onGeneratorEvent(void* context, const void* event, const utils::CallbackList::Entry&) {
  static_cast<LocalExport_Html5PlaylistGenerator*>(context)->handleEvent(*static_cast<const ExportEvent*>(event));
}

void DeviceExportManagerImpl::onLocalExportEvent(void* context, const void* event, const utils::CallbackList::Entry&) {
  auto* self = static_cast<DeviceExportManagerImpl*>(context);
  const auto* e = static_cast<const ExportEvent*>(event);
  if (e->kind != EEK_JobChanged && e->kind != EEK_JobGone) return;
  // Batches are updated before the listeners hear of the event. When the last job of a batch ends,
  // the batch is therefore already gone, with its folder if nothing was exported, by the time they
  // are called.
  sys::ScopedLock lock(self->eventLock_);
  self->updateBatches(*e);
  self->listeners_.dispatch(e);
}

// --- batches -------------------------------------------------------------------------------------

uint32_t DeviceExportManagerImpl::createExportFolder(char* folder, uint64_t size) {
  // The folder parameter works both ways: "out" becomes "out/Export_STAMP/videos" on success and
  // stays untouched on every failure.
  char stamp[32];
  if (sys::formatLocalTicks(0, stamp, sizeof stamp, "%Y-%m-%d__%H-%M-%S", false) == 0) return BATCH_FAILED;
  char root[PATH_CAPACITY];
  char templates[PATH_CAPACITY];
  char videos[PATH_CAPACITY];
  // The batch's own folder: made here, never one that exists already.
  bool made = false;
  // The first try has no suffix, the following ones end in _2 to _100. Only a folder that exists
  // already leads to the next number; any other failure ends the search.
  for (uint32_t n = 1; n <= MAX_FOLDER_SUFFIX && !made; ++n) {
    const int length = n == 1 ? std::snprintf(root, sizeof root, "%s/Export_%s", folder, stamp)
                              : std::snprintf(root, sizeof root, "%s/Export_%s_%u", folder, stamp, n);
    // A path that does not fit fails rather than land in another folder.
    if (length < 0 || static_cast<size_t>(length) >= sizeof root || !join(videos, root, VIDEOS_NAME) ||
        !join(templates, root, TEMPLATES_NAME) || std::strlen(videos) >= size ||
        !exportFilesFit(videos, MIN_EXPORT_BASE_NAME)) {
      return BATCH_FAILED;
    }
    const io::CreateDirectoryResult result = io_->createDirectory(root);
    if (result == io::CDR_Failed) return BATCH_FAILED;
    made = result == io::CDR_Created;
  }
  if (!made) return BATCH_FAILED;
  char source[PATH_CAPACITY];
  // The order matters for the clean-up: whichever step fails, the folder made above is removed
  // again, given that it holds nothing but what was put there. There is no batch yet, hence the
  // null.
  if (!io_->buildPath(io::FID_ProgramData, TEMPLATE_FOLDER, source, sizeof source) ||
      !io_->copyTree(source, templates) || io_->createDirectory(videos) != io::CDR_Created) {
    removeEmptyBatchFolder(root, nullptr);
    return BATCH_FAILED;
  }
  // Fits, because the loop refused any path whose length reached size.
  std::memcpy(folder, videos, std::strlen(videos) + 1);
  return 0;
}

// Works in two passes: the first only looks, and one unknown entry or a folder that cannot be
// listed leaves everything in place. Deleting starts once all entries are recognised.
void DeviceExportManagerImpl::removeEmptyBatchFolder(const char* root, const ExportBatch* batch) {
  char templates[PATH_CAPACITY];
  char videos[PATH_CAPACITY];
  char path[PATH_CAPACITY];
  if (!join(templates, root, TEMPLATES_NAME) || !join(videos, root, VIDEOS_NAME)) return;
  // Calls visit for each entry but "." and ".."; false when one is refused or the folder
  // cannot be listed.
  auto each = [&](const char* directory, auto&& visit) {
    io::IOPathEnumerator* e = io_->createPathEnumerator(directory);
    if (!e) return false;
    bool ok = true;
    for (bool more = e->next(); more && ok; more = e->next()) {
      if (!isDots(e->name())) ok = visit(e->name());
    }
    io_->destroyPathEnumerator(e);
    return ok;
  };
  // Only "templates" with files of our own, and "videos" with nothing but playlists that list no
  // file and what the batch's clips wrote before they were removed: nothing of the user's.
  const bool clean =
      each(root, [](const char* name) { return std::strcmp(name, TEMPLATES_NAME) == 0 || std::strcmp(name, VIDEOS_NAME) == 0; }) &&
      (!io_->isDirectory(videos) || each(videos, [&](const char* name) {
         // The join must come first, as the later tests read the path it builds. Clips are
         // recognised by name; a playlist under another name passes only if its content is the
         // bare head line.
         return join(path, videos, name) && !io_->isDirectory(path) && (isClipFile(batch, name) || isEmptyPlaylist(path));
       })) &&
      (!io_->isDirectory(templates) ||
       each(templates, [&](const char* name) { return join(path, templates, name) && !io_->isDirectory(path); }));
  if (!clean) return;
  if (io_->isDirectory(templates)) {
    each(templates, [&](const char* name) { return join(path, templates, name) && io_->deleteFile(path); });
    io_->removeDirectory(templates);
  }
  if (io_->isDirectory(videos)) {
    each(videos, [&](const char* name) { return join(path, videos, name) && io_->deleteFile(path); });
    io_->removeDirectory(videos);
  }
  // The root comes last, after both subfolders have been emptied and removed.
  io_->removeDirectory(root);
}

// Accepts a remembered base name followed by ".m3u", ".mp4" or an underscore, digits and ".mp4".
// With the base "Gate", "Gate.mp4" and "Gate_12.mp4" match, while "Gate_a.mp4" and "Gate_12.txt"
// do not. Without a batch nothing matches.
bool DeviceExportManagerImpl::isClipFile(const ExportBatch* batch, const char* name) {
  if (!batch) return false;
  for (const ExportBatch::BaseName& base : batch->baseNames) {
    const size_t length = std::strlen(base.text);
    // A mismatch moves on to the next base, since one can begin with another: "Gate_2_1.mp4" fails
    // for "Gate" but matches "Gate_2".
    if (std::strncmp(name, base.text, length) != 0) continue;
    const char* rest = name + length;
    if (std::strcmp(rest, PLAYLIST_EXTENSION) == 0 || std::strcmp(rest, ".mp4") == 0) return true;
    // Steps past the underscore and demands at least one digit. The cast is needed because isdigit
    // is undefined for negative char values.
    if (*rest++ != '_' || !std::isdigit(static_cast<unsigned char>(*rest))) continue;
    while (std::isdigit(static_cast<unsigned char>(*rest))) ++rest;
    if (std::strcmp(rest, ".mp4") == 0) return true;
  }
  return false;
}

bool DeviceExportManagerImpl::isEmptyPlaylist(const char* path) {
  const size_t length = std::strlen(path);
  // The array size counts the terminating zero, so it is 5 and a path needs at least one character
  // before ".m3u".
  if (length < sizeof PLAYLIST_EXTENSION || std::strcmp(path + length - (sizeof PLAYLIST_EXTENSION - 1), PLAYLIST_EXTENSION) != 0) {
    return false;
  }
  io::OpenFileRecord file = io_->openFile(path, io::OM_Read);
  if (!file.handle) return false;
  char text[sizeof PLAYLIST_HEAD] = {};
  // The head is 8 bytes long. The size is compared before the read, so a larger file cannot run
  // over the buffer.
  const bool empty = file.size == sizeof PLAYLIST_HEAD - 1 && std::fread(text, 1, file.size, file.handle) == file.size &&
                     std::memcmp(text, PLAYLIST_HEAD, file.size) == 0;
  io_->closeFile(&file);
  return empty;
}

// batchKeys_ and batches_ run in parallel: the key at an index belongs to the batch at the same
// index.
ExportBatch* DeviceExportManagerImpl::findBatch(const sys::UUID& key) const {
  for (size_t i = 0; i < batchKeys_.size(); ++i) {
    if (batchKeys_[i] == key) return batches_[i];
  }
  return nullptr;
}

ExportBatch* DeviceExportManagerImpl::findOrCreateBatch(const sys::UUID& key) {
  if (ExportBatch* batch = findBatch(key)) return batch;
  auto* batch = utils::heapNew<ExportBatch>(heap_);
  if (!batch) return nullptr;
  if (!batchKeys_.push_back(key)) {
    utils::heapDelete(heap_, batch);
    return nullptr;
  }
  if (!batches_.push_back(batch)) {
    // Takes the key back out, or the two arrays would no longer line up.
    batchKeys_.pop_back();
    utils::heapDelete(heap_, batch);
    return nullptr;
  }
  return batch;
}

uint32_t DeviceExportManagerImpl::beginBatch(const sys::UUID& key, char* folder, uint64_t size) {
  const uint32_t result = createExportFolder(folder, size);
  if (result != 0) return result;
  // A key already in use keeps its batch and counters; only the folder and root are replaced.
  ExportBatch* batch = findOrCreateBatch(key);
  if (!batch) return BATCH_FAILED;
  std::snprintf(batch->folder, sizeof batch->folder, "%s", folder);
  std::snprintf(batch->root, sizeof batch->root, "%s", folder);
  // createExportFolder ended the folder with "/videos".
  *std::strrchr(batch->root, '/') = 0;
  // Zeroed so that the event carries a valid string even if no path is written into it.
  char page[PATH_CAPACITY] = {};
  io_->buildPath(io::FID_ProgramData, TEMPLATE_PAGE, page, sizeof page);
  ExportEvent event;
  event.kind = EEK_BatchChanged;
  event.key.batchKey = key;
  event.folder = batch->folder;
  // Points into a local buffer, so listeners must copy the path if they need it after the
  // dispatch.
  event.templatePath = page;
  event.phase = EBP_Begun;
  listeners_.dispatch(&event);
  return 0;
}

void DeviceExportManagerImpl::setBatchJobCount(const sys::UUID& key, uint32_t count) {
  // The batch has to exist, which means beginBatch comes first and the batch has not closed since.
  ExportBatch* batchJob = findBatch(key);
  FATAL_ASSERT_MSG(batchJob != nullptr, "batchJob != nullptr");
  batchJob->countSet = 1;
  // Jobs can end before the count is known. With a count of 5 and 2 ended, 3 stay open; if as many
  // or more have ended, the result is 0 rather than an unsigned wrap, and the batch closes below.
  batchJob->openJobCount = count > batchJob->endedBeforeCount ? count - batchJob->endedBeforeCount : 0;
  ExportEvent event;
  event.kind = EEK_BatchChanged;
  event.value.jobCount = count;
  event.key.batchKey = key;
  event.phase = EBP_CountSet;
  // A listener may cause the batch to close, so the pointer is looked up again by key before it is
  // used.
  listeners_.dispatch(&event);
  // Every job of the batch ended already, or it has none.
  if (findBatch(key) == batchJob && batchJob->openJobCount == 0) closeBatch(batchJob);
}

void DeviceExportManagerImpl::updateBatches(const ExportEvent& event) {
  if (event.kind == EEK_JobChanged && event.value.job) {
    const ExportJobInfo& record = *event.value.job;
    if (record.batchMember != 1) return;
    ExportBatch* batch = findBatch(record.batchKey);
    if (!batch) return;
    // Done for each state, failures included: closeBatch needs the names to recognise files left
    // by clips that came to nothing.
    rememberBaseName(batch, record.fileBaseName);
    switch (record.state) {
      case EJS_Waiting:
        // Waiting is the state that enters a job into its batch, once per id. endBatchJob ignores
        // an id that was not entered.
        if (std::find(batch->jobIds.begin(), batch->jobIds.end(), record.id) == batch->jobIds.end()) {
          batch->jobIds.push_back(record.id);
        }
        break;
      case EJS_Finished:
        // Set before the job is ended, because that call may close the batch, which reads the flag
        // and then frees the batch.
        batch->nothingExported = 0;
        endBatchJob(batch, record.id);
        break;
      case EJS_None:
      case EJS_Stopped:
      case EJS_Failed:
        endBatchJob(batch, record.id);
        break;
      default:
        break;
    }
  } else if (event.kind == EEK_JobGone) {
    // This event has only the id, no record, so the batches are searched for it.
    for (ExportBatch* batch : batches_) {
      if (std::find(batch->jobIds.begin(), batch->jobIds.end(), event.value.jobId) != batch->jobIds.end()) {
        endBatchJob(batch, event.value.jobId);
        // The loop must not go on: ending the job may have dropped the batch and changed the list
        // being walked.
        return;
      }
    }
  }
}

void DeviceExportManagerImpl::rememberBaseName(ExportBatch* batch, const char* name) {
  // An empty base would let isClipFile accept names such as ".mp4" or "_1.mp4".
  if (name[0] == '\0') return;
  for (const ExportBatch::BaseName& base : batch->baseNames) {
    if (std::strcmp(base.text, name) == 0) return;
  }
  ExportBatch::BaseName base{};
  std::snprintf(base.text, sizeof base.text, "%s", name);
  batch->baseNames.push_back(base);
}

// May free the batch, so callers must not touch it afterwards without finding it again by key.
void DeviceExportManagerImpl::endBatchJob(ExportBatch* batch, uint32_t jobId) {
  auto it = std::find(batch->jobIds.begin(), batch->jobIds.end(), jobId);
  // A job ends once for its batch: a failed job that is removed later counts no further.
  if (it == batch->jobIds.end()) return;
  batch->jobIds.erase(static_cast<size_t>(it - batch->jobIds.begin()));
  if (!batch->countSet) {
    // The expected number is not known yet; setBatchJobCount subtracts this tally later.
    ++batch->endedBeforeCount;
    return;
  }
  if (batch->openJobCount > 0) --batch->openJobCount;
  if (batch->openJobCount == 0) closeBatch(batch);
}

void DeviceExportManagerImpl::closeBatch(ExportBatch* batch) {
  // Comes before dropBatch, which frees the root path and the base names used here.
  if (batch->nothingExported) removeEmptyBatchFolder(batch->root, batch);
  dropBatch(batch);
}

void DeviceExportManagerImpl::dropBatch(ExportBatch* batch) {
  for (size_t i = 0; i < batches_.size(); ++i) {
    if (batches_[i] == batch) {
      // Both arrays lose the same index in the same way, which keeps keys and batches paired.
      batches_.eraseUnordered(i);
      batchKeys_.eraseUnordered(i);
      break;
    }
  }
  utils::heapDelete(heap_, batch);
}

void DeviceExportManagerImpl::stopDeviceJobs() {
  // Clears the local records only; the devices are not told to stop.
  for (DeviceDrivenExport* e : deviceExports_) e->clear();
  local_->removeAllJobs();
  // The clips still open end without output, so that a batch's page lists the finished ones.
  while (!batches_.empty()) {
    ExportBatch* batch = batches_[0];
    // A copy, because the key list changes when the batch closes inside the inner loop.
    const sys::UUID key = batchKeys_[0];
    bool open = true;
    while (open && !batch->jobIds.empty()) {
      ExportEvent gone;
      gone.kind = EEK_JobGone;
      gone.value.jobId = batch->jobIds[0];
      listeners_.dispatch(&gone);
      endBatchJob(batch, gone.value.jobId);
      // Ending a job closes the batch when its count reaches 0. Only the key can tell whether the
      // pointer is still good.
      open = findBatch(key) != nullptr;
    }
    // Covers a batch whose count was not set or exceeds the jobs it knew. Left open, it would keep
    // the outer loop running for ever.
    if (open) closeBatch(batch);
  }
  ExportEvent stopped;
  stopped.kind = EEK_AllStopped;
  listeners_.dispatch(&stopped);
}

void DeviceExportManagerImpl::onAppStateEvent(sys::AppState*, void* context, sys::AppStateEvent* event) {
  auto* self = static_cast<DeviceExportManagerImpl*>(context);
  // Only a request to close is answered, and it is vetoed while a batch is open or a local job
  // exists.
  if (event->type != sys::APP_STATE_WANTS_CLOSE || !self->hasJobs()) return;
  event->AppStateWantsCloseData.veto = true;
  event->AppStateWantsCloseData.reason = CLOSE_VETO_REASON;
}

// --- device-driven exports -----------------------------------------------------------------------

DeviceDrivenExport* DeviceExportManagerImpl::exportOf(const Device* device) const {
  for (DeviceDrivenExport* e : deviceExports_) {
    if (e->device() == device) return e;
  }
  return nullptr;
}

void DeviceExportManagerImpl::onDeviceEvent(void* context, const DeviceEvent* events, uint32_t count) {
  auto* self = static_cast<DeviceExportManagerImpl*>(context);
  for (uint32_t i = 0; i < count; ++i) {
    const DeviceEvent& e = events[i];
    if (!e.device) continue;
    // A recorder's request for a camera that goes keeps no pointer to it.
    if (e.kind == DE_DeviceDestroyed) {
      for (DeviceDrivenExport* x : self->deviceExports_) x->forgetCamera(e.device);
    }
    // The test for a manager comes after forgetCamera: a managed camera is skipped here, yet its
    // recorder's records may point to it.
    const DeviceManagementInfo* management = e.device->getManagementInfo();
    if (management && management->manager) continue;
    // A second event for a known device must not create a second export.
    if (e.kind == DE_DeviceAdded && !self->exportOf(e.device)) {
      DeviceDrivenExport* created = DeviceDrivenExport::create(self->heap_, self, e.device);
      if (!created) continue;
      if (!self->deviceExports_.push_back(created)) {
        utils::heapDelete(self->heap_, created);
        continue;
      }
      // Jobs that already run on the device are adopted.
      created->refresh();
    } else if (e.kind == DE_DeviceDestroyed) {
      for (size_t j = 0; j < self->deviceExports_.size(); ++j) {
        if (self->deviceExports_[j]->device() == e.device) {
          DeviceDrivenExport* gone = self->deviceExports_[j];
          // Its jobs end with it: the list shows none of them running for good.
          utils::InlineVector<uint32_t, DeviceDrivenExport::MAX_REQUESTS> handles;
          ExportJobInfo record;
          // The handles are copied out now because the records are deleted along with the export.
          for (size_t r = 0; r < handles.capacity() && gone->copyRecord(r, record); ++r) handles.push_back(record.id);
          // Must run without eventLock_: the destructor waits for a running callback, and that
          // callback may itself be waiting for the lock in requestUpdate. The lock is therefore
          // taken only afterwards, for the events.
          utils::heapDelete(self->heap_, gone);
          self->deviceExports_.erase(j);
          sys::ScopedLock lock(self->eventLock_);
          for (uint32_t handle : handles) {
            ExportEvent event;
            event.kind = EEK_JobGone;
            event.value.jobId = handle;
            self->listeners_.dispatch(&event);
          }
          break;
        }
      }
    }
  }
}

uint32_t DeviceExportManagerImpl::startDeviceExport(uint32_t& handle, Device* camera, uint32_t a, uint32_t b,
                                                    const uint32_t* options) {
  handle = 0;
  if (!camera) return 0;
  const DeviceManagementInfo* management = camera->getManagementInfo();
  // A camera behind a recorder is exported by the recorder's entry, any other by its own. Without
  // an entry the handle stays 0, which means failure.
  DeviceDrivenExport* target = exportOf(management && management->manager ? management->manager : camera);
  if (!target) return 0;
  // Drawn before the start, since the number is sent along with the request and identifies the
  // reply.
  allocateJobHandle(handle, EHK_DeviceDriven);
  if (!target->start(handle, camera, a, b, options ? options[DEVICE_EXPORT_OPTION] : 0)) handle = 0;
  if (handle) requestUpdate();
  return handle;
}

void DeviceExportManagerImpl::refreshDeviceJobs() {
  for (DeviceDrivenExport* e : deviceExports_) e->refresh();
}

// Called from protocol threads as well as from this class. Any number of changes before the task
// runs lead to a single task, which reports the current records.
void DeviceExportManagerImpl::requestUpdate() {
  sys::ScopedLock lock(eventLock_);
  if (updatePending_) return;
  updatePending_ = true;
  sys::postTask(mainQueue_, &DeviceExportManagerImpl::onUpdateTask, this, nullptr, 0);
}

void DeviceExportManagerImpl::onUpdateTask(void* context, void*, uint64_t) {
  static_cast<DeviceExportManagerImpl*>(context)->dispatchRequests();
}

void DeviceExportManagerImpl::dispatchRequests() {
  sys::ScopedLock lock(eventLock_);
  // Cleared at the start, as the early return below would otherwise leave it set and block later
  // updates. A protocol thread that changes a record during the loop waits for the lock in
  // requestUpdate and then posts a new task.
  updatePending_ = false;
  ExportJobInfo record;
  for (size_t d = 0; d < deviceExports_.size(); ++d) {
    DeviceDrivenExport* e = deviceExports_[d];
    // A copy per record: listeners may remove requests meanwhile.
    for (size_t i = 0; e == deviceExports_[d] && e->copyRecord(i, record); ++i) {
      ExportEvent event;
      event.kind = EEK_JobChanged;
      // The same record is reused for the next request, so listeners must copy what they keep.
      event.value.job = &record;
      event.key.recordCount = 1;
      listeners_.dispatch(&event);
      // A listener may have shortened the list; the index is tested here before the loop condition
      // reads that entry again. If a request was removed, the next one moves into its place and is
      // passed over, but removeJob has asked for another update.
      if (d >= deviceExports_.size()) return;
    }
  }
}

}  // namespace video
