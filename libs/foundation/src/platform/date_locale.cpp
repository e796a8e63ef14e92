/*
 * Keeps two sets of date settings, those found on the system and those chosen in the program, and
 * serves names and defaults for the date locales from constant tables. initDateLocale turns a
 * locale tag into a table index and a clock style. Getters that find their value unset call it
 * first, so no explicit start is needed. A chosen index or clock wins over the system one and
 * survives a forced reset. Index 2, en-US, stands in when no locale is found or an index is out of
 * range.
 */
#include "foundation/platform/date_locale.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "foundation/platform/language.h"
#include "platform/linux/user_locale.h"

namespace sys {

namespace {

constexpr const char* TAGS[DATE_LOCALE_COUNT] = {"de-DE", "en-GB", "en-US"};
// Counted with Monday as 0, like the weekday tables below, so the 6 for en-US means Sunday.
constexpr uint32_t FIRST_DAY[DATE_LOCALE_COUNT] = {0, 0, 6};
constexpr bool DEFAULT_24_HOUR[DATE_LOCALE_COUNT] = {true, true, false};

constexpr const char16_t* DISPLAY_NAMES[LANGUAGE_COUNT][DATE_LOCALE_COUNT] = {
    {u"Deutsch (Deutschland)", u"Englisch (Vereinigtes Königreich)", u"Englisch (Vereinigte Staaten)"},
    {u"German (Germany)", u"English (United Kingdom)", u"English (United States)"},
};

// Names per language of dates: 0 German, 1 English (en-GB and en-US).
constexpr const char16_t* WEEKDAY_SHORT[2][7] = {
    {u"Mo.", u"Di.", u"Mi.", u"Do.", u"Fr.", u"Sa.", u"So."},
    {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"},
};
constexpr const char16_t* WEEKDAY_FULL[2][7] = {
    {u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag", u"Sonntag"},
    {u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday"},
};
constexpr const char16_t* MONTH_SHORT[2][12] = {
    {u"Jan.", u"Feb.", u"März", u"Apr.", u"Mai", u"Juni", u"Juli", u"Aug.", u"Sep.", u"Okt.", u"Nov.",
     u"Dez."},
    {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"},
};
constexpr const char16_t* MONTH_FULL[2][12] = {
    {u"Januar", u"Februar", u"März", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September",
     u"Oktober", u"November", u"Dezember"},
    {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
     u"October", u"November", u"December"},
};
constexpr const char16_t* DAY_PERIOD[2][2] = {{u"vorm.", u"nachm."}, {u"am", u"pm"}};

// -1 while unset. Written on the main thread; atomics let other threads read a whole value.
std::atomic<int> currentIndex{-1};
// Wins over system24Hour once set; initDateLocale does not touch it, even when forced.
std::atomic<int> current24Hour{-1};
std::atomic<int> systemIndex{-1};
std::atomic<int> system24Hour{-1};
std::atomic<bool> initialised{false};

// An index past the end becomes 2, which keeps the table lookups below in bounds: 7 gives en-US.
uint32_t clampIndex(uint32_t index) { return index < DATE_LOCALE_COUNT ? index : 2; }
int nameLanguage(uint32_t index) { return clampIndex(index) == 0 ? 0 : 1; }

// The fallback when the platform cannot tell: 24 hours exactly when "%p" prints nothing.
bool dayPeriodIsEmpty(const char* tag) {
  // This changes the time locale as a side effect; initDateLocale sets the supported tag again
  // afterwards.
  setTimeLocale(tag);
  std::tm noon{};
  noon.tm_hour = 12;
  // Day 0 is outside the range of tm_mday, so the zeroed struct needs a real day.
  noon.tm_mday = 1;
  char text[16];
  return std::strftime(text, sizeof(text), "%p", &noon) == 0;
}

}  // namespace

uint32_t initDateLocale(const char* localeName, bool force, bool force24Hour) {
  if (initialised.load() && !force) {
    if (currentIndex.load() < 0) currentIndex.store(systemIndex.load());
    return static_cast<uint32_t>(systemIndex.load());
  }
  char userTag[64];
  const char* tag = localeName;
  if (!tag && userLocaleTag(LCAT_Time, userTag, sizeof(userTag))) tag = userTag;
  // Nothing is stored here. On a first start initialised stays false, and a later call tries
  // again.
  if (!tag) return systemIndex.load() >= 0 ? static_cast<uint32_t>(systemIndex.load()) : 2;

  const uint32_t index = dateLocaleIndexForTag(tag);
  bool use24;
  // The clock comes from the first source that applies: the forced flag, the table for an exact
  // tag, the platform, then the "%p" test. A tag such as de-AT equals no table entry, so the
  // platform is asked about it.
  if (force24Hour) {
    use24 = true;
  } else if (std::strcmp(tag, TAGS[index]) == 0) {
    use24 = DEFAULT_24_HOUR[index];
  } else {
    const int platform = localeUses24Hour(tag);
    use24 = platform >= 0 ? platform == 1 : dayPeriodIsEmpty(tag);
  }
  systemIndex.store(static_cast<int>(index));
  system24Hour.store(use24 ? 1 : 0);
  setTimeLocale(TAGS[index]);
  // A forced run refreshes the system values but leaves an index chosen earlier alone.
  if (currentIndex.load() < 0) currentIndex.store(static_cast<int>(index));
  // Set last, so a thread that sees true also finds the system values stored.
  initialised.store(true);
  return index;
}

uint32_t resetDateLocale(const char* localeName, bool force24Hour) {
  return initDateLocale(localeName, true, force24Hour);
}

uint32_t dateLocaleIndex() {
  if (currentIndex.load() < 0) initDateLocale(nullptr, false, false);
  const int index = currentIndex.load();
  return index >= 0 ? static_cast<uint32_t>(index) : 2;
}

void setDateLocaleIndex(uint32_t index) {
  // An index out of range is dropped and the earlier choice stays.
  if (index < DATE_LOCALE_COUNT) currentIndex.store(static_cast<int>(index));
}

uint32_t systemDateLocaleIndex() {
  if (systemIndex.load() < 0) initDateLocale(nullptr, false, false);
  const int index = systemIndex.load();
  return index >= 0 ? static_cast<uint32_t>(index) : 2;
}

uint32_t dateLocaleIndexForTag(const char* tag) {
  const int match = tag ? matchLanguageTag(tag, TAGS, DATE_LOCALE_COUNT) : -1;
  return match >= 0 ? static_cast<uint32_t>(match) : 2;
}

const char* dateLocaleTag(uint32_t index) { return TAGS[clampIndex(index)]; }

uint32_t dateLocaleTags(const char* const** out) {
  // A caller that wants just the count may pass null.
  if (out) *out = TAGS;
  return DATE_LOCALE_COUNT;
}

uint32_t dateLocaleDisplayNames(const char16_t* const** out, uint32_t uiLanguage) {
  if (out) *out = DISPLAY_NAMES[uiLanguage < LANGUAGE_COUNT ? uiLanguage : LANGUAGE_ENGLISH];
  return DATE_LOCALE_COUNT;
}

bool uses24HourClock() {
  const int current = current24Hour.load();
  if (current >= 0) return current == 1;
  return systemUses24HourClock();
}

void setUses24HourClock(bool use24Hour) { current24Hour.store(use24Hour ? 1 : 0); }

bool systemUses24HourClock() {
  if (system24Hour.load() < 0) initDateLocale(nullptr, false, false);
  const int system = system24Hour.load();
  // If no system locale could be found, the clock follows the default of the current date locale.
  return system >= 0 ? system == 1 : uses24HourClockByDefault(dateLocaleIndex());
}

bool uses24HourClockByDefault(uint32_t index) { return DEFAULT_24_HOUR[clampIndex(index)]; }

uint32_t firstDayOfWeek(uint32_t index) { return FIRST_DAY[clampIndex(index)]; }

// Weekday 0 is Monday. A weekday past 6 gives null instead of a name, as a month or period out of
// range does below.
const char16_t* weekdayShortName(uint32_t weekday, uint32_t index) {
  return weekday < 7 ? WEEKDAY_SHORT[nameLanguage(index)][weekday] : nullptr;
}

const char16_t* weekdayName(uint32_t weekday, uint32_t index) {
  return weekday < 7 ? WEEKDAY_FULL[nameLanguage(index)][weekday] : nullptr;
}

const char16_t* monthShortName(uint32_t month, uint32_t index) {
  return month < 12 ? MONTH_SHORT[nameLanguage(index)][month] : nullptr;
}

const char16_t* monthName(uint32_t month, uint32_t index) {
  return month < 12 ? MONTH_FULL[nameLanguage(index)][month] : nullptr;
}

const char16_t* dayPeriodName(uint32_t period, uint32_t index) {
  return period < 2 ? DAY_PERIOD[nameLanguage(index)][period] : nullptr;
}

}  // namespace sys
