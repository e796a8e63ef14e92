#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {

// Wall-clock time: u64 counts of 90 kHz ticks since 2000-01-01 00:00, UTC or local as each
// operation says, with a resolution of 100 microseconds. Any thread.

constexpr uint64_t WALL_CLOCK_TICKS_PER_SECOND = 90000;
// Only these low 51 bits are used when ticks become a calendar time.
constexpr uint64_t WALL_CLOCK_TICK_MASK = (1ull << 51) - 1;

// A calendar time, laid out as the platform-neutral record the callers fill: month 1-12,
// dayOfWeek 0 = Sunday.
struct SystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// File time (100 ns units since 1601-01-01) to ticks and back, truncating.
constexpr uint64_t fileTimeToTicks(uint64_t fileTime) {
  return (fileTime - 125911584000000000ull) / 1000 * 9;
}
constexpr uint64_t ticksToFileTime(uint64_t ticks) { return (ticks / 9 + 125911584000000ull) * 1000; }

void timeNow(uint64_t* ticks, bool local);
uint64_t localTimeNow();
uint64_t utcTimeNow();

// The calendar time as ticks, without a time-zone change; false for an invalid record or a time
// before 2000 (ticks left untouched).
bool ticksFromSystemTime(const SystemTime& time, uint64_t* ticks);
// The ticks as a calendar time, without a time-zone change; false when it cannot be converted
// (out left untouched).
bool ticksToSystemTime(uint64_t ticks, SystemTime* out);
// UTC ticks as local calendar time in the process's time zone.
bool utcTicksToLocalSystemTime(uint64_t utcTicks, SystemTime* out);
// Local calendar time back to UTC ticks; a local time that occurs twice on a change from summer
// time takes the C library's choice.
bool localSystemTimeToUtcTicks(const SystemTime& local, uint64_t* utcTicks);

// NTP time (seconds since 1900 in the high 32 bits, fraction in the low 32) to ticks; seconds
// below 2^31 are of the era that began in 2036.
uint64_t ntpToTicks(uint64_t ntpTime);

// Formats with the C library's strftime; with milliseconds and at least 5 characters left,
// "." and three digits follow. Returns the length (0 when the format did not fit).
size_t dateTimeExtToString(const SystemTime& time, char* destination, size_t capacity,
                           const char* format, bool withMilliseconds);
// Local ticks (0 = now) with the format, "%d.%b'%y %H:%M:%S" when null.
size_t formatLocalTicks(uint64_t localTicks, char* destination, size_t capacity, const char* format,
                        bool withMilliseconds);
// UTC ticks (0 = now) shown as local time, with the same default format.
size_t formatUtcTicksAsLocal(uint64_t utcTicks, char* destination, size_t capacity,
                             const char* format, bool withMilliseconds);

}  // namespace sys

// The calendar record under the name the date picker and its owners use.
using SYSTEMTIME = sys::SystemTime;
