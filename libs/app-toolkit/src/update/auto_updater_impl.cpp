/*
 * Takes an update from the store query to the installer. checkNow asks for an offer, and its reply
 * and release notes fill updateInfo_; startUpdate then downloads the package into a temporary file
 * and hashes it on the way. The checksum and a separately fetched Ed25519 signature must both
 * match before the file gets its final name and can be passed to xdg-open. Network callbacks find
 * their object through context1 and post their outcome to the main task queue, where onUpdateEvent
 * drives the dialogs. updateInfo_ is shared between these two sides and guarded by mutex_.
 */
#include "update/auto_updater_impl.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/platform/app_services.h"
#include "app/settings/app_settings.h"
#include "foundation/io/io_manager.h"
#include "foundation/net/rest_client.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/print.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "ui/commondialogs.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "app/update/auto_updater_dialog.h"
#include "update/update_reply.h"

extern char** environ;

namespace app {

namespace {

constexpr uint32_t TEXT_INSTALL_NOW = 446;
constexpr uint32_t TEXT_NO_RELEASE_NOTES = 447;
constexpr uint32_t TEXT_RETRY = 448;
constexpr uint32_t TEXT_UP_TO_DATE_MESSAGE = 450;
constexpr uint32_t TEXT_UP_TO_DATE = 451;
constexpr uint32_t TEXT_DOWNLOAD_FAILED = 452;
constexpr uint32_t TEXT_CONNECTION_FAILED = 453;
constexpr uint32_t TEXT_UPDATE_ERROR = 454;
constexpr uint32_t TEXT_INSTALL_QUESTION = 455;
constexpr uint32_t TEXT_UPDATE = 456;

constexpr char PLATFORM[] = "linux_x64";
constexpr char FORCED_VERSION[] = "0.0.0.0";
constexpr char DOWNLOAD_FOLDER[] = "updates";
constexpr char PACKAGE_NAME[] = "latest_update";
constexpr size_t MAX_LANGUAGE = 4;
constexpr size_t MAX_EXTENSION = 8;
// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr uint64_t TIMER_PERIOD_MS = 86400000;

int64_t systemClock() { return static_cast<int64_t>(std::time(nullptr)); }
// Shared by every updater in the process; setClock replaces it, and passing null brings the system
// clock back.
AutoUpdaterImpl::Clock g_clock = &systemClock;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// The network layer carries contexts as 64-bit integers, so the object's address makes the trip
// through contextOf and back through here.
AutoUpdaterImpl* owner(uint64_t context) { return reinterpret_cast<AutoUpdaterImpl*>(static_cast<uintptr_t>(context)); }
uint64_t contextOf(AutoUpdaterImpl* self) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self)); }

// The package's extension when it is a short run of letters and digits; empty otherwise.
std::string extensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so "v1.2/package" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  const std::string extension = path.substr(dot + 1);
  // Only the part after the last dot counts: "a.tar.gz" gives "gz", and "AppImage" with its 8
  // characters just fits.
  if (extension.empty() || extension.size() > MAX_EXTENSION) return {};
  // The result becomes part of a file name in the download folder, so a character such as a
  // separator or a space rejects the whole extension.
  for (char c : extension) {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric) return {};
  }
  return extension;
}

}  // namespace

void AutoUpdaterImpl::setClock(Clock clock) { g_clock = clock ? clock : &systemClock; }

AutoUpdater* AutoUpdater::create(utils::IHeap* heap, const AutoUpdaterDesc& desc, AppServices* services,
                                 UIWindow*) {
  // The daily timer runs on the timed task queue, so the window is not needed here.
  return utils::heapNew<AutoUpdaterImpl>(heap, heap, desc, services);
}

void AutoUpdater::destroy(AutoUpdater* updater) {
  if (!updater) return;
  // The cast relies on create building nothing but AutoUpdaterImpl, and the object itself
  // remembers the heap it has to be returned to.
  auto* impl = static_cast<AutoUpdaterImpl*>(updater);
  utils::heapDelete(impl->getHeap(), impl);
}

AutoUpdaterImpl::AutoUpdaterImpl(utils::IHeap* heap, const AutoUpdaterDesc& desc, AppServices* services)
    : heap_(heap), services_(services), settings_(desc.settings), desc_(desc) {
  sys::ProfileZone zone("app::AutoUpdaterImpl::AutoUpdaterImpl");
  // The description may have been filled without its setters, so each text is terminated in this
  // copy before anything reads it as a string.
  desc_.version[AutoUpdaterDesc::TEXT_CAPACITY - 1] = 0;
  desc_.ulvo_download_store.product_key.chars[AutoUpdaterDesc::TEXT_CAPACITY - 1] = 0;
  desc_.installerPath[AutoUpdaterDesc::TEXT_CAPACITY - 1] = 0;
  desc_.storeURL[sizeof(desc_.storeURL) - 1] = 0;
  restClient_ = utils::heapNew<RESTClient>(heap_, heap_, desc_.storeURL, nullptr);
  downloadConnection_ = net::createHTTPConnection(heap_, desc_.storeURL, nullptr, nullptr);
  storeHost_ = storeHostOf(desc_.storeURL);
  char folder[256];
  // Without an IO manager or a usable path the folder stays empty, and prepareDownloadFolder then
  // refuses every download.
  if (services_->ioManager &&
      services_->ioManager->buildPath(io::FID_ApplicationData, DOWNLOAD_FOLDER, folder, sizeof(folder))) {
    downloadFolder_ = folder;
  }
  FATAL_ASSERT(settings_);
  FATAL_ASSERT_MSG(!desc_.ulvo_download_store.product_key.empty(), "No Ulvo Download Store Product Key!");
  // A key that did not load leaves zeros, and a small-order key lets forged signatures verify.
  keyUsable_ = desc_.signingKeyLoaded && !isSmallOrderEd25519Key(desc_.signingKey);
  // The run loop is optional; without one the daily timer gets no ticks.
  if (desc_.runLoop) desc_.runLoop->addItem(&timer_);
}

AutoUpdaterImpl::~AutoUpdaterImpl() {
  // What could start new work stops first. The timer goes before the connections, and the download
  // connection goes before the file is closed, because its handlers write to that file.
  if (desc_.runLoop) desc_.runLoop->removeItem(&timer_);
  net::destroyHTTPConnection(downloadConnection_);
  restClient_->cancelAllRequests();
  closeDownloadFile();
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  // Queued tasks hold a bare pointer to this object. They are cancelled after the network side,
  // whose callbacks are what posts them.
  if (services_->mainTaskQueue) sys::cancelTasks(services_->mainTaskQueue, this, nullptr);
  dialog_.reset();
  utils::heapDelete(heap_, restClient_);
  listener_ = Listener();
}

uint32_t AutoUpdaterImpl::DailyTimer::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  elapsedMs_ += elapsedMs;
  if (elapsedMs_ < TIMER_PERIOD_MS) return 0;
  // The remainder is kept so that the period does not drift: 86400500 elapsed leaves 500 towards
  // the next day. A tick that spans several days still gives a single check.
  elapsedMs_ %= TIMER_PERIOD_MS;
  owner_->onCheckUpdateTimer();
  return 0;
}

void AutoUpdaterImpl::onCheckUpdateTimer() {
  sys::ProfileZone zone("app::AutoUpdaterImpl::onCheckUpdateTimer");
  if (!settings_->autoUpdate) return;
  const int64_t now = g_clock();
  // Both times are signed 64-bit values here, so a clock that was set back gives a negative
  // difference and no check, not a huge unsigned one.
  if (now - static_cast<int64_t>(settings_->lastAutoCheck) < CHECK_INTERVAL_SECONDS) return;
  // Stamped before the request goes out, so a check that fails also waits a full interval before
  // the next automatic try.
  settings_->lastAutoCheck = static_cast<uint32_t>(now);
  checkNow(UCM_Automatic);
}

std::string AutoUpdaterImpl::buildQueryPath() const {
  char language[MAX_LANGUAGE + 1] = "en";
  const char* tag = sys::currentLanguageTag();
  if (tag && tag[0]) {
    size_t n = 0;
    // Only the part before the first hyphen is sent, at most 4 characters: "pt-BR" becomes "pt".
    // An empty or missing tag keeps "en".
    while (tag[n] && tag[n] != '-' && n < MAX_LANGUAGE) {
      language[n] = tag[n];
      ++n;
    }
    language[n] = 0;
  }
  const char* key = desc_.ulvo_download_store.product_key.c_str();
  char path[QUERY_PATH_CAPACITY];
  std::snprintf(path, sizeof(path), "index.php?type=%s&format=json&v[%s]=%s&os=%s&lang=%s", key, key,
                forced_ ? FORCED_VERSION : desc_.version, PLATFORM, language);
  return path;
}

bool AutoUpdaterImpl::checkNow(uint32_t mode) {
  sys::ProfileZone zone("app::AutoUpdaterImpl::checkNow");
  // Without a usable key no package could pass verifyAndKeep, so nothing is asked for. The reason
  // is printed once and not at each daily check.
  if (!keyUsable_) {
    if (!keyReported_) sys::printf("Update check skipped: no usable update signing key was loaded\n");
    keyReported_ = true;
    return false;
  }
  // A forced check behaves as a manual one, including its alerts; it differs only in the version
  // sent. forced_ is set just while the path is built, so the next check reports the real version
  // again.
  if (mode == UCM_Forced) {
    mode = UCM_Manual;
    forced_ = true;
  }
  // Set before the request because onUpdateEvent reads it to decide whether an outcome is shown.
  checkMode_ = mode;
  const std::string path = buildQueryPath();
  forced_ = false;
  RESTRequestDesc request{};
  request.callback = &onQueryUpdateResponse;
  request.context1 = contextOf(this);
  request.flags = net::HRF_VerifyCertificate;
  const bool started = restClient_->request(path.c_str(), &request, nullptr, REQUEST_TIMEOUT_MS, net::HV_Get);
  // Called directly instead of posted, so the listener hears of the start before checkNow returns.
  if (started) onUpdateEvent(UE_CheckStarted);
  return started;
}

bool AutoUpdaterImpl::isCheckPending() { return restClient_->hasPendingRequests(); }

void AutoUpdaterImpl::onQueryUpdateResponse(net::HTTPResult result, RESTResult* rest) {
  sys::ProfileZone zone("app::AutoUpdaterImpl::onQueryUpdateResponse");
  AutoUpdaterImpl* self = owner(rest->context1);
  if (result != net::HR_Success) {
    self->notifyEvent(UE_CheckFailed);
    return;
  }
  UpdateOffer offer;
  // A reply without an acceptable offer counts as up to date; only a failed request is reported as
  // a failed check.
  if (!parseQueryReply(rest->root, self->storeHost_, &offer)) {
    self->notifyEvent(UE_UpToDate);
    return;
  }
  {
    // The lock covers just the copy. The old notes are cleared along with it, so they cannot
    // appear beside the new version.
    sys::ScopedLock lock(self->mutex_);
    self->updateInfo_.version = offer.version;
    self->updateInfo_.downloadPath = offer.downloadPath;
    std::memcpy(self->updateInfo_.checksum, offer.checksum, sizeof(offer.checksum));
    self->updateInfo_.description.clear();
    self->updateInfo_.highlights.clear();
  }
  RESTRequestDesc request{};
  request.callback = &onQueryUpdateReleaseNotesResponse;
  request.context1 = rest->context1;
  request.flags = net::HRF_VerifyCertificate;
  // Release notes are optional. When the request starts, its callback announces the update;
  // otherwise the stock text is filled in and the update is announced here, so each offer is
  // announced once.
  const bool started = !offer.releaseNotesPath.empty() &&
                       self->restClient_->request(offer.releaseNotesPath.c_str(), &request, nullptr,
                                                  REQUEST_TIMEOUT_MS, net::HV_Get);
  if (started) return;
  {
    sys::ScopedLock lock(self->mutex_);
    self->updateInfo_.description = text(TEXT_NO_RELEASE_NOTES);
  }
  self->notifyEvent(UE_UpdateAvailable);
}

void AutoUpdaterImpl::onQueryUpdateReleaseNotesResponse(net::HTTPResult result, RESTResult* rest) {
  sys::ProfileZone zone("app::AutoUpdaterImpl::onQueryUpdateReleaseNotesResponse");
  AutoUpdaterImpl* self = owner(rest->context1);
  ReleaseNotes notes;
  // Notes that cannot be fetched or parsed do not hold back the update. The stock description
  // takes their place, and the highlights were already cleared when the offer arrived.
  const bool read = result == net::HR_Success && parseReleaseNotes(rest->root, &notes);
  {
    sys::ScopedLock lock(self->mutex_);
    if (read) {
      self->updateInfo_.description = std::move(notes.description);
      self->updateInfo_.highlights = std::move(notes.highlights);
    } else {
      self->updateInfo_.description = text(TEXT_NO_RELEASE_NOTES);
    }
  }
  self->notifyEvent(UE_UpdateAvailable);
}

void AutoUpdaterImpl::notifyEvent(uint32_t event) {
  sys::ProfileZone zone("app::AutoUpdaterImpl::notifyEvent");
  // Tasks are posted with this object as their context, which is also what the destructor cancels
  // them by.
  sys::postTask(services_->mainTaskQueue, &onEventTask, this, &event, sizeof(event));
}

void AutoUpdaterImpl::onEventTask(void* context, void* payload, uint64_t) {
  uint32_t event;
  // Copied out by bytes, so the payload needs no particular alignment.
  std::memcpy(&event, payload, sizeof(event));
  static_cast<AutoUpdaterImpl*>(context)->onUpdateEvent(event);
}

void AutoUpdaterImpl::onUpdateEvent(uint32_t event) {
  sys::ProfileZone zone("app::AutoUpdaterImpl::onUpdateEvent");
  if (listener_) {
    // The listener gets a reference to the shared record and runs with mutex_ held, so a network
    // callback that wants to fill it waits until the listener returns.
    sys::ScopedLock lock(mutex_);
    listener_(event, updateInfo_);
  }
  // An automatic check stays silent when there is nothing new or the store cannot be reached;
  // those alerts answer only a check the user asked for.
  const bool manual = checkMode_ == UCM_Manual;
  switch (event) {
    case UE_UpdateAvailable:
      // One closed from outside (the screen cleared for a logon) is no longer open.
      if (dialog_ && dialog_->getCurrentState() != UIViewController::AS_DidDisappear) break;
      // A new dialog is made for the offer and is given the address of the setting, so its toggle
      // changes the same flag that onCheckUpdateTimer reads.
      dialog_ = std::make_shared<AutoUpdaterDialog>(this, &settings_->autoUpdate);
      {
        sys::ScopedLock lock(mutex_);
        dialog_->setUpdateInfo(updateInfo_);
      }
      dialog_->setAutomatic(checkMode_ == UCM_Automatic);
      dialog_->show(nullptr);
      break;
    case UE_UpToDate:
      if (manual) showAlert(TEXT_UP_TO_DATE, TEXT_UP_TO_DATE_MESSAGE, DDB_OK, 1, 0, nullptr);
      break;
    case UE_CheckFailed:
      if (manual) {
        showAlert(TEXT_UPDATE_ERROR, TEXT_CONNECTION_FAILED, DDB_OK | DDB_Cancel, 2, TEXT_RETRY,
                  [](AutoUpdaterImpl* self) {
                    // A retry goes straight to the download if an earlier offer left a path, and
                    // otherwise repeats the query. The answer is taken under the lock but used
                    // after it, because startUpdate locks mutex_ itself.
                    bool known;
                    {
                      sys::ScopedLock lock(self->mutex_);
                      known = !self->updateInfo_.downloadPath.empty();
                    }
                    if (known) {
                      self->startUpdate();
                    } else {
                      self->checkNow(UCM_Manual);
                    }
                  });
      }
      break;
    case UE_DownloadComplete:
      // Download results are shown in either check mode, unlike the results of a check.
      showAlert(TEXT_UPDATE, TEXT_INSTALL_QUESTION, DDB_OK | DDB_Cancel, 1, TEXT_INSTALL_NOW,
                [](AutoUpdaterImpl* self) { self->runInstaller(); });
      break;
    case UE_DownloadFailed:
      showAlert(TEXT_UPDATE_ERROR, TEXT_DOWNLOAD_FAILED, DDB_OK | DDB_Cancel, 2, TEXT_RETRY,
                [](AutoUpdaterImpl* self) {
                  // The dialog disabled its confirm button when the download began. If the retry
                  // cannot start, no further event would bring the button back.
                  if (!self->startUpdate() && self->dialog_) self->dialog_->setOKButtonEnabled(true);
                });
      break;
    default:
      break;
  }
}

// The confirm actions capture nothing, so they convert to a plain function pointer and receive the
// updater as their argument. An okTitle of 0 keeps the button's own title, and a null confirm
// installs no callback.
void AutoUpdaterImpl::showAlert(uint32_t title, uint32_t message, uint32_t buttons, uint32_t kind, uint32_t okTitle,
                                void (*confirm)(AutoUpdaterImpl*)) {
  auto alert = std::make_shared<UIAlertDialog>(text(title), text(message), buttons, kind, nullptr);
  if (okTitle) alert->setButtonTitle(DDB_OK, text(okTitle));
  if (confirm) {
    alert->setConfirmCallback([this, confirm](UIDialog* dialog, AnyData*) {
      confirm(this);
      dialog->dismiss({});
    });
  }
  alert->show(nullptr);
}

bool AutoUpdaterImpl::prepareDownloadFolder() {
  if (downloadFolder_.empty()) return false;
  // An existing entry is accepted at this point; the checks below decide whether it can be used.
  if (::mkdir(downloadFolder_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  // lstat does not follow links, so a symbolic link in the folder's place is refused as not being
  // a directory, and so is a folder that belongs to another user.
  if (::lstat(downloadFolder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return false;
  }
  // A folder that already existed with a wider mode, such as 0755, is narrowed to 0700 before
  // anything is written to it.
  return (info.st_mode & 0777) == 0700 || ::chmod(downloadFolder_.c_str(), 0700) == 0;
}

void AutoUpdaterImpl::closeDownloadFile() {
  // Clearing the pointer makes repeated calls harmless and also serves as a signal:
  // onDownloadComplete takes a null file as a failed write.
  if (!installerFile_) return;
  std::fclose(installerFile_);
  installerFile_ = nullptr;
}

bool AutoUpdaterImpl::startUpdate() {
  sys::ProfileZone zone("app::AutoUpdaterImpl::startUpdate");
  // A restart first stops the running request, whose handlers write to the file, and then drops
  // that file and its name.
  downloadConnection_->cancelPendingRequests();
  closeDownloadFile();
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
  // Forgetting the previous package keeps runInstaller from opening it while a new download is
  // under way.
  packagePath_.clear();
  if (!prepareDownloadFolder()) return false;
  std::string pattern = downloadFolder_ + "/download.XXXXXX";
  // mkstemp creates a new file and writes its real name over the X characters in pattern, which is
  // why the path is stored only afterwards.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  // On success the stream owns the descriptor and fclose closes both; on failure the descriptor is
  // still ours to close.
  installerFile_ = ::fdopen(fd, "wb");
  if (!installerFile_) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return false;
  }
  temporaryPath_ = pattern;
  expectedBytes_ = 0;
  receivedBytes_ = 0;
  // The digest and both counters must start afresh before the first chunk arrives, or bytes of an
  // abandoned download would count towards this one.
  digest_.reset();
  std::string path;
  {
    sys::ScopedLock lock(mutex_);
    path = updateInfo_.downloadPath;
  }
  net::HTTPRequestDesc request{};
  request.verb = net::HV_Get;
  request.completion = &onDownloadComplete;
  request.context1 = contextOf(this);
  request.timeout = REQUEST_TIMEOUT_MS;
  // The package arrives in chunks through the two handlers below, so it is never held whole in
  // memory.
  request.flags = net::HRF_ChunkedReceive | net::HRF_VerifyCertificate;
  request.bufferGetHandler = &onDownloadBuffer;
  request.bufferCommitHandler = &onDownloadData;
  // The path is empty as long as no offer has been stored. Either failure removes the temporary
  // file made above.
  if (path.empty() || !downloadConnection_->createRequest(path.c_str(), &request)) {
    closeDownloadFile();
    ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    return false;
  }
  return true;
}

bool AutoUpdaterImpl::cancelUpdate() {
  downloadConnection_->cancelPendingRequests();
  closeDownloadFile();
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
  dialog_.reset();
  return true;
}

void* AutoUpdaterImpl::onDownloadBuffer(uint64_t context1, uint64_t, uint32_t bytes, uint32_t contentLength) {
  AutoUpdaterImpl* self = owner(context1);
  // An unknown length is stored as 0, which onDownloadData takes to mean that no fraction can be
  // worked out.
  self->expectedBytes_ = contentLength == net::HTTP_UNKNOWN_CONTENT_LENGTH ? 0 : contentLength;
  // One buffer is reused for each chunk, so a chunk has to be committed before the next buffer is
  // requested.
  self->chunk_.resize(bytes);
  return self->chunk_.data();
}

void AutoUpdaterImpl::onDownloadData(uint64_t context1, uint64_t, void* buffer, uint32_t bytes) {
  AutoUpdaterImpl* self = owner(context1);
  self->receivedBytes_ += bytes;
  // After a short write the file is closed, and later chunks are still counted and hashed but no
  // longer written.
  if (self->installerFile_ && std::fwrite(buffer, 1, bytes, self->installerFile_) != bytes) {
    self->closeDownloadFile();  // the completion then fails the download
  }
  self->digest_.update(buffer, bytes);
  if (!self->expectedBytes_) return;
  // The division drops to whole percents: 1500 of 4000 bytes gives 37 and so 0.37.
  const float fraction = static_cast<float>(self->receivedBytes_ * 100 / self->expectedBytes_) / 100.0f;
  sys::postTask(self->services_->mainTaskQueue, &onProgressTask, self, &fraction, sizeof(fraction));
}

void AutoUpdaterImpl::onProgressTask(void* context, void* payload, uint64_t) {
  float fraction;
  std::memcpy(&fraction, payload, sizeof(fraction));
  static_cast<AutoUpdaterImpl*>(context)->onDownloadProgress(fraction);
}

void AutoUpdaterImpl::onDownloadProgress(float fraction) {
  // The dialog may have been released between the posting of this task and its run.
  if (dialog_) dialog_->showProgress(fraction);
}

// Runs from network callbacks, so it posts the failure instead of showing an alert itself. The
// temporary file is removed first, and a retry begins with a new one.
void AutoUpdaterImpl::failDownload() {
  closeDownloadFile();
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
  notifyEvent(UE_DownloadFailed);
}

void AutoUpdaterImpl::onDownloadComplete(net::HTTPRequest*, net::HTTPResult result, net::HTTPResponseInfo* info) {
  AutoUpdaterImpl* self = owner(info->context1);
  const bool written = self->installerFile_ != nullptr;
  bool closed = false;
  if (written) {
    // The result of fclose matters because buffered bytes are written out here, and a full disk
    // may show only at this point.
    closed = std::fclose(self->installerFile_) == 0;
    self->installerFile_ = nullptr;
  }
  uint8_t digest[32];
  uint8_t expected[32];
  std::string path;
  {
    sys::ScopedLock lock(self->mutex_);
    std::memcpy(expected, self->updateInfo_.checksum, sizeof(expected));
    // The signature lies beside the package: "files/app.deb" is signed by "files/app.deb.sig".
    path = self->updateInfo_.downloadPath + ".sig";
  }
  // The order matters: digest holds a value only once finish has succeeded, so the comparison
  // comes last.
  if (result != net::HR_Success || !closed || !self->digest_.finish(digest) ||
      std::memcmp(digest, expected, sizeof(digest)) != 0) {
    self->failDownload();
    return;
  }
  net::HTTPRequestDesc request{};
  request.verb = net::HV_Get;
  request.completion = &onSignatureResponse;
  request.context1 = info->context1;
  request.timeout = REQUEST_TIMEOUT_MS;
  request.flags = net::HRF_VerifyCertificate;
  // A signature has a fixed size, so a longer body need not be accepted.
  request.maxBodySize = SIGNATURE_SIZE;
  if (!self->downloadConnection_->createRequest(path.c_str(), &request)) self->failDownload();
}

void AutoUpdaterImpl::onSignatureResponse(net::HTTPRequest*, net::HTTPResult result, net::HTTPResponseInfo* info) {
  AutoUpdaterImpl* self = owner(info->context1);
  if (result != net::HR_Success || !self->verifyAndKeep(info->body, info->bodySize)) {
    self->failDownload();
    return;
  }
  self->notifyEvent(UE_DownloadComplete);
}

bool AutoUpdaterImpl::verifyAndKeep(const uint8_t* signature, uint64_t size) {
  // The size must match exactly because verifyEd25519 is given no length for the signature.
  if (!keyUsable_ || !signature || size != SIGNATURE_SIZE || !services_->ioManager) return false;
  // The signature is checked against the file read back from disk, not against the chunks that
  // were hashed as they arrived.
  io::MappedFileRecord mapped = services_->ioManager->mapFile(temporaryPath_.c_str(), io::OM_Read, 0, 0);
  // An empty package maps to nothing; it is verified as zero bytes.
  static const uint8_t NOTHING = 0;
  const uint8_t* bytes = mapped.data ? static_cast<const uint8_t*>(mapped.data) : &NOTHING;
  const bool valid = verifyEd25519(bytes, mapped.data ? mapped.size : 0, signature, desc_.signingKey);
  // Unmapped before the result is looked at, so neither outcome leaves the mapping behind.
  services_->ioManager->unmapFile(&mapped);
  if (!valid) return false;
  std::string path;
  {
    sys::ScopedLock lock(mutex_);
    path = updateInfo_.downloadPath;
  }
  const std::string extension = extensionOf(path);
  std::string target = downloadFolder_ + "/" + PACKAGE_NAME;
  // An extension of "deb" gives "latest_update.deb"; without one the bare name is used.
  if (!extension.empty()) target += "." + extension;
  // The final name appears only after the signature has matched. Both names are in the same
  // folder, so the rename replaces an earlier package in one step.
  if (::rename(temporaryPath_.c_str(), target.c_str()) != 0) return false;
  // The file now belongs to packagePath_, which the cleanup in cancelUpdate and the destructor
  // does not delete.
  temporaryPath_.clear();
  packagePath_ = target;
  return true;
}

void AutoUpdaterImpl::runInstaller() {
  char program[] = "xdg-open";
  std::string package = packagePath_;
  // The arguments go to the program directly with no shell between, so the path needs no quoting.
  // Both strings are local copies because argv takes writable pointers.
  char* argv[] = {program, package.data(), nullptr};
  pid_t pid;
  int status = 0;
  bool opened = !package.empty() && ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0;
  if (opened) {
    // Blocks until xdg-open exits. A wait that is interrupted by a signal is repeated; another
    // error counts as a failure to open.
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        opened = false;
        break;
      }
    }
    // A successful spawn is not enough: xdg-open must also have ended normally with status 0.
    opened = opened && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!opened) {
    sys::printf("Error: the update package %s could not be handed to xdg-open\n", package.c_str());
    return;
  }
  // Reached only when the package was opened; after a failure the flag keeps its value and the
  // package stays in place.
  services_->running = 0;
}

}  // namespace app
