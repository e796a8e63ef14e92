/*
 * Converts between 90 kHz tick counts that start at 2000-01-01, Unix seconds, calendar fields and
 * text. Reading the clock and splitting ticks go through 100 ns file time, while building ticks
 * from fields starts from Unix seconds. A tick value does not tell whether it holds UTC or local
 * time, so the caller must choose the matching function: local ticks are split with gmtime_r
 * because the zone offset is already in them, UTC ticks with localtime_r.
 */
#include "foundation/platform/wall_clock.h"

#include <time.h>

#include <cstdio>

namespace sys {

namespace {

constexpr int64_t UNIX_SECONDS_AT_2000 = 946684800;
constexpr uint64_t FILE_TIME_AT_UNIX_EPOCH = 116444736000000000ull;
constexpr char DEFAULT_FORMAT[] = "%d.%b'%y %H:%M:%S";

// Counts 100 ns units and drops the rest: Unix second 1 plus 250 ns gives 116444736010000002.
uint64_t fileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  return static_cast<uint64_t>(seconds) * 10000000ull + static_cast<uint64_t>(nanoseconds / 100) +
         FILE_TIME_AT_UNIX_EPOCH;
}

void fillFromTm(const tm& t, uint16_t milliseconds, SystemTime* out) {
  out->year = static_cast<uint16_t>(t.tm_year + 1900);
  out->month = static_cast<uint16_t>(t.tm_mon + 1);
  out->dayOfWeek = static_cast<uint16_t>(t.tm_wday);
  out->day = static_cast<uint16_t>(t.tm_mday);
  out->hour = static_cast<uint16_t>(t.tm_hour);
  out->minute = static_cast<uint16_t>(t.tm_min);
  out->second = static_cast<uint16_t>(t.tm_sec);
  out->milliseconds = milliseconds;
}

tm toTm(const SystemTime& time) {
  tm t{};
  t.tm_year = time.year - 1900;
  t.tm_mon = time.month - 1;
  t.tm_mday = time.day;
  t.tm_hour = time.hour;
  t.tm_min = time.minute;
  t.tm_sec = time.second;
  t.tm_wday = time.dayOfWeek;
  // Lets mktime find out whether summer time applies; 0 would read a summer date as standard time
  // and shift the result.
  t.tm_isdst = -1;
  return t;
}

// Needed before the conversion because timegm and mktime normalise fields that are out of range
// instead of failing: 31 April would become 1 May. Second 60 is refused; dayOfWeek is not checked.
bool isValid(const SystemTime& time) {
  static constexpr uint8_t DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > DAYS[time.month - 1]) return false;
  const bool leap = (time.year % 4 == 0 && time.year % 100 != 0) || time.year % 400 == 0;
  if (time.month == 2 && time.day == 29 && !leap) return false;
  return time.hour < 24 && time.minute < 60 && time.second < 60 && time.milliseconds < 1000;
}

// Ticks to seconds since 1970 and milliseconds, through the file time as the format defines it.
void splitTicks(uint64_t ticks, time_t* seconds, uint16_t* milliseconds) {
  const uint64_t unit100ns = ticksToFileTime(ticks & WALL_CLOCK_TICK_MASK) - FILE_TIME_AT_UNIX_EPOCH;
  *seconds = static_cast<time_t>(unit100ns / 10000000ull);
  *milliseconds = static_cast<uint16_t>(unit100ns % 10000000ull / 10000);
}

}  // namespace

void timeNow(uint64_t* ticks, bool local) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t seconds = now.tv_sec;
  if (local) {
    // Local wall time read as if it were UTC gives the local seconds.
    tm t;
    const time_t utc = now.tv_sec;
    localtime_r(&utc, &t);
    // At UTC+2, 10:00 UTC has the local fields 12:00, which timegm turns into a count 7200 seconds
    // higher.
    seconds = timegm(&t);
  }
  *ticks = fileTimeToTicks(fileTimeFromUnix(seconds, now.tv_nsec));
}

uint64_t localTimeNow() {
  uint64_t ticks;
  timeNow(&ticks, true);
  return ticks;
}

uint64_t utcTimeNow() {
  uint64_t ticks;
  timeNow(&ticks, false);
  return ticks;
}

// 2000-01-01 00:00:01.500 gives 90000 + 500 * 90 = 135000 ticks. Earlier years fail because the
// unsigned count starts at 2000, and *ticks is then left alone.
bool ticksFromSystemTime(const SystemTime& time, uint64_t* ticks) {
  if (!isValid(time)) return false;
  tm t = toTm(time);
  const int64_t seconds = timegm(&t);
  if (seconds < UNIX_SECONDS_AT_2000) return false;
  *ticks = static_cast<uint64_t>(seconds - UNIX_SECONDS_AT_2000) * WALL_CLOCK_TICKS_PER_SECOND +
           time.milliseconds * 90ull;
  return true;
}

bool ticksToSystemTime(uint64_t ticks, SystemTime* out) {
  time_t seconds;
  uint16_t milliseconds;
  splitTicks(ticks, &seconds, &milliseconds);
  tm t;
  if (!gmtime_r(&seconds, &t)) return false;
  fillFromTm(t, milliseconds, out);
  return true;
}

bool utcTicksToLocalSystemTime(uint64_t utcTicks, SystemTime* out) {
  time_t seconds;
  uint16_t milliseconds;
  splitTicks(utcTicks, &seconds, &milliseconds);
  tm t;
  if (!localtime_r(&seconds, &t)) return false;
  fillFromTm(t, milliseconds, out);
  return true;
}

bool localSystemTimeToUtcTicks(const SystemTime& local, uint64_t* utcTicks) {
  if (!isValid(local)) return false;
  tm t = toTm(local);
  const time_t seconds = mktime(&t);
  // The limit applies to the UTC instant, not the local date: one hour ahead of UTC, 2000-01-01
  // 00:30 still lies in 1999 and fails.
  if (seconds == static_cast<time_t>(-1) || seconds < UNIX_SECONDS_AT_2000) return false;
  *utcTicks = static_cast<uint64_t>(seconds - UNIX_SECONDS_AT_2000) * WALL_CLOCK_TICKS_PER_SECOND +
              local.milliseconds * 90ull;
  return true;
}

uint64_t ntpToTicks(uint64_t ntpTime) {
  // The seconds wrap in 2036: with the top bit clear they count from then (RFC 4330, section 3).
  uint64_t seconds = ntpTime >> 32;
  if (seconds < 0x80000000ull) seconds += 1ull << 32;
  const uint64_t fraction = ntpTime & 0xffffffffull;
  // Adding 2^31 before the shift rounds the fraction to the nearest tick: 0x80000000 becomes
  // 45000. The constant is the 3155673600 seconds from 1900 to 2000 times 90000, so that NTP
  // second maps to tick 0.
  return seconds * WALL_CLOCK_TICKS_PER_SECOND + ((fraction * 90000 + (1ull << 31)) >> 32) -
         284010624000000ull;
}

size_t dateTimeExtToString(const SystemTime& time, char* destination, size_t capacity,
                           const char* format, bool withMilliseconds) {
  if (capacity == 0) return 0;
  const tm t = toTm(time);
  size_t length = strftime(destination, capacity, format, &t);
  // strftime leaves the buffer's contents undefined when the text does not fit, so the string is
  // ended here.
  if (length == 0) destination[0] = '\0';
  // Five bytes hold the point, three digits and the terminator; with less room the milliseconds
  // are left out, not cut.
  if (withMilliseconds && capacity - length >= 5) {
    length += static_cast<size_t>(
        std::snprintf(destination + length, capacity - length, ".%03u", time.milliseconds % 1000u));
  }
  return length;
}

// Ticks of 0 stand for the current local time, so the start of 2000 itself cannot be formatted
// here.
size_t formatLocalTicks(uint64_t localTicks, char* destination, size_t capacity, const char* format,
                        bool withMilliseconds) {
  SystemTime time;
  if (!ticksToSystemTime(localTicks ? localTicks : localTimeNow(), &time)) return 0;
  return dateTimeExtToString(time, destination, capacity, format ? format : DEFAULT_FORMAT,
                             withMilliseconds);
}

size_t formatUtcTicksAsLocal(uint64_t utcTicks, char* destination, size_t capacity,
                             const char* format, bool withMilliseconds) {
  SystemTime time;
  if (!utcTicksToLocalSystemTime(utcTicks ? utcTicks : utcTimeNow(), &time)) return 0;
  return dateTimeExtToString(time, destination, capacity, format ? format : DEFAULT_FORMAT,
                             withMilliseconds);
}

}  // namespace sys
