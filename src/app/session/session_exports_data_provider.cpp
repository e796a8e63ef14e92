/*
 * Keeps the export list of one site: finished exports come from the site's file, running ones from
 * the export manager's events. openSite fills the list without telling the listeners. From then on
 * onExportEvent passes manager events on, and synchronise finds or adds the record and sends its
 * index to the listeners. Finished records alone are written back, by update at intervals and by
 * closeSite at once. The overall progress is worked out against a high-water mark that all
 * providers in the process share.
 */
#include "app/session/session_exports_data_provider.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/lobby/lobby_user_data.h"
#include "app/session/export_sitedata_file.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_functions.h"
#include "foundation/platform/date_pattern.h"
#include "video/device/device.h"
#include "video/lobby/lobby_info.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"

namespace app {

namespace {

constexpr uint32_t kLocalHandleKind = 2;
constexpr uint64_t kTicksPerSecond = 90000;
// A file larger than this is no export list.
constexpr uint64_t kMaxFileBytes = 256ull << 20;

// The highest number of running exports since updateProgress last found none. It serves as the
// divisor, so exports that ended still count as complete.
uint32_t gActiveHighWater = 0;

bool isTerminal(uint32_t state) { return state == ERS_Finished || state == ERS_Cancelled || state == ERS_Failed; }

// Copies at most kTextUnits - 1 units and always ends the text; null gives an empty one.
void copyText(char16_t* out, const char16_t* text) {
  uint32_t n = 0;
  if (text) {
    for (; n + 1 < ExportRecord::kTextUnits && text[n]; ++n) out[n] = text[n];
    // A cut between the halves of a surrogate pair drops the first half too.
    if (n > 0 && text[n] && out[n - 1] >= 0xD800 && out[n - 1] <= 0xDBFF) --n;
  }
  out[n] = 0;
}

void copyPaths(const video::ExportJobInfo& job, std::vector<ExportPath>* out) {
  out->resize(job.files.size());
  for (size_t i = 0; i < job.files.size(); ++i) {
    std::memcpy((*out)[i].text, job.files[i].text, sizeof(ExportPath::text));
    (*out)[i].text[sizeof(ExportPath::text) - 1] = 0;
  }
}

// An empty file succeeds with no bytes; a short read or a size over the limit fails.
bool readWholeFile(const char* path, std::vector<uint8_t>* out) {
  FILE* file = io::openFile(path, "rb");
  if (!file) return false;
  bool ok = io::seekFile(file, 0, SEEK_END) == 0;
  const int64_t size = ok ? io::tellFile(file) : -1;
  ok = ok && size >= 0 && static_cast<uint64_t>(size) <= kMaxFileBytes && io::seekFile(file, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = size == 0 || std::fread(out->data(), 1, out->size(), file) == out->size();
  }
  std::fclose(file);
  return ok;
}

}  // namespace

uint32_t SessionExportsDataProvider::activeHighWater() { return gActiveHighWater; }

SessionExportsDataProvider::SessionExportsDataProvider(video::DeviceManager*, video::DeviceExportManager* exportManager)
    : exportManager_(exportManager), datePattern_(sys::localizedDatePattern(kDateSkeleton)),
      writeFile_(&io::writeFileAtomically) {
  if (exportManager_) exportManager_->addListener(&SessionExportsDataProvider::onExportEvent, this);
}

SessionExportsDataProvider::~SessionExportsDataProvider() {
  if (dispatching_) {
    for (uint32_t i = 0; i < listenerCount_; ++i) listeners_[i].flags |= 1;
  } else {
    listenerCount_ = 0;
  }
  if (exportManager_) exportManager_->removeListener(nullptr, this);
  if (datePattern_) sys::releaseDatePattern(datePattern_);
}

// Null brings back the atomic writer, so writeFile_ can be called without a check.
void SessionExportsDataProvider::setFileWriter(FileWriter writer) {
  writeFile_ = writer ? writer : &io::writeFileAtomically;
}

// Site.

bool SessionExportsDataProvider::openSite(const lby::LobbyInfo& site, const LobbyUserData& userData) {
  char folder[io::MAX_PATH_CHARS + 1];
  // The empty path left here makes update and saveExports do nothing until a site opens.
  if (!userData.getSiteDataFolder(site.siteId, folder, sizeof(folder))) {
    records_.clear();
    fileRecords_.clear();
    filePath_[0] = 0;
    return false;
  }
  return openSite(folder);
}

// Drops the current records without saving them, so closeSite has to come first if they are to be
// kept.
bool SessionExportsDataProvider::openSite(const char* siteDataFolder) {
  records_.clear();
  fileRecords_.clear();
  contentChanged_ = false;
  written_ = false;
  filePath_[0] = 0;
  // A path that does not fit is refused, never cut to name another file.
  const int n = std::snprintf(filePath_, sizeof(filePath_), "%s/%s", siteDataFolder ? siteDataFolder : "", kFileName);
  if (!siteDataFolder || n < 0 || static_cast<size_t>(n) > io::MAX_PATH_CHARS) {
    filePath_[0] = 0;
    return false;
  }
  loadExports();
  return true;
}

// Saves whatever the write interval or the change flag says. The save comes before the jobs are
// stopped, so the file holds what had finished up to this point.
void SessionExportsDataProvider::closeSite() {
  saveExports();
  contentChanged_ = false;
  if (exportManager_) exportManager_->stopDeviceJobs();
}

// A start of 0 or a failed conversion leaves the subtitle as it was.
void SessionExportsDataProvider::formatSubtitle(ExportRecord* record) const {
  if (record->startTime == 0) return;
  char16_t text[ExportRecord::kTextUnits] = {};
  // Seconds become ticks of 1/90000 s: 10 gives 900000. The cast comes first so that the product
  // is formed in 64 bits.
  const uint64_t ticks = static_cast<uint64_t>(record->startTime) * kTicksPerSecond;
  if (sys::formatDateTime(ticks, datePattern_, false, text, ExportRecord::kTextUnits) > 0) copyText(record->subtitle, text);
}

void SessionExportsDataProvider::loadExports() {
  fileRecords_.clear();
  std::vector<uint8_t> bytes;
  if (filePath_[0] && readWholeFile(filePath_, &bytes)) {
    // A damaged file gives the records before the damage.
    ExportSiteDataFile::read(bytes.data(), bytes.size(), &fileRecords_);
  }
  // What the file holds counts as finished, and the subtitle is formatted anew with the current
  // date pattern. The records are appended, so records_ must be empty before, as openSite leaves
  // it.
  for (ExportRecord& record : fileRecords_) {
    record.finished = 1;
    formatSubtitle(&record);
    records_.push_back(record);
  }
}

// Running exports are left out, so they are not in the list when the site is next loaded.
bool SessionExportsDataProvider::saveExports() {
  if (!filePath_[0]) return false;
  fileRecords_.clear();
  for (const ExportRecord& record : records_) {
    if (record.finished == 1) fileRecords_.push_back(record);
  }
  io::DynamicBufferRWStream stream;
  if (!ExportSiteDataFile::write(fileRecords_, &stream)) return false;
  return writeFile_(filePath_, stream.data(), stream.size());
}

void SessionExportsDataProvider::update(uint64_t nowMs) {
  if (!contentChanged_ || !filePath_[0]) return;
  // The first change is written at once, later ones at least kWriteIntervalMs after the last
  // attempt. The time is noted before the write, so a failed one also waits, and its flag stays
  // set for another try.
  if (written_ && nowMs - lastWriteMs_ < kWriteIntervalMs) return;
  written_ = true;
  lastWriteMs_ = nowMs;
  if (saveExports()) contentChanged_ = false;
}

// Records.

uint32_t SessionExportsDataProvider::jobCount() const {
  return exportManager_ ? static_cast<uint32_t>(exportManager_->jobCount()) : 0;
}

// The finished mark has to be read before the erase; records that are not finished are not in the
// file, so dropping them needs no write. The index must be valid.
void SessionExportsDataProvider::eraseRecord(size_t index) {
  if (records_[index].finished == 1) noteContentChanged();
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
}

// An index of -1 clears the finished records and those that failed for lack of recordings; a valid
// index removes its record in whatever state. Other values remove nothing.
void SessionExportsDataProvider::removeRecord(int32_t index) {
  if (index == -1) {
    // Going backwards keeps the indices still to come valid after an erase. The size is checked
    // again because a listener called by send may have shortened the list.
    for (size_t i = records_.size(); i-- > 0;) {
      if (i >= records_.size()) continue;
      const ExportRecord& record = records_[i];
      if (record.finished != 1 && record.error != ERE_NoRecordings) continue;
      if (exportManager_) exportManager_->removeJob(record.handle);
      eraseRecord(i);
      send(ELE_Removed, i);
    }
  } else if (index >= 0 && static_cast<size_t>(index) < records_.size()) {
    if (exportManager_) exportManager_->removeJob(records_[static_cast<size_t>(index)].handle);
    eraseRecord(static_cast<size_t>(index));
    send(ELE_Removed, static_cast<uint64_t>(index));
  }
  updateProgress();
}

// The record is not changed here; its state follows with the manager's next job event.
bool SessionExportsDataProvider::pauseRecord(int32_t index) {
  return exportManager_ && exportManager_->pauseJob(recordAt(index).handle);
}

bool SessionExportsDataProvider::resumeRecord(int32_t index) {
  return exportManager_ && exportManager_->resumeJob(recordAt(index).handle);
}

// Returns true only when the manager cancelled the job; a job it could not cancel is removed from
// it instead. Listeners get ELE_Finished either way, and the record itself is not erased here.
bool SessionExportsDataProvider::cancelRecord(int32_t index) {
  bool result = false;
  if (index >= 0 && static_cast<size_t>(index) < records_.size()) {
    const uint32_t handle = records_[static_cast<size_t>(index)].handle;
    if (exportManager_) {
      result = exportManager_->cancelJob(handle);
      if (!result) exportManager_->removeJob(handle);
    }
    send(ELE_Finished, static_cast<uint64_t>(index));
  }
  updateProgress();
  return result;
}

// Manager events.

void SessionExportsDataProvider::onExportEvent(void* context, const void* event, const utils::CallbackList::Entry&) {
  static_cast<SessionExportsDataProvider*>(context)->onManagerEvent(*static_cast<const video::ExportEvent*>(event));
}

void SessionExportsDataProvider::onManagerEvent(const video::ExportEvent& event) {
  switch (event.kind) {
    case video::EEK_JobChanged: {
      // The event carries an array of key.recordCount jobs; entries without a device are skipped.
      const video::ExportJobInfo* jobs = event.value.job;
      if (!jobs) return;
      for (uint64_t i = 0; i < event.key.recordCount; ++i) {
        if (jobs[i].device) synchronise(jobs[i]);
      }
      return;
    }
    case video::EEK_JobGone: {
      const uint32_t handle = event.value.jobId;
      for (size_t i = 0; i < records_.size(); ++i) {
        ExportRecord& record = records_[i];
        // Handle 0 stands for no job and must not match records that have none.
        if (handle == 0 || record.handle != handle) continue;
        // A dropped job keeps the last end it reported; one dropped before it ended was cancelled.
        if (!isTerminal(record.state)) record.state = ERS_Cancelled;
        record.finished = 1;
        noteContentChanged();
        send(ELE_Finished, i);
        updateProgress();
        return;
      }
      return;
    }
    case video::EEK_AllStopped: {
      // Sent directly, without touching overallProgress_. dispatch notes the count 0, so the next
      // updateProgress that finds running exports reports them even if the progress value is the
      // same.
      ExportListEvent stopped{};
      stopped.type = ELE_Progress;
      stopped.count = 0;
      stopped.progress = 0.0f;
      dispatch(stopped);
      return;
    }
    default:
      return;
  }
}

// A job belongs to a record when both device and id agree. Id 0 matches nothing, so such a job is
// added as a new record each time.
void SessionExportsDataProvider::synchronise(const video::ExportJobInfo& job) {
  size_t index = records_.size();
  for (size_t i = 0; i < records_.size(); ++i) {
    if (job.id != 0 && records_[i].device == job.device && records_[i].handle == job.id) {
      index = i;
      break;
    }
  }
  if (index == records_.size()) {
    addRecord(job);
  } else {
    ExportRecord& record = records_[index];
    // The manager counts in percent, the record in fractions: 45 becomes 0.45.
    record.progress = static_cast<float>(job.progress) / 100.0f;
    record.state = job.state;
    record.error = job.error;
    if (job.start != record.startTime) {
      record.startTime = job.start;
      formatSubtitle(&record);
    }
    // A finished record is in the file, so its new values have to be written too.
    if (record.finished == 1) noteContentChanged();
    if (job.state == ERS_Finished) {
      copyPaths(job, &record.paths);
      record.finished = 1;
      noteContentChanged();
      send(ELE_Finished, index);
    } else if (job.state == ERS_Cancelled) {
      // A job reported as cancelled leaves the list, while one reported as gone stays in it as a
      // finished record.
      if (exportManager_) exportManager_->removeJob(job.id);
      eraseRecord(index);
      send(ELE_Removed, index);
      updateProgress();
    } else {
      // A failed job comes here as well: its finished mark stays as it was, and it is set when the
      // manager reports the job gone.
      send(ELE_Updated, index);
    }
  }
  updateProgress();
}

void SessionExportsDataProvider::addRecord(const video::ExportJobInfo& job) {
  ExportRecord record;
  record.handle = job.id;
  record.progress = static_cast<float>(job.progress) / 100.0f;
  record.state = job.state;
  record.error = job.error;
  // The low byte of the job id tells the kind: 0x0302 has 2 there and is local, any other low byte
  // means FTP.
  record.kind = (job.id & 0xFF) == kLocalHandleKind ? ETK_Local : ETK_Ftp;
  record.live = (job.flags & video::EJF_Live) ? 1 : 0;
  record.device = job.device;
  if (job.start != 0) {
    record.startTime = job.start;
    formatSubtitle(&record);
  }
  copyText(record.title, job.device ? job.device->getName() : nullptr);
  if (job.state == ERS_Pending || job.state == ERS_Active) {
    record.finished = 0;
  } else if (job.state == ERS_Finished) {
    record.finished = 1;
    copyPaths(job, &record.paths);
  }
  if (record.finished == 1) noteContentChanged();
  // New records go to the front, so the event names index 0 and the indices of all older records
  // grow by one.
  records_.insert(records_.begin(), std::move(record));
  send(ELE_Added, 0);
}

// Averages the running exports and tells the listeners when the value or the count changed.
void SessionExportsDataProvider::updateProgress() {
  uint32_t n = 0;
  float sum = 0.0f;
  for (const ExportRecord& record : records_) {
    // Only exports with a live job count; a record no job updated is complete.
    if (record.handle == 0 || record.progress == 1.0f) continue;
    if (record.state != ERS_Pending && record.state != ERS_Active && record.state != ERS_Suspended) continue;
    ++n;
    sum += record.progress;
  }
  float p = 0.0f;
  uint32_t count = 0;
  if (n == 0) {
    // With nothing running the mark falls back, so the next batch starts without the ended exports
    // of this one.
    gActiveHighWater = 0;
  } else if (gActiveHighWater < n) {
    gActiveHighWater = n;
    p = sum / static_cast<float>(n);
    count = n;
  } else if (gActiveHighWater > n) {
    // Exports that ended count as 1.0 each: with a mark of 3 and two running at 0.3 and 0.4 this
    // gives (0.7 + 1) / 3, about 0.57. The count sent is the mark, 3, not 2.
    p = (sum + static_cast<float>(gActiveHighWater - n)) / static_cast<float>(gActiveHighWater);
    count = gActiveHighWater;
  } else {
    p = sum / static_cast<float>(n);
    count = n;
  }
  // Record events carry the manager's job count, which keeps jobs that ended: the progress event
  // follows them also when only the number of running exports changed, so that the last count
  // the listeners hear is the running one (an export that ended without moving the progress
  // left the panel pulsing).
  if (std::isnan(p) || std::isnan(overallProgress_) || p != overallProgress_ || count != lastCount_) {
    overallProgress_ = p;
    ExportListEvent event{};
    event.type = ELE_Progress;
    event.count = count;
    event.progress = p;
    dispatch(event);
  }
}

// Listeners.

bool SessionExportsDataProvider::addListener(Listener listener, void* context) {
  // A context has one entry: adding it again replaces its listener and lifts a pending removal.
  // Entries marked as removed still take up room until they are compacted.
  for (uint32_t i = 0; i < listenerCount_; ++i) {
    if (listeners_[i].context == context) {
      listeners_[i].listener = listener;
      listeners_[i].flags &= ~1u;
      return true;
    }
  }
  if (listenerCount_ >= kMaxListeners) return false;
  listeners_[listenerCount_++] = {context, listener, 0};
  return true;
}

// A null listener removes the context's entry whatever its listener is.
void SessionExportsDataProvider::removeListener(Listener listener, void* context) {
  for (uint32_t i = 0; i < listenerCount_; ++i) {
    ListenerEntry& entry = listeners_[i];
    if (entry.context == context && (!listener || entry.listener == listener)) entry.flags |= 1;
  }
  // Moving entries while dispatch walks the array could make it skip one, so the marked entries
  // stay in place until the outermost dispatch ends.
  if (dispatching_) {
    compactPending_ = true;
  } else {
    compactListeners();
  }
}

void SessionExportsDataProvider::compactListeners() {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < listenerCount_; ++i) {
    if (!(listeners_[i].flags & 1)) listeners_[kept++] = listeners_[i];
  }
  listenerCount_ = kept;
  compactPending_ = false;
}

// The count is the manager's number of jobs, not the length of the list. For ELE_Removed the index
// is the place the record had before it was erased.
void SessionExportsDataProvider::send(uint32_t type, uint64_t index) {
  ExportListEvent event{};
  event.type = type;
  event.count = jobCount();
  event.index = index;
  dispatch(event);
}

void SessionExportsDataProvider::dispatch(const ExportListEvent& event) {
  lastCount_ = event.count;
  // A listener may cause further events, so dispatch can run inside itself; the outermost call
  // alone clears the flag and compacts.
  const bool outer = !dispatching_;
  dispatching_ = true;
  // Entries added during the dispatch are not called by it.
  const uint32_t count = listenerCount_;
  for (uint32_t i = 0; i < count && i < listenerCount_; ++i) {
    // Copied because the listener may change its own entry during the call. The flag is read just
    // before, so a listener removed earlier in this dispatch is not called.
    const ListenerEntry entry = listeners_[i];
    if (!(entry.flags & 1) && entry.listener) entry.listener(entry.context, event);
  }
  if (!outer) return;
  dispatching_ = false;
  if (compactPending_) compactListeners();
}

}  // namespace app
