#include "foundation/platform/profiler_hook.h"

namespace sys {

ProfilerApi* g_profilerApi = nullptr;

void initProfilerHook(int argc, const char* const* argv, const char* applicationName) {
  // No profiler library exists on this platform; its options are accepted and ignored.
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
