/*
 * Walks one directory with readdir, holding a single entry name at a time. The constructor already
 * reads the first entry, and the first next() merely hands out that result; later calls do the
 * advancing. hasExtension and getInfo work on whatever name fetch stored last.
 */
#include "io/linux/io_path_enumerator_win_rt.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "io/native_path.h"

namespace io {

IOPathEnumeratorWinRT::IOPathEnumeratorWinRT(const char* directory) {
  char native[detail::NATIVE_PATH_BYTES];
  if (detail::nativePath(directory, native)) dir_ = ::opendir(native);
  hasFirst_ = fetch();
}

IOPathEnumeratorWinRT::~IOPathEnumeratorWinRT() {
  if (dir_) ::closedir(dir_);
}

bool IOPathEnumeratorWinRT::fetch() {
  name_[0] = 0;
  if (!dir_) return false;
  const dirent* entry = ::readdir(dir_);
  if (!entry) return false;
  const size_t length = std::strlen(entry->d_name);
  if (length > MAX_NAME_BYTES) return false;
  std::memcpy(name_, entry->d_name, length + 1);
  return true;
}

bool IOPathEnumeratorWinRT::next() {
  if (firstPending_) {
    firstPending_ = false;
    return hasFirst_;
  }
  return fetch();
}

bool IOPathEnumeratorWinRT::hasExtension(const char* extension) const {
  // Matches from the last dot, case-sensitively, with the extension given without its dot:
  // "a.tar.gz" matches "gz" but not "tar.gz".
  const char* dot = std::strrchr(name_, '.');
  return dot && extension && std::strcmp(dot + 1, extension) == 0;
}

bool IOPathEnumeratorWinRT::getInfo(PathInfo* info) const {
  *info = PathInfo{false, 0};
  struct stat st;
  // Looked up relative to the open directory and without following links, so a symbolic link
  // reports as no directory with size 0.
  if (!dir_ || !name_[0] || ::fstatat(::dirfd(dir_), name_, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return true;
  }
  info->isDirectory = S_ISDIR(st.st_mode);
  info->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

}  // namespace io
