/*
 * Opens and maps files by path or by folder id and name, and hands them out as records. The folder
 * variants build the path first and then share the plain ones. Closing or unmapping resets the
 * record, so a failure and a closed file look alike to the caller.
 */
#include "foundation/io/io_manager.h"

namespace io {

OpenFileRecord IOManager::openFile(const char* path, uint32_t mode) {
  OpenFileRecord record;
  const bool read = mode & OM_Read;
  const bool write = mode & OM_Write;
  if (!read && !write) return record;
  // "rb+" needs an existing file and keeps its content, while "wb" creates the file or empties it.
  record.handle = io::openFile(path, read && write ? "rb+" : write ? "wb" : "rb");
  if (!record.handle) return record;
  if (seekFile(record.handle, 0, SEEK_END) == 0) {
    const int64_t size = tellFile(record.handle);
    record.size = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  seekFile(record.handle, 0, SEEK_SET);
  return record;
}

OpenFileRecord IOManager::openFileInFolder(uint32_t folderId, const char* name, uint32_t mode) {
  char path[1024];
  if (!buildPath(folderId, name, path, sizeof(path))) return OpenFileRecord();
  return openFile(path, mode);
}

void IOManager::closeFile(OpenFileRecord* file) {
  if (file->handle) std::fclose(file->handle);
  *file = OpenFileRecord();
}

MappedFileRecord IOManager::mapFile(const char* path, uint32_t mode, uint64_t offset, uint64_t size) {
  MappedFileRecord record;
  uint32_t flags = 0;
  if (mode & OM_Read) flags |= MF_Read | MF_ShareRead;
  if (mode & OM_Write) flags |= MF_Write | MF_ShareWrite;
  // Writing without reading yields an empty record, since mapFileHandle gives no view without
  // MF_Read. A size of 0 maps from offset to the file's end.
  if (openMemoryMap(&record.mapping, path, offset, size, flags) != 0) return MappedFileRecord();
  record.data = record.mapping.data;
  record.size = record.mapping.dataSize;
  return record;
}

MappedFileRecord IOManager::mapFileInFolder(uint32_t folderId, const char* name, uint32_t mode,
                                            uint64_t offset, uint64_t size) {
  char path[1024];
  if (!buildPath(folderId, name, path, sizeof(path))) return MappedFileRecord();
  return mapFile(path, mode, offset, size);
}

void IOManager::unmapFile(MappedFileRecord* mapped) {
  closeMemoryMap(&mapped->mapping);
  *mapped = MappedFileRecord();
}

}  // namespace io
