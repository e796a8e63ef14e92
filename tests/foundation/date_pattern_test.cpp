/*
 * Tests the path from a skeleton to a localized pattern and from a pattern to formatted text, and
 * the cache of localized patterns. The locale index and the 24-hour flag are global inputs to the
 * pattern search, so the tests set them before each lookup. A skeleton only says which fields are
 * wanted; their order, separators and hour style come from the locale and the flag.
 */
#include "foundation/platform/date_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/date_locale.h"
#include "foundation/platform/wall_clock.h"

namespace {

// Leaves the given locale and clock set after it returns. capacity goes in as the buffer size and
// comes back as the length of the pattern.
std::u16string best(const char16_t* skeleton, uint32_t locale, bool use24) {
  sys::setDateLocaleIndex(locale);
  sys::setUses24HourClock(use24);
  char16_t out[64];
  uint32_t capacity = 64;
  std::u16string s(skeleton);
  if (!sys::bestDatePattern(skeleton, static_cast<uint32_t>(s.size()), out, &capacity)) return u"(none)";
  return std::u16string(out, capacity);
}

// Makes texts printable in failure messages. Each unit outside ASCII becomes one question mark, so
// "März" turns into "M?rz".
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Each kind of field sets one bit, and separators and quoted text set none. For "dd.MM.yyyy -
// HH:mm" the bits are 0x2 for yyyy, 0x4 for MM, 0x20 for dd, 0x400 for HH and 0x4000 for mm,
// together 0x4426.
TEST(DatePattern, SkeletonFields) {
  const struct {
    const char16_t* skeleton;
    uint32_t fields;
  } cases[] = {
      {u"yy", 0x1}, {u"yyyy", 0x2}, {u"M", 0x4}, {u"MM", 0x4}, {u"MMM", 0x8}, {u"LLLL", 0x10},
      {u"EEE", 0x40}, {u"EEEE", 0x80}, {u"dd.MM.yyyy - HH:mm", 0x4426}, {u"h:mm:ss a", 0xd200},
      {u"HH 'Uhr'", 0x400}, {u"MM/dd HH:mm:ss j", 0xe424}, {u"K k G Q", 0x900},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::datePatternFields(c.skeleton, 64), c.fields) << narrow(c.skeleton);
  }
}

// The flag overrides the hour letter of the skeleton: HH becomes h with an added a on a 12-hour
// clock, and "h:mm a" becomes HH:mm on a 24-hour clock.
TEST(DatePattern, BestPatternForSkeletons) {
  const struct {
    const char16_t* skeleton;
    uint32_t locale;
    bool use24;
    const char16_t* pattern;
  } cases[] = {
      {u"HH:mm:ss", 2, false, u"h:mm:ss a"},
      {u"HH:mm:ss", 0, true, u"HH:mm:ss"},
      {u"yyyy", 0, true, u"yyyy"},
      {u"MMM", 2, false, u"MMM"},
      {u"dd.MM.yyyy - HH:mm", 0, true, u"dd.MM.y HH:mm"},
      {u"dd.MM.yyyy - HH:mm", 2, false, u"M/d/y h:mm a"},
      {u"MM/dd/yyyy", 2, false, u"M/d/y"},
      {u"MM/dd/yyyy", 1, true, u"M/d/y"},
      {u"MMM dd", 0, true, u"d. MMM"},
      {u"MMM dd", 2, false, u"MMM d"},
      {u"MM/dd HH:mm:ss j", 2, false, u"M/d h:mm:ss a"},
      {u"MM/dd HH:mm:ss j", 0, true, u"dd.MM. HH:mm:ss"},
      {u"EEE dd", 0, true, u"E, d."},
      {u"EEE dd", 1, true, u"d E"},
      {u"HH:mm", 2, true, u"HH:mm"},
      {u"h:mm a", 0, true, u"HH:mm"},
      {u"HH j", 0, true, u"HH 'Uhr'"},
      {u"MMMM yyyy", 0, true, u"MMMM y"},
      {u"MMMM yyyy", 2, false, u"MMM y"},  // en has no full-month pattern: the nearest form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(narrow(best(c.skeleton, c.locale, c.use24)), narrow(c.pattern))
        << narrow(c.skeleton) << " locale " << c.locale << (c.use24 ? " 24h" : " 12h");
  }
}

TEST(DatePattern, BestPatternIsCutToTheCapacity) {
  sys::setDateLocaleIndex(0);
  sys::setUses24HourClock(true);
  char16_t out[8];
  uint32_t capacity = 8;
  ASSERT_TRUE(sys::bestDatePattern(u"dd.MM.yyyy - HH:mm", 18, out, &capacity));
  // The capacity of 8 includes the terminator, so 7 units of "dd.MM.y HH:mm" remain.
  EXPECT_EQ(capacity, 7u);
  EXPECT_EQ(std::u16string(out), u"dd.MM.y");
}

TEST(DatePattern, Formatting) {
  // Tuesday 2024-03-05 14:07:31.042 and a Sunday just after midnight.
  const sys::SystemTime afternoon{2024, 3, 2, 5, 14, 7, 31, 42};
  // The third member is the weekday and counts from Sunday as 0, unlike the index of weekdayName,
  // where Monday is 0.
  const sys::SystemTime midnight{2024, 3, 0, 10, 0, 5, 9, 0};
  const struct {
    const sys::SystemTime* time;
    uint32_t locale;
    const char16_t* pattern;
    bool ms;
    const char16_t* text;
  } cases[] = {
      {&afternoon, 0, u"dd.MM.y HH:mm", false, u"05.03.2024 14:07"},
      {&afternoon, 0, u"E, d. MMMM", false, u"Di., 5. März"},
      {&afternoon, 0, u"EEEE", false, u"Dienstag"},
      {&afternoon, 0, u"HH 'Uhr'", false, u"14 Uhr"},
      {&afternoon, 0, u"h:mm a", false, u"2:07 nachm."},
      {&afternoon, 2, u"M/d/y h:mm:ss a", true, u"3/5/2024 2:07:31 pm.042"},
      {&afternoon, 2, u"E, MMM d, yy", false, u"Tue, Mar 5, 24"},
      {&afternoon, 2, u"yyyy", false, u"2024"},
      {&afternoon, 1, u"LLL 'o''clock'", false, u"Mar o'clock"},
      {&afternoon, 1, u"y G", false, u"2024 "},  // letters without a field print nothing
      {&midnight, 2, u"h:mm a", false, u"12:05 am"},
      {&midnight, 2, u"E H:m:s", false, u"Sun 0:5:9"},
      {&midnight, 0, u"EEE", false, u"So."},
  };
  for (const auto& c : cases) {
    sys::setDateLocaleIndex(c.locale);
    char16_t out[64];
    const uint32_t n = sys::formatSystemTime(*c.time, out, 64, c.pattern, c.ms);
    EXPECT_EQ(narrow(std::u16string(out, n)), narrow(c.text)) << narrow(c.pattern);
    // Compares the exact units as well, because narrow() would let two different umlauts pass as
    // equal. Building the string without a length also checks the terminator.
    EXPECT_EQ(std::u16string(out), std::u16string(c.text)) << narrow(c.pattern);
  }
}

TEST(DatePattern, FormatDateTimeCutsAndTerminates) {
  sys::setDateLocaleIndex(0);
  uint64_t ticks;
  ASSERT_TRUE(sys::ticksFromSystemTime(sys::SystemTime{2024, 3, 0, 5, 14, 7, 31, 0}, &ticks));
  char16_t out[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  // "05.03.2024" is cut to five units so that the terminator fits in the sixth.
  EXPECT_EQ(sys::formatDateTime(ticks, u"dd.MM.y", false, out, 6), 5u);
  EXPECT_EQ(std::u16string(out), u"05.03");
  out[0] = u'x';
  EXPECT_EQ(sys::formatDateTime(ticks, nullptr, false, out, 6), 0u);
  EXPECT_EQ(out[0], u'x');
}

TEST(DatePattern, CacheCountsReferencesPerLocale) {
  sys::setDateLocaleIndex(2);
  sys::setUses24HourClock(false);
  // Sizes are compared with this starting value, so entries that are already cached do not disturb
  // the test.
  const uint32_t before = sys::datePatternCacheSize();
  const char16_t* a = sys::localizedDatePattern(u"HH:mm:ss");
  const char16_t* b = sys::localizedDatePattern(u"HH:mm:ss");
  // Equal pointers show that the second request shares the first entry. It still adds a reference,
  // so the entry goes only after both a and b are released.
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::u16string(a), u"h:mm:ss a");
  EXPECT_EQ(sys::datePatternCacheSize(), before + 1);

  sys::setDateLocaleIndex(0);
  sys::setUses24HourClock(true);
  const char16_t* german = sys::localizedDatePattern(u"HH:mm:ss");
  EXPECT_EQ(std::u16string(german), u"HH:mm:ss");
  EXPECT_EQ(sys::datePatternCacheSize(), before + 2);

  // The current locale is German by now, so releasing must find the American entry by its pointer
  // and not by the current settings.
  sys::releaseDatePattern(a);
  EXPECT_EQ(sys::datePatternCacheSize(), before + 2);
  sys::releaseDatePattern(b);
  sys::releaseDatePattern(german);
  EXPECT_EQ(sys::datePatternCacheSize(), before);
}

}  // namespace
