#include "io/linux/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace io::detail {

namespace {

// Deepest nesting walked; deeper trees fail rather than exhaust descriptors or stack.
constexpr int MAX_DEPTH = 256;

bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Empties the directory `name` inside parentFd and removes it. With stopAtFailure the walk ends at
// the first entry that cannot be removed.
bool removeEntryTree(int parentFd, const char* name, bool stopAtFailure, int depth) {
  if (depth > MAX_DEPTH) return false;
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (isDotEntry(entry->d_name)) continue;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    bool removed;
    if (isDir) {
      removed = removeEntryTree(fd, entry->d_name, stopAtFailure, depth + 1);
    } else {
      removed = ::unlinkat(fd, entry->d_name, 0) == 0 || errno == ENOENT;
    }
    if (!removed) {
      ok = false;
      if (stopAtFailure) break;
    }
  }
  ::closedir(dir);
  return ok && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool removeTreeNoFollow(const char* root, const char* relative) {
  int parentFd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  // Walk down to the parent of the last component without following links.
  std::string rest(relative);
  std::string name;
  for (;;) {
    const size_t slash = rest.find('/');
    name = rest.substr(0, slash);
    if (name.empty() || isDotEntry(name.c_str())) {
      ::close(parentFd);
      return false;
    }
    if (slash == std::string::npos) break;
    rest = rest.substr(slash + 1);
    if (rest.empty()) break;  // a trailing "/"
    const int next = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(parentFd);
    if (next < 0) return false;
    parentFd = next;
  }
  bool removed = removeEntryTree(parentFd, name.c_str(), true, 0);
  if (!removed) {
    struct stat st;
    // Only a real directory that is still there gets the second pass.
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      removed = removeEntryTree(parentFd, name.c_str(), false, 0);
    }
  }
  ::close(parentFd);
  return removed;
}

}  // namespace io::detail
