#include "foundation/io/file_functions.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/native_path.h"

namespace io {

using detail::NATIVE_PATH_BYTES;

namespace {

constexpr size_t MAX_MODE_CHARS = 127;

FILE* openNative(const char* path, const char* mode) {
  if (!mode || std::strlen(mode) > MAX_MODE_CHARS) return nullptr;
  char fullMode[MAX_MODE_CHARS + 2];
  std::memcpy(fullMode, mode, std::strlen(mode));
  // "e": close-on-exec, so that started helpers never inherit our files.
  std::memcpy(fullMode + std::strlen(mode), "e", 2);
  return std::fopen(path, fullMode);
}

bool writeAll(int fd, const void* data, uint64_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

bool writeAtomicallyNative(const char* path, const void* data, uint64_t size) {
  const size_t length = std::strlen(path);
  if (length == 0 || path[length - 1] == '/') return false;
  // "<path>.XXXXXX" in the same folder, so that the rename stays on one file system.
  char temporary[NATIVE_PATH_BYTES + 8];
  std::memcpy(temporary, path, length);
  std::memcpy(temporary + length, ".XXXXXX", 8);
  const int fd = ::mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temporary, path) != 0) {
    ::unlink(temporary);
    return false;
  }
  // The rename itself is made durable through the folder.
  char folder[NATIVE_PATH_BYTES];
  const char* slash = std::strrchr(path, '/');
  if (slash == path) {
    std::memcpy(folder, "/", 2);
  } else if (slash) {
    std::memcpy(folder, path, static_cast<size_t>(slash - path));
    folder[slash - path] = 0;
  } else {
    std::memcpy(folder, ".", 2);
  }
  const int folderFd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

}  // namespace

FILE* openFile(const char* path, const char* mode) {
  char native[NATIVE_PATH_BYTES];
  return detail::nativePath(path, native) ? openNative(native, mode) : nullptr;
}

FILE* openFileW(const char16_t* path, const char* mode) {
  char native[NATIVE_PATH_BYTES];
  return detail::nativePathW(path, native) ? openNative(native, mode) : nullptr;
}

int seekFile(FILE* file, int64_t offset, int origin) { return ::fseeko(file, offset, origin); }

int64_t tellFile(FILE* file) { return ::ftello(file); }

void truncateFile(const char* path, uint64_t size) {
  FILE* file = openFile(path, "wb");
  if (!file) return;
  // A failed resize leaves the file empty, as a failed open leaves it untouched: no report.
  [[maybe_unused]] const int resized = ::ftruncate(::fileno(file), static_cast<off_t>(size));
  std::fclose(file);
}

bool writeFileAtomically(const char* path, const void* data, uint64_t size) {
  char native[NATIVE_PATH_BYTES];
  return (data || size == 0) && detail::nativePath(path, native) &&
         writeAtomicallyNative(native, data, size);
}

bool writeFileAtomicallyW(const char16_t* path, const void* data, uint64_t size) {
  char native[NATIVE_PATH_BYTES];
  return (data || size == 0) && detail::nativePathW(path, native) &&
         writeAtomicallyNative(native, data, size);
}

int openMemoryMap(MappedFile* out, const char* path, uint64_t offset, uint64_t size, uint32_t flags) {
  *out = MappedFile();
  char native[NATIVE_PATH_BYTES];
  if (!detail::nativePath(path, native)) return 1;
  const bool read = flags & MF_Read;
  const bool write = flags & MF_Write;
  const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  const int fd = ::open(native, access | O_CLOEXEC);
  if (fd < 0) return 1;
  return mapFileHandle(out, fd, offset, size, flags);
}

int mapFileHandle(MappedFile* out, int fd, uint64_t offset, uint64_t size, uint32_t flags) {
  *out = MappedFile();
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    if (fd >= 0) ::close(fd);
    return 1;
  }
  const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
  if (size == 0) size = offset < fileSize ? fileSize - offset : 0;
  // A view past the end of the file would fault on access instead of failing here.
  if (size == 0 || offset > fileSize || size > fileSize - offset) {
    ::close(fd);
    return 1;
  }
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t viewStart = offset - offset % page;
  const uint64_t viewSize = offset + size - viewStart;
  int protection = 0;
  if (flags & MF_Read) protection |= PROT_READ;
  if ((flags & MF_Read) && (flags & MF_Write)) protection |= PROT_WRITE;
  void* view = ::mmap(nullptr, viewSize, protection ? protection : PROT_NONE, MAP_SHARED, fd,
                      static_cast<off_t>(viewStart));
  if (view == MAP_FAILED || protection == 0) {
    if (view != MAP_FAILED) ::munmap(view, viewSize);
    ::close(fd);
    return 1;
  }
  out->fd = fd;
  out->viewBase = view;
  out->viewSize = viewSize;
  out->data = static_cast<uint8_t*>(view) + (offset - viewStart);
  out->dataSize = size;
  return 0;
}

void closeMemoryMap(MappedFile* mapped) {
  if (mapped->viewBase) ::munmap(mapped->viewBase, mapped->viewSize);
  if (mapped->fd >= 0) ::close(mapped->fd);
  *mapped = MappedFile();
}

}  // namespace io
