#pragma once

#include "foundation/platform/profiler_hook.h"

// Reports a named zone to the profiler hook for the lifetime of the object.
class ProfileZone {
 public:
  explicit ProfileZone(const char* name) { sys::profileZoneEnter(name); }
  ~ProfileZone() { sys::profileZoneLeave(); }
  ProfileZone(const ProfileZone&) = delete;
  ProfileZone& operator=(const ProfileZone&) = delete;
};
