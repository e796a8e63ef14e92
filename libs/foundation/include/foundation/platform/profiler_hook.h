#pragma once

#include <cstdint>

namespace sys {

// Hook to an optional outside profiler. None is available on this platform, so the table stays
// null and every report below is a test of that pointer.
struct ProfilerApi;
extern ProfilerApi* g_profilerApi;

// Parses the profiler's options ("tm-host", "tm-capture-file"); without a profiler they are
// accepted and ignored.
void initProfilerHook(int argc, const char* const* argv, const char* applicationName);
void shutdownProfiler();

void profileZoneEnter(const char* name);
void profileZoneLeave();
void profileAlloc(const void* block, uint64_t size, const char* name);
void profileFree(const void* block);
void profileLockWait(const void* lock, const char* name);
void profileLockAcquired(const void* lock, const char* name);
void profileLockReleased(const void* lock, const char* name);
void profileThreadName(const char* name);

class ProfileZone {
 public:
  explicit ProfileZone(const char* name) { profileZoneEnter(name); }
  ~ProfileZone() { profileZoneLeave(); }
  ProfileZone(const ProfileZone&) = delete;
  ProfileZone& operator=(const ProfileZone&) = delete;
};

}  // namespace sys
