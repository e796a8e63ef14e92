#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {

// Dump kinds: 0 a dump file (signal or code, registers, backtrace, memory map); 1 that file and a
// full core of the process.
constexpr uint32_t DUMP_NORMAL = 0;
constexpr uint32_t DUMP_FULL_MEMORY = 1;

// What a dump records about the failure; null pointers where there is nothing to say.
struct CrashContext {
  int signal;             // 0 when the dump was asked for
  int signalCode;         // si_code
  uint32_t code;          // 0xABAD1DEA for a fatal assertion, 0 otherwise
  const void* faultAddress;
  void* machineContext;   // the ucontext_t of the signal, or null for the calling point
};

// Calendar time the dump is named after.
struct DumpTime {
  int year, month, day, hour, minute, second;
};
// Local time now; tests replace it to fix the dump's name. Called from the signal handler, so it
// must be async-signal-safe.
using DumpClock = void (*)(DumpTime* now);

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack. The
// folder (created) is the given one or ${XDG_DATA_HOME:-$HOME/.local/share}/Tavik/Vireska/crashes/.
// Once at start-up, on the main thread.
void installCrashHandler(bool fullMemory, const char* folder, uint32_t major, uint32_t minor, uint32_t build,
                         uint32_t revision);
// Writes one dump file named after the version and the local time; false when it cannot be
// created. Async-signal-safe.
bool writeMinidump(const CrashContext* context, uint32_t kind);
// Writes a dump of the running process at the calling point and returns; any thread.
void writeCrashDumpNow(uint32_t kind);

// "Vireska_<a>.<b>.<c>.<d>_<YYYY-MM-DD_hh-mm-ss>.dmp" into out; the length, or 0 when it does not fit.
size_t formatCrashDumpName(char* out, size_t capacity, const uint32_t version[4], const DumpTime& time);
void setCrashDumpClock(DumpClock clock);
// The folder dumps go to, ending in '/'; empty before installCrashHandler.
const char* crashDumpFolder();

// Marks the process as ending on a fatal assertion: the next crash signal records this code.
void setPendingCrashCode(uint32_t code);

}  // namespace sys
