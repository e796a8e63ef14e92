/*
 * Lets forked children crash, assert or ask for a dump, then checks their wait status and the
 * files they leave. Where a dump is expected, the parent makes the folder before the fork, so the
 * file outlives the child and the parent can read it. Most children swap in a fixed clock after
 * installing the handler, which makes the dump's name predictable. A child that should survive the
 * call leaves with 42, which differs from the 0 that runInChild uses when a body simply returns.
 */
#include "foundation/platform/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "crash_test_support.h"
#include "foundation/platform/fatal_assert.h"

namespace {

using crash_test::runInChild;
using crash_test::TempFolder;

const sys::DumpTime FIXED_TIME{2024, 3, 5, 14, 7, 9};
const char* const FIXED_NAME = "Vireska_2.2.0.36_2024-03-05_14-07-09.dmp";

void fixedClock(sys::DumpTime* now) { *now = FIXED_TIME; }

// The version numbers and the fixed clock must agree with FIXED_NAME, since the tests look the
// dump up by that name.
void installForTest(const TempFolder& folder, bool fullMemory = false) {
  sys::installCrashHandler(fullMemory, folder.path().c_str(), 2, 2, 0, 36);
  sys::setCrashDumpClock(fixedClock);
}

TEST(CrashHandler, DumpFileNames) {
  struct Case {
    uint32_t version[4];
    sys::DumpTime time;
    const char* expected;
  };
  const Case cases[] = {
      {{2, 2, 0, 36}, FIXED_TIME, FIXED_NAME},
      {{10, 0, 1234, 5}, {1999, 12, 31, 23, 59, 59}, "Vireska_10.0.1234.5_1999-12-31_23-59-59.dmp"},
      {{0, 0, 0, 0}, {2026, 1, 1, 0, 0, 0}, "Vireska_0.0.0.0_2026-01-01_00-00-00.dmp"},
  };
  for (const Case& c : cases) {
    char name[128];
    EXPECT_EQ(sys::formatCrashDumpName(name, sizeof(name), c.version, c.time), std::strlen(c.expected));
    EXPECT_STREQ(name, c.expected);
  }
  // The name has 40 characters and cannot fit in 20 bytes. The expected result is 0 and an empty
  // string, not a shortened name.
  char tooSmall[20];
  EXPECT_EQ(sys::formatCrashDumpName(tooSmall, sizeof(tooSmall), cases[0].version, FIXED_TIME), 0u);
  EXPECT_STREQ(tooSmall, "");
}

TEST(CrashHandler, FaultWritesRegistersBacktraceAndMemoryMapThenEndsOnTheSignal) {
  TempFolder folder;
  static void* page;
  // A page without access rights gives a write fault at a known address. It is mapped before the
  // fork, so the child faults at the same address that the parent later looks for in the dump.
  page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  int status = runInChild([&] {
    installForTest(folder);
    *static_cast<volatile int*>(page) = 1;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  ASSERT_EQ(folder.files(), std::vector<std::string>{FIXED_NAME});
  std::string dump = folder.read(FIXED_NAME);
  char address[48];
  std::snprintf(address, sizeof(address), "fault address: 0x%016lx", reinterpret_cast<unsigned long>(page));
  for (const char* expected : {"version: 2.2.0.36", "time: 2024-03-05 14:07:09", "kind: 0 (normal)",
                               "signal: 11 SIGSEGV", "registers:\n  rip 0x", "backtrace:\n  #00 0x",
                               "memory map:\n", "[stack]"}) {
    EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
  }
  EXPECT_NE(dump.find(address), std::string::npos) << address;
  // The frames carry symbol names down to this test.
  EXPECT_NE(dump.find("FaultWritesRegistersBacktrace"), std::string::npos) << dump;
  // A plain fault has no assertion code, so the line that the assertion test expects must be
  // absent here.
  EXPECT_EQ(dump.find("code: "), std::string::npos);
  munmap(page, 4096);
}

TEST(CrashHandler, FatalAssertionRecordsItsCodeAndEndsOnSigabrt) {
  struct Case {
    bool withCallback;
  };
  for (Case c : {Case{false}, Case{true}}) {
    TempFolder folder;
    int status = runInChild([&] {
      installForTest(folder);
      // Without a display the box answers No: the dump callback must not run.
      sys::DumpCallback markRun = [] {
        // The marker lands in the dump folder, so a callback that ran would add a second name and
        // fail the comparison of the file list. The name is appended without a separator, which
        // relies on crashDumpFolder() ending in a slash.
        std::string marker = std::string(sys::crashDumpFolder()) + "callback-ran";
        close(open(marker.c_str(), O_CREAT | O_WRONLY, 0600));
      };
      sys::setFatalAssertInfo("2.2.0.36", c.withCallback ? markRun : nullptr);
      FATAL_ASSERT_MSG(1 + 1 == 3, "arithmetic");
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    ASSERT_EQ(folder.files(), std::vector<std::string>{FIXED_NAME});
    std::string dump = folder.read(FIXED_NAME);
    EXPECT_NE(dump.find("code: 0xabad1dea\nsignal: 6 SIGABRT"), std::string::npos) << dump;
    EXPECT_NE(dump.find("fatalAssert"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("fault address"), std::string::npos);
  }
}

TEST(CrashHandler, DumpNowReturnsAndNamesTheLocalTime) {
  TempFolder folder;
  time_t before = time(nullptr);
  int status = runInChild([&] {
    sys::installCrashHandler(false, folder.path().c_str(), 2, 2, 0, 36);
    sys::writeCrashDumpNow(sys::DUMP_NORMAL);
    _exit(42);
  });
  time_t after = time(nullptr);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  auto files = folder.files();
  ASSERT_EQ(files.size(), 1u);
  bool matched = false;
  // This child uses the real clock, so the exact second is unknown. Every second from before the
  // fork to after the wait is tried: if the two times are 100 and 101, two names are candidates.
  for (time_t t = before; t <= after; ++t) {
    tm local;
    localtime_r(&t, &local);
    // tm counts years from 1900 and months from 0, while DumpTime holds calendar values.
    sys::DumpTime time{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    const uint32_t version[4] = {2, 2, 0, 36};
    char name[128];
    sys::formatCrashDumpName(name, sizeof(name), version, time);
    matched = matched || files[0] == name;
  }
  EXPECT_TRUE(matched) << files[0];
  std::string dump = folder.read(files[0]);
  EXPECT_NE(dump.find("signal: none (requested)\nregisters:"), std::string::npos) << dump;
  EXPECT_NE(dump.find("writeCrashDumpNow"), std::string::npos);
}

TEST(CrashHandler, FullMemoryDumpAlsoEndsAChildOnACoreAndTheCallerGoesOn) {
  TempFolder folder;
  int status = runInChild([&] {
    installForTest(folder, true);
    sys::writeCrashDumpNow(sys::DUMP_FULL_MEMORY);
    _exit(42);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  // The dump is read by its name and the folder is not listed, so further files beside it do not
  // fail the test.
  std::string dump = folder.read(FIXED_NAME);
  EXPECT_NE(dump.find("kind: 1 (full memory)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("core: process "), std::string::npos) << dump;
}

TEST(CrashHandler, UnwritableFolderWritesNothingAndReturns) {
  int status = runInChild([] {
    sys::installCrashHandler(false, "/proc/no-such-folder", 1, 0, 0, 0);
    sys::writeCrashDumpNow(sys::DUMP_NORMAL);
    // The exit status carries the result of writeMinidump: 42 if it reports failure, 1 if it
    // claims success. Reaching this line also shows that the call before it returned.
    _exit(sys::writeMinidump(nullptr, sys::DUMP_NORMAL) ? 1 : 42);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

}  // namespace
