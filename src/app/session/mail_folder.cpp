/*
 * Works out where the mail folder lies, creates it and deletes it. Creating and deleting both
 * start from mailFolderPath, so a missing root or a path that does not fit stops them before they
 * touch the disk.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "app/session/mail_handoff.h"
#include "foundation/io/io_manager.h"

namespace app {

bool mailFolderPath(io::IOManager* ioManager, char* out, uint64_t size) {
  const char* root = ioManager ? ioManager->folderPath(io::FID_ApplicationData) : nullptr;
  if (!root || !root[0] || size == 0) return false;
  const int n = std::snprintf(out, size, "%s/mail", root);
  // snprintf returns the length it needed, so n equal to size already means a cut path.
  if (n < 0 || static_cast<uint64_t>(n) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool prepareMailFolder(io::IOManager* ioManager, char* out, uint64_t size) {
  if (!mailFolderPath(ioManager, out, size)) return false;
  if (::mkdir(out, 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  // An entry of another kind (or a link) is not used.
  return ::lstat(out, &info) == 0 && S_ISDIR(info.st_mode) && ::chmod(out, 0700) == 0;
}

void clearMailFolder(io::IOManager* ioManager) {
  char folder[4096];
  if (mailFolderPath(ioManager, folder, sizeof(folder))) ioManager->removeTree(folder);
}

}  // namespace app
