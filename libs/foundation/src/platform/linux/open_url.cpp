#include "foundation/platform/open_url.h"

#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace sys {

namespace {

constexpr size_t MAX_URL_CHARS = 255;

bool isWebAddress(const char* url) {
  return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

bool runXdgOpen(const char* argument) {
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(argument), nullptr};
  pid_t pid;
  if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool openURLInShell(const char* url) {
  // Only web addresses: a local path or another scheme would open or run files.
  if (!url || !url[0] || std::strlen(url) > MAX_URL_CHARS || !isWebAddress(url)) return false;
  return runXdgOpen(url);
}

bool openPathInShell(const char* path) {
  if (!path || path[0] != '/' || std::strlen(path) >= PATH_MAX) return false;
  struct stat info;
  if (::stat(path, &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) return false;
  return runXdgOpen(path);
}

}  // namespace sys
