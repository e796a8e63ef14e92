#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/update/auto_updater.h"
#include "foundation/net/http_connection.h"
#include "foundation/platform/mutex.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "update/sha256_stream.h"

class RESTClient;
struct RESTResult;

namespace app {

class AutoUpdaterDialog;

// The updater over the foundation's REST client and HTTP connection. Queries, release notes and
// the download complete on HTTP threads, which touch the update info under mutex_ and reach the
// main thread only through the main task queue; everything else runs on the main thread.
// Without a loaded signing key it offers nothing.
class AutoUpdaterImpl : public AutoUpdater {
 public:
  static constexpr uint32_t CHECK_INTERVAL_SECONDS = 86400;
  static constexpr uint32_t REQUEST_TIMEOUT_MS = 10000;
  static constexpr uint32_t QUERY_PATH_CAPACITY = 256;
  static constexpr uint32_t SIGNATURE_SIZE = 64;

  // Seconds since 1970; time() unless a test sets another clock.
  using Clock = int64_t (*)();
  static void setClock(Clock clock);

  AutoUpdaterImpl(utils::IHeap* heap, const AutoUpdaterDesc& desc, AppServices* services);
  ~AutoUpdaterImpl() override;

  bool checkNow(uint32_t mode) override;
  bool isCheckPending() override;
  bool startUpdate() override;
  bool cancelUpdate() override;
  void onCheckUpdateTimer() override;

  // Posts the event to the main task queue, where onUpdateEvent handles it.
  void notifyEvent(uint32_t event);
  void onUpdateEvent(uint32_t event);
  void onDownloadProgress(float fraction);
  // Hands the verified package to the desktop and ends the program; stays running when the
  // desktop's opener cannot be started.
  void runInstaller();

  // The query path of the mode's next check (the forced flag is not consumed).
  std::string buildQueryPath() const;
  utils::IHeap* getHeap() const { return heap_; }
  const std::shared_ptr<AutoUpdaterDialog>& getDialog() const { return dialog_; }
  uint32_t getCheckMode() const { return checkMode_; }
  // The verified package after UE_DownloadComplete; empty before.
  const std::string& getPackagePath() const { return packagePath_; }
  const std::string& getDownloadFolder() const { return downloadFolder_; }

 private:
  static void onQueryUpdateResponse(net::HTTPResult result, RESTResult* rest);
  static void onQueryUpdateReleaseNotesResponse(net::HTTPResult result, RESTResult* rest);
  static void* onDownloadBuffer(uint64_t context1, uint64_t context2, uint32_t bytes, uint32_t contentLength);
  static void onDownloadData(uint64_t context1, uint64_t context2, void* buffer, uint32_t bytes);
  static void onDownloadComplete(net::HTTPRequest* request, net::HTTPResult result, net::HTTPResponseInfo* info);
  static void onSignatureResponse(net::HTTPRequest* request, net::HTTPResult result, net::HTTPResponseInfo* info);
  static void onEventTask(void* context, void* payload, uint64_t size);
  static void onProgressTask(void* context, void* payload, uint64_t size);

  // The 24-hour timer, counted in the frames' elapsed time of the window's run loop.
  class DailyTimer : public IUIRunLoopItem {
   public:
    explicit DailyTimer(AutoUpdaterImpl* owner) : owner_(owner) {}
    uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

   private:
    AutoUpdaterImpl* owner_;
    uint64_t elapsedMs_ = 0;
  };

  void showAlert(uint32_t title, uint32_t message, uint32_t buttons, uint32_t kind, uint32_t okTitle,
                 void (*confirm)(AutoUpdaterImpl*));
  bool prepareDownloadFolder();
  void closeDownloadFile();
  // Deletes the partial download and reports the failure (download thread).
  void failDownload();
  // Verifies the downloaded file against the signature and moves it into place (download thread).
  bool verifyAndKeep(const uint8_t* signature, uint64_t size);

  utils::IHeap* heap_;                              // set once in the constructor
  net::HTTPConnection* downloadConnection_;         // set once in the constructor
  RESTClient* restClient_;                          // set once in the constructor
  sys::Mutex mutex_{"AutoUpdater Mutex"};
  UpdateInfo updateInfo_;                           // guarded by mutex_
  uint64_t expectedBytes_ = 0;                      // download thread only
  uint64_t receivedBytes_ = 0;                      // download thread only
  AppServices* services_;                           // set once in the constructor
  std::shared_ptr<AutoUpdaterDialog> dialog_;       // main thread only
  std::string downloadFolder_;                      // set once in the constructor
  std::string temporaryPath_;                       // download thread, or main before a download
  std::string packagePath_;                         // download thread, read on main after the event
  FILE* installerFile_ = nullptr;                   // download thread, or main before a download
  Sha256Stream digest_;                             // download thread only
  std::vector<uint8_t> chunk_;                      // download thread only
  uint32_t checkMode_ = UCM_Manual;                 // main thread only
  AppSettings* settings_;                           // set once in the constructor
  AutoUpdaterDesc desc_;                            // set once in the constructor
  std::string storeHost_;                           // set once in the constructor
  bool forced_ = false;                             // main thread only
  bool keyUsable_ = false;                          // set once in the constructor
  bool keyReported_ = false;                        // main thread only
  DailyTimer timer_{this};                          // main thread only
};

}  // namespace app
