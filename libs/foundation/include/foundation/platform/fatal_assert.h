#pragma once

namespace sys {

// Run when the user asks for a dump from the assertion box.
using DumpCallback = void (*)();

// Shows the assertion box ("Application Error") and ends the process through the crash handler
// with the code 0xABAD1DEA. Any thread. Never returns.
[[noreturn]] void fatalAssert(const char* file, int line, const char* condition, const char* message);

// Sets the version text shown in the box (at most 127 characters) and the dump callback.
void setFatalAssertInfo(const char* version, DumpCallback dumpCallback);

// The code the crash handler records for a fatal assertion.
constexpr unsigned FATAL_ASSERT_CODE = 0xABAD1DEAu;

}  // namespace sys

// Broken invariants of our own; never for outside input.
#define FATAL_ASSERT(condition) \
  ((condition) ? (void)0 : ::sys::fatalAssert(__FILE__, __LINE__, #condition, nullptr))
#define FATAL_ASSERT_MSG(condition, message) \
  ((condition) ? (void)0 : ::sys::fatalAssert(__FILE__, __LINE__, #condition, message))
// For assertions whose source the caller names (e.g. "task").
#define FATAL_ASSERT_AT(source, condition, message) \
  ((condition) ? (void)0 : ::sys::fatalAssert(source, __LINE__, #condition, message))
