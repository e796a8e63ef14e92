// The mail hand-off of the Linux desktop: one xdg-email process per message.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/session/mail_handoff.h"
#include "app/uri_scheme_registration.h"
#include "foundation/platform/executable_path.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/text_conversion.h"

extern char** environ;

namespace app {
namespace {

constexpr char kProgram[] = "xdg-email";

std::string utf8(const char16_t* text) {
  if (!text) return {};
  const uint64_t units = utils::wideLength(text);
  const uint64_t bytes = utils::utf16ToUtf8(text, units * sizeof(char16_t), nullptr, 0, nullptr);
  std::string out(bytes, '\0');
  utils::utf16ToUtf8(text, units * sizeof(char16_t), out.data(), bytes, nullptr);
  return out;
}

// The started processes' reapers; each record is freed by the next hand-off or by the wait.
struct Reaper {
  pid_t pid = 0;
  sys::Thread* thread = nullptr;
  bool done = false;  // guarded by reapersMutex()
};

std::mutex& reapersMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Reaper*>& reapers() {
  static std::vector<Reaper*> list;
  return list;
}

void reap(void* argument) {
  auto* reaper = static_cast<Reaper*>(argument);
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(reaper->pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    std::printf("mail hand-off: %s could not be waited for\n", kProgram);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("mail hand-off: %s ended with status %d\n", kProgram,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  std::lock_guard<std::mutex> lock(reapersMutex());
  reaper->done = true;
}

// Frees the records of the reapers that ended (all of them when wait is set).
void collect(bool wait) {
  std::vector<Reaper*> finished;
  {
    std::lock_guard<std::mutex> lock(reapersMutex());
    std::vector<Reaper*>& list = reapers();
    for (auto it = list.begin(); it != list.end();) {
      if (wait || (*it)->done) {
        finished.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Reaper* reaper : finished) {
    if (reaper->thread) sys::destroyThread(reaper->thread);
    delete reaper;
  }
}

}  // namespace

uint32_t sendMapiMail(uintptr_t, uintptr_t, const MapiMessageW* message, uint32_t, uint32_t) {
  if (!message) return MAPI_E_FAILURE;
  collect(false);
  // Every text and path is one element of the vector; no shell sees them.
  std::vector<std::string> arguments = {kProgram, "--utf8"};
  if (message->subject) {
    arguments.emplace_back("--subject");
    arguments.push_back(utf8(message->subject));
  }
  if (message->noteText) {
    arguments.emplace_back("--body");
    arguments.push_back(utf8(message->noteText));
  }
  for (uint32_t i = 0; i < message->fileCount && message->files; ++i) {
    const char* path = message->files[i].pathName;
    if (!path || !path[0]) continue;
    arguments.emplace_back("--attach");
    arguments.emplace_back(path);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, kProgram, nullptr, nullptr, argv.data(), environ) != 0) return MAPI_E_FAILURE;
  auto* reaper = new Reaper;
  reaper->pid = pid;
  {
    std::lock_guard<std::mutex> lock(reapersMutex());
    reapers().push_back(reaper);
  }
  reaper->thread = sys::createThread("mail_handoff", &reap, reaper, 0);
  if (!reaper->thread) {
    // Without a thread the process is waited for here.
    reap(reaper);
    collect(false);
  }
  return MAPI_SUCCESS;
}

void waitForMailHandoffs() { collect(true); }

bool isMailClientAvailable() {
  std::string entry;
  std::string program;
  return urischeme::findHandlerEntry("x-scheme-handler/mailto", &entry) && sys::findExecutableOnPath(kProgram, &program);
}

}  // namespace app
