#pragma once

#include "foundation/platform/profiler_hook.h"

// Reports a named zone to the profiler hook for the lifetime of the object. Without a profiler
// attached it costs a test of the hook's pointer, so that it may stand in per-view loops.
class ProfileZone {
 public:
  explicit ProfileZone(const char* name) : active_(sys::g_profilerApi != nullptr) {
    if (active_) sys::profileZoneEnter(name);
  }
  ~ProfileZone() {
    if (active_) sys::profileZoneLeave();
  }
  ProfileZone(const ProfileZone&) = delete;
  ProfileZone& operator=(const ProfileZone&) = delete;

 private:
  bool active_;
};
