#pragma once

#include <cstdint>

// Copies at most 255 units of source and terminates; a null or empty source gives "".
void copyWideStringMax255(char16_t destination[256], const char16_t* source);

// Where snapshots and exports go and which range an export covers. A value owned by the user
// settings; main thread only. The setters change memory only: UserSettings::save writes them.
class SharingSettings {
 public:
  static constexpr uint32_t DIRECTORY_CAPACITY = 256;  // 255 units and the terminator

  const char16_t* snapshotDirectory() const { return snapshotDirectory_; }
  const char16_t* exportDirectory() const { return exportDirectory_; }
  uint8_t saveSnapshotsToDirectory() const { return saveSnapshotsToDirectory_; }
  uint8_t sendSnapshotsByMail() const { return sendSnapshotsByMail_; }
  uint8_t exportTimeSpan() const { return exportTimeSpan_; }
  uint8_t exportRelativeRange() const { return exportRelativeRange_; }
  uint32_t exportAccount() const { return exportAccount_; }
  uint32_t secondsBefore() const { return secondsBefore_; }
  uint32_t secondsAfter() const { return secondsAfter_; }

  // A folder of more than 255 units is refused and the folder before kept: a cut path would name
  // another folder. Null or empty gives "".
  bool setSnapshotDirectory(const char16_t* path) { return setDirectory(snapshotDirectory_, path); }
  bool setExportDirectory(const char16_t* path) { return setDirectory(exportDirectory_, path); }
  void setSaveSnapshotsToDirectory(uint8_t value) { saveSnapshotsToDirectory_ = value; }
  void setSendSnapshotsByMail(uint8_t value) { sendSnapshotsByMail_ = value; }
  void setExportTimeSpan(uint8_t value) { exportTimeSpan_ = value; }
  void setExportRelativeRange(uint8_t value) { exportRelativeRange_ = value; }
  void setExportAccount(uint32_t value) { exportAccount_ = value; }
  void setSecondsBefore(uint32_t value) { secondsBefore_ = value; }
  void setSecondsAfter(uint32_t value) { secondsAfter_ = value; }

 private:
  static bool setDirectory(char16_t destination[DIRECTORY_CAPACITY], const char16_t* path);

  char16_t snapshotDirectory_[DIRECTORY_CAPACITY] = {};
  char16_t exportDirectory_[DIRECTORY_CAPACITY] = {};
  uint8_t saveSnapshotsToDirectory_ = 1;
  uint8_t sendSnapshotsByMail_ = 0;
  uint8_t exportTimeSpan_ = 1;
  uint8_t exportRelativeRange_ = 0;
  uint32_t exportAccount_ = UINT32_MAX;  // none
  uint32_t secondsBefore_ = 60;
  uint32_t secondsAfter_ = 60;
};
