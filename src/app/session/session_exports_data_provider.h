#pragma once

#include <cstdint>
#include <vector>

#include "app/session/export_record.h"
#include "foundation/utils/callback_list.h"

class LobbyUserData;
namespace lby {
struct LobbyInfo;
}
namespace video {
class DeviceExportManager;
class DeviceManager;
struct ExportEvent;
struct ExportJobInfo;
}  // namespace video

namespace app {

// The site's exports as the user sees them: one record per job of the export manager and per
// finished export of earlier visits, newest first, kept in the site's "export.sitedata". Follows
// the manager's events, tells up to 32 listeners of every change, and writes the file when its
// content changed (at most once a second, from update) and when the site closes. Made once by
// the workspace; main thread only.
class SessionExportsDataProvider {
 public:
  static constexpr uint32_t kMaxListeners = 32;
  static constexpr uint64_t kWriteIntervalMs = 1000;
  static constexpr const char* kFileName = "export.sitedata";
  static constexpr const char16_t* kDateSkeleton = u"dd.MM.yyyy - HH:mm";

  using Listener = void (*)(void* context, const ExportListEvent& event);

  SessionExportsDataProvider(video::DeviceManager* deviceManager, video::DeviceExportManager* exportManager);
  ~SessionExportsDataProvider();
  SessionExportsDataProvider(const SessionExportsDataProvider&) = delete;
  SessionExportsDataProvider& operator=(const SessionExportsDataProvider&) = delete;

  // Drops every record (no events) and reads the file of the site's data folder. False, with
  // nothing read and no file to write, when the path does not fit.
  bool openSite(const lby::LobbyInfo& site, const LobbyUserData& userData);
  bool openSite(const char* siteDataFolder);
  // Writes the file, then stops the manager's device jobs. The records stay.
  void closeSite();
  void loadExports();
  // Through a temporary and a rename: a failure keeps the old file. False when nothing was
  // written.
  bool saveExports();
  // Writes the file when its content changed and a second passed since the last write.
  void update(uint64_t nowMs);

  int32_t recordCount() const { return static_cast<int32_t>(records_.size()); }
  const ExportRecord& recordAt(int32_t index) const { return records_[static_cast<size_t>(index)]; }
  const std::vector<ExportPath>& recordPaths(int32_t index) const { return recordAt(index).paths; }
  // -1: every finished record and every one without recordings.
  void removeRecord(int32_t index);
  bool pauseRecord(int32_t index);
  bool resumeRecord(int32_t index);
  bool cancelRecord(int32_t index);

  bool addListener(Listener listener, void* context);
  // A null listener removes every entry of the context.
  void removeListener(Listener listener, void* context);

  static void onExportEvent(void* context, const void* event, const utils::CallbackList::Entry& entry);

  const char* filePath() const { return filePath_; }
  float overallProgress() const { return overallProgress_; }
  static uint32_t activeHighWater();
  // Only tests replace the file writer; null restores the atomic one.
  using FileWriter = bool (*)(const char* path, const void* data, uint64_t size);
  void setFileWriter(FileWriter writer);

 private:
  struct ListenerEntry {
    void* context;
    Listener listener;
    uint32_t flags;  // bit 0: removed
  };

  void onManagerEvent(const video::ExportEvent& event);
  void synchronise(const video::ExportJobInfo& job);
  void addRecord(const video::ExportJobInfo& job);
  void eraseRecord(size_t index);
  void updateProgress();
  void dispatch(const ExportListEvent& event);
  void send(uint32_t type, uint64_t index);
  uint32_t jobCount() const;
  void formatSubtitle(ExportRecord* record) const;
  void noteContentChanged() { contentChanged_ = true; }
  void compactListeners();

  ListenerEntry listeners_[kMaxListeners] = {};
  uint32_t listenerCount_ = 0;
  bool dispatching_ = false;
  bool compactPending_ = false;
  char filePath_[256] = {};
  float overallProgress_ = 0.0f;
  uint32_t lastCount_ = 0;  // the count of the last event the listeners were given
  std::vector<ExportRecord> records_;
  std::vector<ExportRecord> fileRecords_;
  video::DeviceExportManager* exportManager_;
  const char16_t* datePattern_;
  bool contentChanged_ = false;
  uint64_t lastWriteMs_ = 0;
  bool written_ = false;
  FileWriter writeFile_;
};

}  // namespace app
