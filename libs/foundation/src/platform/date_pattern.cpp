/*
 * Turns a skeleton, a list of wanted date and time fields, into a pattern for the current date
 * locale, and turns a pattern plus a time into text. datePatternFields reduces the skeleton to a
 * bit mask, adaptToClock bends its hour fields to the clock setting, and bestDatePattern scores
 * the table rows against the mask. localizedDatePattern keeps the results in a shared,
 * reference-counted cache under a mutex, so its callers pair it with releaseDatePattern.
 * formatSystemTime walks a pattern letter by letter and writes through the same bounded Writer.
 */
#include "foundation/platform/date_pattern.h"

#include <string>
#include <unordered_map>

#include "foundation/platform/date_locale.h"
#include "foundation/platform/mutex.h"
#include "foundation/platform/wall_clock.h"
#include "platform/date_pattern_tables.h"

namespace sys {

namespace {

constexpr uint32_t TIME_FIELDS = 0xcf00;
constexpr uint32_t DATE_FIELDS = 0xff;
// Each mask gathers the alternative forms of one thing, such as the number, short and full month
// in 0x1c, so score can tell a different form from a missing field.
constexpr uint32_t DATE_GROUPS[] = {0x3, 0x20, 0xc0, 0x1c};
constexpr uint32_t TIME_GROUPS[] = {0x4000, 0x8000, 0x300, 0xc00};
constexpr uint32_t MAX_CACHED_PATTERN = 27;  // units, without the terminator
constexpr int NO_SCORE = 1 << 30;

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Exactly two letters y mean the short year; y and yyyy both mean the full one. Letters without a
// field give 0 and leave the mask unchanged.
uint32_t fieldOfRun(char16_t letter, uint32_t run) {
  switch (letter) {
    case u'y':
    case u'Y':
      return run == 2 ? DF_Year2 : DF_Year;
    case u'M':
    case u'L':
      return run <= 2 ? DF_MonthNumber : run == 3 ? DF_MonthShort : DF_MonthFull;
    case u'd': return DF_Day;
    case u'E': return run <= 3 ? DF_WeekdayShort : DF_WeekdayFull;
    case u'K': return DF_Hour11;
    case u'h': return DF_Hour12;
    case u'H': return DF_Hour23;
    case u'k': return DF_Hour24;
    case u'a': return DF_DayPeriod;
    case u'j': return DF_J;
    case u'm': return DF_Minute;
    case u's': return DF_Second;
    default: return 0;
  }
}

// Makes the skeleton's hours follow the clock setting while keeping where they start: K and H
// count from 0, h and k from 1. On a 24-hour clock h plus a becomes k alone; on a 12-hour clock H
// becomes K plus a.
uint32_t adaptToClock(uint32_t fields, bool use24Hour) {
  if (use24Hour) {
    if (fields & (DF_Hour12 | DF_DayPeriod)) {
      fields = (fields & ~(DF_Hour12 | DF_DayPeriod | DF_Hour23)) | DF_Hour24;
    }
    if (fields & DF_Hour11) fields = (fields & ~DF_Hour11) | DF_Hour23;
  } else {
    if (fields & DF_Hour23) fields = (fields & ~DF_Hour23) | DF_Hour11 | DF_DayPeriod;
    if (fields & DF_Hour24) fields = (fields & ~DF_Hour24) | DF_Hour12 | DF_DayPeriod;
  }
  return fields;
}

// Lower is better. A group present on one side alone costs 4, another form of the same thing costs
// 1, and a row that also shows the other kind of field costs 4 more. Differing forms add at most
// 3, as the day has a single form, so a total under 4 means that the same groups are present.
int score(uint32_t requested, uint32_t shown, uint32_t otherKind, const uint32_t* groups) {
  int total = (shown & otherKind) ? 4 : 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t r = requested & groups[i];
    const uint32_t s = shown & groups[i];
    if (r == s) continue;
    total += (r == 0) != (s == 0) ? 4 : 1;
  }
  return total;
}

// Appends within a capacity that keeps one unit for the terminator.
struct Writer {
  char16_t* out;
  uint32_t capacity;
  uint32_t length = 0;

  // A capacity of 28 takes 27 units; 0 or 1 takes none.
  bool room() const { return length + 1 < capacity; }
  void put(char16_t c) {
    if (room()) out[length++] = c;
  }
  // A null text adds nothing, which covers the name functions when they return null.
  void put(const char16_t* text) {
    while (text && *text) put(*text++);
  }
  // Digits are gathered from the lowest up, padded, then written backwards: 7 with two digits is
  // held as 7, 0 and comes out as 07. A longer value is not cut to minDigits.
  void number(uint32_t value, int minDigits) {
    char16_t digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    } while (value);
    while (n < minDigits) digits[n++] = u'0';
    while (n) put(digits[--n]);
  }
  uint32_t finish() {
    // With a capacity of 0 there is no unit for the terminator either.
    if (capacity) out[length] = 0;
    return length;
  }
};

struct CacheKey {
  std::u16string skeleton;
  uint32_t dateLocale;
  bool use24Hour;
  bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
  size_t operator()(const CacheKey& key) const {
    uint32_t h = 0;
    // Both bytes of a unit enter the hash; keys with equal hashes are told apart by operator==.
    for (char16_t unit : key.skeleton) h = ((static_cast<uint32_t>(unit & 0xff) + h * 101) * 101) + (unit >> 8);
    return h ^ (key.dateLocale << 1) ^ static_cast<uint32_t>(key.use24Hour);
  }
};

struct CacheEntry {
  uint32_t references;
  char16_t text[MAX_CACHED_PATTERN + 1];
};

// The cache is keyed by the locale and clock too, so a change in the settings never hands out a
// pattern made for the old ones.
struct DatePatternCache {
  Mutex mutex{"DatePatternCache"};
  std::unordered_map<CacheKey, CacheEntry, CacheKeyHash> entries;  // guarded by mutex
};

DatePatternCache& cache() {
  static DatePatternCache instance;
  return instance;
}

}  // namespace

uint32_t datePatternFields(const char16_t* pattern, uint32_t length) {
  uint32_t fields = 0;
  bool quoted = false;
  uint32_t i = 0;
  while (i < length && pattern[i]) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      // A doubled quote toggles twice and so leaves the state as it was.
      quoted = !quoted;
      ++i;
      continue;
    }
    if (quoted || !isLetter(c)) {
      ++i;
      continue;
    }
    uint32_t run = 1;
    while (i + run < length && pattern[i + run] == c) ++run;
    fields |= fieldOfRun(c, run);
    i += run;
  }
  return fields;
}

bool bestDatePattern(const char16_t* skeleton, uint32_t length, char16_t* destination,
                     uint32_t* capacity) {
  Writer out{destination, *capacity};
  const uint32_t fields = adaptToClock(datePatternFields(skeleton, length), uses24HourClock());
  // One field or none needs no row: the skeleton itself serves as the pattern, so MMMM stays MMMM.
  if (__builtin_popcount(fields) <= 1) {
    for (uint32_t i = 0; i < length && skeleton[i]; ++i) out.put(skeleton[i]);
  } else {
    uint32_t count = 0;
    const DatePatternRow* rows = datePatternTable(dateLocaleIndex(), &count);
    int bestDate = NO_SCORE, bestTime = NO_SCORE;
    uint32_t dateRow = 0, timeRow = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (fields & DATE_FIELDS) {
        const int s = score(fields, rows[i].fields, TIME_FIELDS, DATE_GROUPS);
        // On a tie the later row wins, so table order matters. yMMMd in en-US scores 0 with both
        // "MMM d, y G" and "MMM d, y", and the second is kept.
        if (s <= bestDate) {
          bestDate = s;
          dateRow = i;
        }
      }
      if (fields & TIME_FIELDS) {
        const int s = score(fields, rows[i].fields, DATE_FIELDS, TIME_GROUPS);
        if (s <= bestTime) {
          bestTime = s;
          timeRow = i;
        }
      }
    }
    // Date and time rows are picked separately, and one counts if it has the wanted field groups.
    // yMMMMd in en-US finds no row with a full month, so "MMM d, y" is taken with a score of 1. If
    // neither search succeeds, the output is empty and the result false.
    const bool dateWritten = bestDate < 4;
    if (dateWritten) out.put(rows[dateRow].pattern);
    if (bestTime < 4 && !(dateWritten && timeRow == dateRow) &&
        !(dateWritten && (rows[dateRow].fields & TIME_FIELDS))) {
      // Joined date first: yMMMdHHmm on a 24-hour clock in en-US gives "MMM d, y HH:mm".
      if (dateWritten) out.put(u' ');
      out.put(rows[timeRow].pattern);
    }
  }
  *capacity = out.finish();
  return *capacity > 0;
}

const char16_t* localizedDatePattern(const char16_t* skeleton) {
  if (!skeleton) return nullptr;
  DatePatternCache& c = cache();
  CacheKey key{skeleton, dateLocaleIndex(), uses24HourClock()};
  ScopedLock lock(c.mutex);
  auto found = c.entries.find(key);
  if (found != c.entries.end()) {
    ++found->second.references;
    return found->second.text;
  }
  CacheEntry entry;
  entry.references = 1;
  uint32_t capacity = MAX_CACHED_PATTERN + 1;
  // A skeleton without a match is cached too, as an empty string.
  bestDatePattern(skeleton, static_cast<uint32_t>(key.skeleton.size()), entry.text, &capacity);
  auto inserted = c.entries.emplace(std::move(key), entry).first;
  // Elements of an unordered_map keep their address when it grows, so this pointer holds until the
  // last matching release erases the entry.
  return inserted->second.text;
}

void releaseDatePattern(const char16_t* pattern) {
  if (!pattern) return;
  DatePatternCache& c = cache();
  ScopedLock lock(c.mutex);
  for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
    // Compares addresses, not text: callers must hand back the very pointer they got, as a copy
    // finds no entry and is ignored.
    if (it->second.text == pattern) {
      if (--it->second.references == 0) c.entries.erase(it);
      return;
    }
  }
}

uint32_t datePatternCacheSize() {
  DatePatternCache& c = cache();
  ScopedLock lock(c.mutex);
  return static_cast<uint32_t>(c.entries.size());
}

uint32_t formatSystemTime(const SystemTime& time, char16_t* destination, uint32_t capacity,
                          const char16_t* pattern, bool withMilliseconds) {
  if (!pattern || capacity == 0) return 0;
  const uint32_t locale = dateLocaleIndex();
  // dayOfWeek counts from Sunday as 0, which becomes 6 here, while Monday's 1 becomes 0.
  const uint32_t weekday = (time.dayOfWeek + 6u) % 7u;  // Monday first
  // Names fall back to January for a month outside 1 to 12, which keeps the table index valid; the
  // numeric forms print the month as given.
  const uint32_t month = time.month >= 1 && time.month <= 12 ? time.month - 1u : 0u;
  Writer out{destination, capacity};
  uint32_t i = 0;
  while (pattern[i]) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      if (pattern[i + 1] == u'\'') {  // '' is a literal quote
        out.put(u'\'');
        i += 2;
        continue;
      }
      ++i;
      while (pattern[i]) {
        if (pattern[i] == u'\'') {
          if (pattern[i + 1] != u'\'') break;
          ++i;  // '' inside quotes is a quote too
        }
        out.put(pattern[i++]);
      }
      // An unclosed quote ends at the terminator, which must not be stepped over.
      if (pattern[i]) ++i;
      continue;
    }
    if (!isLetter(c)) {
      out.put(c);
      ++i;
      continue;
    }
    uint32_t run = 1;
    while (pattern[i + run] == c) ++run;
    i += run;
    const int digits = run >= 2 ? 2 : 1;
    switch (c) {
      case u'E':
        out.put(run <= 3 ? weekdayShortName(weekday, locale) : weekdayName(weekday, locale));
        break;
      case u'M':
      case u'L':
        if (run <= 2) {
          out.number(time.month, digits);
        } else {
          out.put(run == 3 ? monthShortName(month, locale) : monthName(month, locale));
        }
        break;
      case u'y':
      case u'Y':
        if (run == 2) {
          out.number(time.year % 100u, 2);
        } else {
          out.number(time.year, 4);
        }
        break;
      case u'd': out.number(time.day, digits); break;
      case u'H': out.number(time.hour, digits); break;
      // Midnight and noon show as 12 on a 12-hour clock.
      case u'h': out.number(time.hour % 12u ? time.hour % 12u : 12u, digits); break;
      case u'K': out.number(time.hour % 12u, digits); break;
      case u'k': out.number(time.hour ? time.hour : 24u, digits); break;
      case u'm': out.number(time.minute, digits); break;
      case u's': out.number(time.second, digits); break;
      case u'a': out.put(dayPeriodName(time.hour < 12 ? 0 : 1, locale)); break;
      // A letter without a case prints nothing, though its whole run is consumed.
      default: break;
    }
  }
  // Goes behind the whole pattern: HH:mm:ss gives 14:05:09.007, and with "h:mm:ss a" the fraction
  // follows the day period.
  if (withMilliseconds && out.room()) {
    out.put(u'.');
    out.number(time.milliseconds % 1000u, 3);
  }
  return out.finish();
}

uint32_t formatDateTime(uint64_t ticks, const char16_t* pattern, bool withMilliseconds,
                        char16_t* destination, uint32_t capacity) {
  SystemTime time;
  // Ticks that cannot be converted return 0 and leave the destination untouched.
  if (!pattern || !ticksToSystemTime(ticks, &time)) return 0;
  return formatSystemTime(time, destination, capacity, pattern, withMilliseconds);
}

}  // namespace sys
