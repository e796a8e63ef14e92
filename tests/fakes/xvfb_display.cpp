#include "fakes/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace fakes {

namespace {

const char* xvfbPath() {
  for (const char* path : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
    if (::access(path, X_OK) == 0) return path;
  return nullptr;
}

}  // namespace

bool XvfbDisplay::installed() { return xvfbPath() != nullptr; }

bool XvfbDisplay::start(int width, int height) {
  const char* path = xvfbPath();
  if (!path || server_ > 0) return false;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Without -noreset the server starts over whenever its last client leaves, and a connection it
  // accepts meanwhile is never answered: a test that looks for a window before the program has
  // connected waited for ever.
  std::vector<std::string> args = {path, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const bool spawned = ::posix_spawn(&server_, path, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (!spawned) {
    server_ = 0;
    ::close(fds[0]);
    return false;
  }
  // The server writes its display number, and a newline, once it accepts clients.
  std::string number;
  pollfd readable{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&readable, 1, 5000) == 1) {
    char buffer[16];
    const ssize_t got = ::read(fds[0], buffer, sizeof(buffer));
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  const size_t end = number.find('\n');
  if (end == std::string::npos || end == 0) {
    stop();
    return false;
  }
  name_ = ":" + number.substr(0, end);
  ::setenv("DISPLAY", name_.c_str(), 1);
  return true;
}

void XvfbDisplay::stop() {
  if (server_ <= 0) return;
  ::kill(server_, SIGTERM);
  ::waitpid(server_, nullptr, 0);
  server_ = 0;
}

}  // namespace fakes
