#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/io/file_functions.h"

namespace utils {
class IHeap;
}

namespace io {

enum FolderId : uint32_t {
  FID_ApplicationData = 0,  // ${XDG_DATA_HOME:-$HOME/.local/share}/Tavik/<application name>
  FID_Documents = 1,        // the XDG documents folder + /Tavik/<application name>
  FID_Pictures = 2,         // the XDG pictures folder + /<display name>
  FID_Videos = 3,           // the XDG videos folder + /<display name>
  FID_ProgramData = 4,      // <executable's folder>/../data
  FID_Count = 5,
};

enum CreateDirectoryResult : int {
  CDR_Created = 0,
  CDR_Failed = 1,
  CDR_Exists = 2,
};

enum OpenMode : uint32_t {
  OM_Read = 1,
  OM_Write = 2,
};

struct OpenFileRecord {
  FILE* handle = nullptr;  // null on failure
  uint64_t size = 0;
};

struct MappedFileRecord {
  void* data = nullptr;  // null on failure
  uint64_t size = 0;
  MappedFile mapping;
};

struct PathInfo {
  bool isDirectory;
  uint64_t size;
};

// Lists one directory, "." and ".." included. Belongs to its caller's thread; destroyed through
// IOManager::destroyPathEnumerator.
class IOPathEnumerator {
 public:
  virtual ~IOPathEnumerator() = default;
  // The first call says whether there is a first entry; later calls advance (false at the end).
  virtual bool next() = 0;
  // UTF-8 name of the current entry ("" at the end).
  virtual const char* name() const = 0;
  // True when the text after the last "." of the name equals extension exactly.
  virtual bool hasExtension(const char* extension) const = 0;
  // Symbolic links are reported as what they are, not as what they point at.
  virtual bool getInfo(PathInfo* info) const = 0;
};

// The one place that knows the user's folders and talks to the file system. The folder table is
// written during construction only, so every operation may be called from any thread. Created once
// at start-up with createIOManager and destroyed with destroyIOManager after its users.
class IOManager {
 public:
  virtual ~IOManager() = default;

  // The folder's path (at most 255 bytes / units), or null for an unknown id; "" when the platform
  // could not supply it.
  virtual const char16_t* folderPathW(uint32_t folderId) const = 0;
  virtual const char* folderPath(uint32_t folderId) const = 0;
  // Writes "<folder>/<name>"; false for an unknown or empty folder, when it does not fit, or for a
  // name that would leave the folder (absolute, or with a ".." component). name may hold
  // sub-folders ("<site>/user.sitedata").
  virtual bool buildPathW(uint32_t folderId, const char16_t* name, char16_t* destination,
                          uint64_t capacityUnits) const = 0;
  virtual bool buildPath(uint32_t folderId, const char* name, char* destination,
                         uint64_t capacityBytes) const = 0;

  // From the manager's heap; null only when the heap is exhausted.
  virtual IOPathEnumerator* createPathEnumerator(const char* directory) = 0;
  virtual IOPathEnumerator* createPathEnumeratorW(const char16_t* directory) = 0;
  virtual void destroyPathEnumerator(IOPathEnumerator* enumerator) = 0;

  virtual bool deleteFile(const char* path) = 0;
  virtual bool deleteFileW(const char16_t* path) = 0;
  // An existing destination is overwritten.
  virtual bool copyFile(const char* source, const char* destination) = 0;
  virtual bool copyFileW(const char16_t* source, const char16_t* destination) = 0;
  // Replaces an existing destination; a move to another file system is not attempted.
  virtual bool moveFile(const char* source, const char* destination) = 0;
  virtual bool moveFileW(const char16_t* source, const char16_t* destination) = 0;
  // Creates all missing levels.
  virtual CreateDirectoryResult createDirectory(const char* path) = 0;
  virtual bool isDirectory(const char* path) = 0;
  // The directory must be empty.
  virtual bool removeDirectory(const char* path) = 0;
  // Deletes the directory and everything below it. Only below folders 0 to 3 (never one of them
  // itself), and never leaves the tree: symbolic links are removed, not followed, also on the way
  // down from the folder; a path with a ".." component or naming a link is refused.
  virtual bool removeTree(const char* path) = 0;
  // Copies the tree's contents into destination (created when missing); links are copied as links.
  virtual bool copyTree(const char* source, const char* destination) = 0;
  virtual bool moveTree(const char* source, const char* destination) = 0;
  // Bytes available to the calling user on the path's file system; 0 on failure.
  virtual uint64_t freeDiskSpace(const char* path) = 0;
  // Always false: every file the system names is reachable.
  virtual bool hasRestrictedFileAccess() const = 0;

  // mode: OM_Read "rb", OM_Write "wb" (truncating), both "rb+". The position stays at the start.
  OpenFileRecord openFile(const char* path, uint32_t mode);
  OpenFileRecord openFileInFolder(uint32_t folderId, const char* name, uint32_t mode);
  void closeFile(OpenFileRecord* file);
  // Maps [offset, offset + size) (size 0: to the end) for OM_Read and/or OM_Write.
  MappedFileRecord mapFile(const char* path, uint32_t mode, uint64_t offset, uint64_t size);
  MappedFileRecord mapFileInFolder(uint32_t folderId, const char* name, uint32_t mode,
                                   uint64_t offset, uint64_t size);
  void unmapFile(MappedFileRecord* mapped);
};

// applicationName names the folders below "Tavik" (application data, documents); displayName the
// pictures and videos sub-folders. Folders 0 to 3 are created.
IOManager* createIOManager(utils::IHeap* heap, const char* applicationName, const char* displayName);
void destroyIOManager(IOManager* manager);

}  // namespace io
