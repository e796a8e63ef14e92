#include "foundation/platform/profiler_hook.h"

#include <gtest/gtest.h>

#include "foundation/platform/mutex.h"

namespace {

TEST(ProfilerHook, ProfilerOptionsAreAcceptedAndIgnoredWithoutAProfiler) {
  const char* argv[] = {"vireska", "-tm-host", "127.0.0.1", "-tm-capture-file", "out.tm", "-help", "tavikvireska://x"};
  sys::initProfilerHook(7, argv, nullptr);
  EXPECT_EQ(sys::g_profilerApi, nullptr);
  EXPECT_STREQ(argv[2], "127.0.0.1");
  // Reports stay no-ops: zones, locks and allocation events.
  {
    sys::ProfileZone zone("zone");
    sys::Mutex mutex("reported");
    sys::ScopedLock lock(mutex);
    sys::profileAlloc(argv, 8, "test");
    sys::profileFree(argv);
  }
  sys::shutdownProfiler();
  EXPECT_EQ(sys::g_profilerApi, nullptr);
}

}  // namespace
