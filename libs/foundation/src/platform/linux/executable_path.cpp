/*
 * Searches the folders of PATH in order and returns the first candidate that is a regular file the
 * process may execute; on failure *path keeps its old value.
 */
#include "foundation/platform/executable_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace sys {

bool findExecutableOnPath(const char* name, std::string* path) {
  const char* list = std::getenv("PATH");
  if (!list) return false;
  const std::string folders = list;
  size_t start = 0;
  // The <= lets a trailing colon yield one last empty folder. An empty entry means the current
  // directory, so "/bin:" tries "/bin/name", then "./name".
  while (start <= folders.size()) {
    const size_t colon = folders.find(':', start);
    const std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      *path = candidate;
      return true;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

}  // namespace sys
