#pragma once

#include <cstdint>

namespace sys {

struct SystemTime;

// Date patterns: skeletons such as "dd.MM.yyyy - HH:mm" name the fields a caller wants; the date
// locale's pattern table gives the localised pattern ("dd.MM.y HH:mm"), which formatSystemTime
// renders.

// Field bits of skeletons and patterns.
enum DateField : uint32_t {
  DF_Year2 = 0x1,
  DF_Year = 0x2,
  DF_MonthNumber = 0x4,
  DF_MonthShort = 0x8,
  DF_MonthFull = 0x10,
  DF_Day = 0x20,
  DF_WeekdayShort = 0x40,
  DF_WeekdayFull = 0x80,
  DF_Hour11 = 0x100,  // K
  DF_Hour12 = 0x200,  // h
  DF_Hour23 = 0x400,  // H
  DF_Hour24 = 0x800,  // k
  DF_DayPeriod = 0x1000,
  DF_J = 0x2000,
  DF_Minute = 0x4000,
  DF_Second = 0x8000,
};

// The best pattern for the skeleton in the current date locale and clock, from a process-wide
// cache with counted references; give it back with releaseDatePattern. Any thread.
const char16_t* localizedDatePattern(const char16_t* skeleton);
void releaseDatePattern(const char16_t* pattern);
uint32_t datePatternCacheSize();

// Writes the best pattern (terminated) into destination; capacity holds the room in units on
// entry and the length on return. False for an empty result.
bool bestDatePattern(const char16_t* skeleton, uint32_t length, char16_t* destination,
                     uint32_t* capacity);
// The field bits of a pattern or skeleton.
uint32_t datePatternFields(const char16_t* pattern, uint32_t length);

// Renders ticks (no time-zone change) or a calendar time in the pattern, cut to the capacity and
// terminated; returns the units written. A null pattern writes nothing and returns 0.
uint32_t formatDateTime(uint64_t ticks, const char16_t* pattern, bool withMilliseconds,
                        char16_t* destination, uint32_t capacity);
uint32_t formatSystemTime(const SystemTime& time, char16_t* destination, uint32_t capacity,
                          const char16_t* pattern, bool withMilliseconds);

}  // namespace sys
