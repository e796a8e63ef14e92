/*
 * Declares the IOManager implementation in which folder lookups are meant to be answered from two
 * fixed tables held in the object, one in UTF-8 and one in UTF-16. Single-file operations come in
 * a narrow form and a W form for UTF-16 paths, while the directory and tree operations take narrow
 * paths. Enumerators are handed out by the create calls and go back through destroyPathEnumerator.
 */
#pragma once

#include "foundation/io/io_manager.h"

namespace io {

// The Linux file-system service: XDG folders, POSIX file calls. The folder table is set in the
// constructor and only read afterwards; any thread. Owned by the application, destroyed into its heap.
class IOManagerWinRT final : public IOManager {
 public:
  IOManagerWinRT(utils::IHeap* heap, const char* applicationName, const char* displayName);

  utils::IHeap* heap() const { return heap_; }

  const char16_t* folderPathW(uint32_t folderId) const override;
  const char* folderPath(uint32_t folderId) const override;
  // Capacity is counted in char16_t units here and in bytes in buildPath: a char16_t[256] is
  // passed as 256, not 512.
  bool buildPathW(uint32_t folderId, const char16_t* name, char16_t* destination,
                  uint64_t capacityUnits) const override;
  bool buildPath(uint32_t folderId, const char* name, char* destination,
                 uint64_t capacityBytes) const override;

  IOPathEnumerator* createPathEnumerator(const char* directory) override;
  IOPathEnumerator* createPathEnumeratorW(const char16_t* directory) override;
  void destroyPathEnumerator(IOPathEnumerator* enumerator) override;

  bool deleteFile(const char* path) override;
  bool deleteFileW(const char16_t* path) override;
  bool copyFile(const char* source, const char* destination) override;
  bool copyFileW(const char16_t* source, const char16_t* destination) override;
  bool moveFile(const char* source, const char* destination) override;
  bool moveFileW(const char16_t* source, const char16_t* destination) override;
  CreateDirectoryResult createDirectory(const char* path) override;
  bool isDirectory(const char* path) override;
  bool removeDirectory(const char* path) override;
  bool removeTree(const char* path) override;
  bool copyTree(const char* source, const char* destination) override;
  bool moveTree(const char* source, const char* destination) override;
  uint64_t freeDiskSpace(const char* path) override;
  bool hasRestrictedFileAccess() const override { return false; }

 private:
  // Shared by both tables: 256 bytes per UTF-8 row, 256 units per UTF-16 row, terminator included.
  // UTF-16 never needs more units than UTF-8 needs bytes, so a path that fits the first fits its
  // twin.
  static constexpr unsigned FOLDER_CAPACITY = 256;

  void setFolder(uint32_t folderId, const char* path);

  utils::IHeap* heap_;
  // Zeroed, so a folder that was never set reads as an empty string.
  char folders_[FID_Count][FOLDER_CAPACITY] = {};       // UTF-8, set in the constructor
  char16_t foldersW_[FID_Count][FOLDER_CAPACITY] = {};  // UTF-16 twins
};

}  // namespace io
