#pragma once

#include <cstdint>

namespace sys {

// Date-format locales: 0 "de-DE", 1 "en-GB", 2 "en-US"; an index of 3 or more counts as 2.
// Process-wide state, set up on the main thread (selectLanguage, the settings screens).
constexpr uint32_t DATE_LOCALE_COUNT = 3;

// Sets up the system date locale and 24-hour preference from the locale name (the user's when
// null) unless done already; force24Hour fixes 24 hours. Returns the system date locale index.
uint32_t initDateLocale(const char* localeName, bool force, bool force24Hour);
uint32_t resetDateLocale(const char* localeName, bool force24Hour);

// The current index (set up from the system on first use; 2 when nothing is known).
uint32_t dateLocaleIndex();
// Makes an index below 3 current; ignores others.
void setDateLocaleIndex(uint32_t index);
uint32_t systemDateLocaleIndex();
// The best match of the tag among the three tags; 2 when none matches.
uint32_t dateLocaleIndexForTag(const char* tag);
const char* dateLocaleTag(uint32_t index);
// Hands out the three tags (when out is not null) and returns 3.
uint32_t dateLocaleTags(const char* const** out);
// Hands out the three display names in the UI language (when out is not null) and returns 3.
uint32_t dateLocaleDisplayNames(const char16_t* const** out, uint32_t uiLanguage);

bool uses24HourClock();
void setUses24HourClock(bool use24Hour);
bool systemUses24HourClock();
bool uses24HourClockByDefault(uint32_t index);
// 0 Monday or 6 Sunday.
uint32_t firstDayOfWeek(uint32_t index);

// Names in the date locale; null for an index out of range. Weekdays count from Monday (0).
const char16_t* weekdayShortName(uint32_t weekday, uint32_t index);
const char16_t* weekdayName(uint32_t weekday, uint32_t index);
const char16_t* monthShortName(uint32_t month, uint32_t index);
const char16_t* monthName(uint32_t month, uint32_t index);
// 0 before noon, 1 from noon.
const char16_t* dayPeriodName(uint32_t period, uint32_t index);

}  // namespace sys
