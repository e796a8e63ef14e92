#pragma once

#include <cstdint>
#include <string>

// The window that a file dialog belongs to: its idle-frame handler keeps the frames going while
// the dialog is open.
struct FileDialogOwner {
  void (*onIdleFrame)(void* context) = nullptr;
  void* context = nullptr;
};

// A modal file or folder chooser for the screens: modes 0 open a file, 1 save a file, 2 pick a
// folder; other modes show nothing. Main thread.
class FileDialog {
 public:
  explicit FileDialog(uint32_t mode);
  ~FileDialog();
  FileDialog(const FileDialog&) = delete;
  FileDialog& operator=(const FileDialog&) = delete;

  // One file-type filter; pattern holds patterns separated by ";" ("*.png;*.jpg").
  void setFilter(const char16_t* name, const char16_t* pattern);
  // The folder the dialog starts in; false for one that does not exist.
  bool setFolder(const char16_t* path);
  // True when a path was chosen. With an owner, its idle frames run while the dialog is open;
  // without one the call only waits.
  bool show(const FileDialogOwner* owner);
  const std::u16string& getPath() const;

 private:
  struct Record;
  Record* record_;
};
