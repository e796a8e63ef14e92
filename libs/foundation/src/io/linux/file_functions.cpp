#include "foundation/io/file_functions.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

// Temporaries are "<file>.vtmp<writer's process id>-XXXXXX" beside their file: the rename then
// stays on one file system, and a later run can tell a dead writer's leftovers from a live one.
constexpr char TEMPORARY_MARK[] = ".vtmp";
constexpr size_t TEMPORARY_MARK_CHARS = sizeof(TEMPORARY_MARK) - 1;
constexpr size_t TEMPORARY_SUFFIX_CHARS = 6;

// The writer's process id when name is a temporary of file (of any file when file is null).
bool temporaryWriter(const char* name, const char* file, long* writer) {
  const char* mark = nullptr;
  if (file) {
    const size_t length = std::strlen(file);
    if (std::strncmp(name, file, length) != 0 ||
        std::strncmp(name + length, TEMPORARY_MARK, TEMPORARY_MARK_CHARS) != 0) {
      return false;
    }
    mark = name + length;
  } else {
    for (const char* found = std::strstr(name, TEMPORARY_MARK); found;
         found = std::strstr(found + 1, TEMPORARY_MARK)) {
      mark = found;
    }
    if (!mark || mark == name) return false;
  }
  const char* p = mark + TEMPORARY_MARK_CHARS;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '-' || std::strlen(p + 1) != TEMPORARY_SUFFIX_CHARS) return false;
  *writer = pid;
  return true;
}

uint32_t removeStaleNative(const char* folder, const char* file) {
  DIR* directory = ::opendir(folder);
  if (!directory) return 0;
  uint32_t removed = 0;
  while (const dirent* entry = ::readdir(directory)) {
    long writer = 0;
    if (!temporaryWriter(entry->d_name, file, &writer)) continue;
    // A writer that still runs may rename its temporary any moment now.
    if (::kill(static_cast<pid_t>(writer), 0) == 0 || errno != ESRCH) continue;
    removed += ::unlinkat(::dirfd(directory), entry->d_name, 0) == 0;
  }
  ::closedir(directory);
  return removed;
}

// Splits path into its folder and file name; false for a path that names a folder.
bool splitPath(const char* path, char* folder, const char** file) {
  const size_t length = std::strlen(path);
  if (length == 0 || path[length - 1] == '/') return false;
  const char* slash = std::strrchr(path, '/');
  if (slash == path) {
    std::memcpy(folder, "/", 2);
  } else if (slash) {
    std::memcpy(folder, path, static_cast<size_t>(slash - path));
    folder[slash - path] = 0;
  } else {
    std::memcpy(folder, ".", 2);
  }
  *file = slash ? slash + 1 : path;
  return true;
}

// Opens a new temporary whose name ends in TEMPORARY_SUFFIX_CHARS 'X's, replaced by the name it
// gets. mkostemp's are the user's alone; this one gets the mode every new file gets, 0666 with
// the umask applied by the kernel.
int createSharedTemporary(char* name) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> serial{0};
  const size_t length = std::strlen(name);
  for (int attempt = 0; attempt < 128; ++attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t value = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                     (serial.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
    for (size_t i = length - TEMPORARY_SUFFIX_CHARS; i < length; ++i) {
      name[i] = ALPHABET[value % (sizeof(ALPHABET) - 1)];
      value /= sizeof(ALPHABET) - 1;
    }
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool writeAtomicallyNative(const char* path, const void* data, uint64_t size, bool shared) {
  char folder[NATIVE_PATH_BYTES];
  const char* file = nullptr;
  if (!splitPath(path, folder, &file)) return false;
  char temporary[NATIVE_PATH_BYTES + TEMPORARY_MARK_CHARS + 12 + TEMPORARY_SUFFIX_CHARS];
  std::snprintf(temporary, sizeof(temporary), "%s%s%ld-XXXXXX", path, TEMPORARY_MARK,
                static_cast<long>(::getpid()));
  const int fd = shared ? createSharedTemporary(temporary) : ::mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temporary, path) != 0) {
    ::unlink(temporary);
    return false;
  }
  // The rename itself is made durable through the folder.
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
  char native[NATIVE_PATH_BYTES];
  if (!detail::nativePath(path, native)) return;
  const int fd = ::open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // A failed resize leaves the file empty, as a failed open leaves it untouched: no report.
  [[maybe_unused]] const int resized = ::ftruncate(fd, static_cast<off_t>(size));
  ::close(fd);
}

bool reserveFileSpace(const char* path, uint64_t size) {
  char native[NATIVE_PATH_BYTES];
  if (!detail::nativePath(path, native)) return false;
  const int fd = ::open(native, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0;
  // The blocks a failed reservation got go back to a disk that is full already.
  if (!reserved) {
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
  }
  ::close(fd);
  return reserved;
}

bool writeFileAtomically(const char* path, const void* data, uint64_t size) {
  char native[NATIVE_PATH_BYTES];
  return (data || size == 0) && detail::nativePath(path, native) &&
         writeAtomicallyNative(native, data, size, false);
}

bool writeFileAtomicallyW(const char16_t* path, const void* data, uint64_t size) {
  char native[NATIVE_PATH_BYTES];
  return (data || size == 0) && detail::nativePathW(path, native) &&
         writeAtomicallyNative(native, data, size, false);
}

bool writeSharedFileAtomically(const char* path, const void* data, uint64_t size) {
  char native[NATIVE_PATH_BYTES];
  return (data || size == 0) && detail::nativePath(path, native) &&
         writeAtomicallyNative(native, data, size, true);
}

uint32_t removeStaleTemporaries(const char* path) {
  char native[NATIVE_PATH_BYTES];
  char folder[NATIVE_PATH_BYTES];
  const char* file = nullptr;
  if (!path || !detail::nativePath(path, native) || !splitPath(native, folder, &file)) return 0;
  return removeStaleNative(folder, file);
}

uint32_t removeStaleTemporariesInFolder(const char* folder) {
  char native[NATIVE_PATH_BYTES];
  if (!folder || !detail::nativePath(folder, native)) return 0;
  return removeStaleNative(native, nullptr);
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
