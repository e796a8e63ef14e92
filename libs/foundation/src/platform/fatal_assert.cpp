#include "foundation/platform/fatal_assert.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sys {

namespace {
char g_version[128] = "xx.xx.xx";
DumpCallback g_dumpCallback = nullptr;
}  // namespace

void setFatalAssertInfo(const char* version, DumpCallback dumpCallback) {
  std::snprintf(g_version, sizeof(g_version), "%s", version ? version : "");
  g_dumpCallback = dumpCallback;
}

void fatalAssert(const char* file, int line, const char* condition, const char* message) {
  char details[256];
  std::snprintf(details, sizeof(details), "Condition \"%s\" failed!\n%s\n\nFile: \t%s:%d\nVersion: \t %s\n\n",
                condition, message ? message : "", file, line, g_version);
  char box[1024];
  std::snprintf(box, sizeof(box),
                "We are sorry, but the application halted due to an internal error.\n"
                "Please contact support and provide the following information for further "
                "assistance:\n\n%sCopy information to clipboard & write dumpfile?",
                details);
  std::fputs(box, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace sys
