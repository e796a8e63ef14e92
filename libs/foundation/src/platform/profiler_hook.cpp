#include "foundation/platform/profiler_hook.h"

#include "foundation/platform/command_line.h"

namespace sys {

ProfilerApi* g_profilerApi = nullptr;

void initProfilerHook(int argc, const char* const* argv, const char* applicationName) {
  // No profiler library exists on this platform, so the table stays null; the options are parsed
  // so that a command line meant for a profiling build is accepted, and their values ignored.
  const char* host = nullptr;
  const char* captureFile = nullptr;
  const CommandLineOption options[] = {
      {"tm-host", "Profiler server host (default: this machine)", &host},
      {"tm-capture-file", "Capture telemetry 2 output to file (default: tcp)", &captureFile},
  };
  CommandLineArgs args(argc, const_cast<char**>(argv));
  parseCommandLine(args, options, int(sizeof(options) / sizeof(options[0])), nullptr, 0);
}

void shutdownProfiler() {}

void profileZoneEnter(const char*) {
  if (!g_profilerApi) return;
}
void profileZoneLeave() {
  if (!g_profilerApi) return;
}
void profileAlloc(const void*, uint64_t, const char*) {
  if (!g_profilerApi) return;
}
void profileFree(const void*) {
  if (!g_profilerApi) return;
}
void profileLockWait(const void*, const char*) {
  if (!g_profilerApi) return;
}
void profileLockAcquired(const void*, const char*) {
  if (!g_profilerApi) return;
}
void profileLockReleased(const void*, const char*) {
  if (!g_profilerApi) return;
}
void profileThreadName(const char*) {
  if (!g_profilerApi) return;
}

}  // namespace sys
