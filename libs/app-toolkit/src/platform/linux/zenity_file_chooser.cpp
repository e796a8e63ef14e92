/*
 * Runs zenity as a child process and turns what it prints into a chosen path. The setters prepare
 * arguments, run spawns the child, reads its output from a pipe while calling the idle function,
 * then reaps it and keeps the path. The stopper shares the child's process id and a stop flag with
 * other threads under one mutex; run registers the child after the spawn and clears it before
 * waitpid, so a signal goes out only while the id is still the child's.
 */
#include "platform/linux/zenity_file_chooser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/utils/text_conversion.h"

extern char** environ;

namespace {

constexpr int IDLE_INTERVAL_MS = 16;

}  // namespace

void ChooserStopper::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (child_ > 0) ::kill(child_, SIGTERM);
}

void ChooserStopper::reset() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
  child_ = 0;
}

void ChooserStopper::track(pid_t child) {
  std::lock_guard lock(mutex_);
  child_ = child;
  // A stop that came before the spawn found no child to signal and left only the flag, so it takes
  // effect here.
  if (stopped_) ::kill(child, SIGTERM);
}

void ChooserStopper::untrack() {
  std::lock_guard lock(mutex_);
  child_ = 0;
}

void ZenityFileChooser::setFilter(const std::string& name, const std::string& patterns) {
  // zenity separates patterns by blanks: the name Images with "*.png;*.jpg" gives
  // "--file-filter=Images | *.png *.jpg".
  std::string blanks = patterns;
  for (char& c : blanks) {
    if (c == ';') c = ' ';
  }
  filter_ = "--file-filter=" + name + " | " + blanks;
}

bool ZenityFileChooser::run(ChooserIdleFn idle, void* idleContext) {
  path_.clear();
  std::vector<std::string> arguments = {"zenity", "--file-selection"};
  switch (kind_) {
    case ZCK_Open:
      break;
    case ZCK_Save:
      arguments.push_back("--save");
      arguments.push_back("--confirm-overwrite");
      break;
    case ZCK_Folder:
      arguments.push_back("--directory");
      break;
    default:
      return false;
  }
  if (!folder_.empty()) arguments.push_back("--filename=" + folder_ + "/");
  if (!filter_.empty()) arguments.push_back(filter_);
  // The pointers lead into the strings of arguments, which must not change until the spawn.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    return false;
  }
  if (stopper_) stopper_->track(child);

  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd ready = {output[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, idle ? IDLE_INTERVAL_MS : -1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      // Reached only with an idle function, since without one poll waits with no time limit.
      idle(idleContext);
      continue;
    }
    const ssize_t count = ::read(output[0], buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer, size_t(count));
  }
  ::close(output[0]);
  if (stopper_) stopper_->untrack();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // zenity ends the path with one line break; the name itself may end in another or in a
  // carriage return. A name that is not UTF-8 cannot be handed on without naming another file.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // The conversion has no output buffer and serves only to check the bytes.
  int error = utils::TE_None;
  utils::utf8ToUtf16(text.data(), text.size(), nullptr, 0, &error);
  if (text.empty() || error != utils::TE_None) return false;
  path_ = text;
  return true;
}
