#include "foundation/platform/open_url.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/platform/executable_path.h"

extern char** environ;

namespace sys {

namespace {

constexpr size_t MAX_URL_CHARS = 255;

bool isWebAddress(const char* url) {
  return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

// xdg-open runs the handler in the foreground where it knows no desktop, and returns only when
// the user closes the browser, player or file manager: it runs in a grandchild, so that the
// caller (often the window's thread) never waits for it. The child that forks it ends at once and
// the grandchild goes to init, which reaps it. A pipe that closes on exec tells whether xdg-open
// was started. Between fork and exec only async-signal-safe calls.
bool runXdgOpen(const char* argument) {
  std::string program;
  if (!findExecutableOnPath("xdg-open", &program)) return false;
  char name[] = "xdg-open";
  char* argv[] = {name, const_cast<char*>(argument), nullptr};
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return false;
  }
  if (child == 0) {
    ::close(pipeEnds[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(program.c_str(), argv, environ);
      const int error = errno;
      const ssize_t written = ::write(pipeEnds[1], &error, sizeof error);
      (void)written;
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(pipeEnds[1]);
  int status = 0;
  bool forked = true;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      forked = false;
      break;
    }
  }
  forked = forked && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // End of file once the grandchild executed xdg-open (or never came); its errno otherwise.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(pipeEnds[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(pipeEnds[0]);
  return forked && n == 0;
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
