/*
 * Ends the process after a failed assertion: it prints a report to stderr, asks the user whether
 * to copy it and write a dump, then aborts. setFatalAssertInfo supplies the version and the dump
 * callback beforehand.
 */
#include "foundation/platform/fatal_assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "foundation/platform/crash_handler.h"
#include "platform/message_box.h"

namespace sys {

namespace {
char g_version[128] = "xx.xx.xx";
std::atomic<DumpCallback> g_dumpCallback{nullptr};
std::atomic<bool> g_asserting{false};
}  // namespace

void setFatalAssertInfo(const char* version, DumpCallback dumpCallback) {
  // Copied into the fixed buffer, so the caller's string need not outlive the call; it is cut
  // after 127 characters.
  std::snprintf(g_version, sizeof(g_version), "%s", version ? version : "");
  g_dumpCallback.store(dumpCallback);
}

void fatalAssert(const char* file, int line, const char* condition, const char* message) {
  // An assertion inside the box or the dump callback ends the process at once.
  if (!g_asserting.exchange(true)) {
    char details[256];
    std::snprintf(details, sizeof(details), "Condition \"%s\" failed!\n%s\n\nFile: \t%s:%d\nVersion: \t %s\n\n",
                  condition ? condition : "", message ? message : "", file ? file : "", line, g_version);
    char box[1024];
    std::snprintf(box, sizeof(box),
                  "We are sorry, but the application halted due to an internal error.\n"
                  "Please contact support and provide the following information for further "
                  "assistance:\n\n%sCopy information to clipboard & write dumpfile?",
                  details);
    std::fputs(box, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (askYesNoError("Application Error", box)) {
      // The clipboard gets the details alone, without the apology and the question around them.
      setClipboardText(details);
      if (DumpCallback callback = g_dumpCallback.load()) callback();
    }
  }
  // Has to come before abort, which does not return.
  setPendingCrashCode(FATAL_ASSERT_CODE);
  std::abort();
}

}  // namespace sys
