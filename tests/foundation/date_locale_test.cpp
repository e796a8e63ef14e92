/*
 * Checks the table of date locales, the current locale and clock settings, and the conversion of
 * POSIX locale names to language tags. Index 0 is German, 1 British English and 2 American
 * English. The current locale and clock are shared state that outlives a test, so the reset test
 * sets them itself before it reads them.
 */
#include "foundation/platform/date_locale.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/language.h"
#include "platform/linux/user_locale.h"

namespace {

std::u16string text(const char16_t* s) { return s ? std::u16string(s) : u"(null)"; }

TEST(DateLocale, TagsDefaultsAndNames) {
  const char* const* tags = nullptr;
  EXPECT_EQ(sys::dateLocaleTags(&tags), 3u);
  EXPECT_STREQ(tags[1], "en-GB");
  EXPECT_STREQ(sys::dateLocaleTag(7), "en-US");
  // A language without an entry falls back to index 2, but an English tag of another region, such
  // as en-IE, gets the British entry.
  EXPECT_EQ(sys::dateLocaleIndexForTag("fr-FR"), 2u);
  EXPECT_EQ(sys::dateLocaleIndexForTag("en-IE"), 1u);
  // Days count from Monday as 0, so 6 is Sunday, the first day for American English.
  EXPECT_EQ(sys::firstDayOfWeek(0), 0u);
  EXPECT_EQ(sys::firstDayOfWeek(2), 6u);
  EXPECT_EQ(sys::firstDayOfWeek(9), 6u);
  EXPECT_TRUE(sys::uses24HourClockByDefault(1));
  EXPECT_FALSE(sys::uses24HourClockByDefault(2));

  EXPECT_EQ(text(sys::weekdayShortName(6, 0)), u"So.");
  EXPECT_EQ(text(sys::weekdayName(2, 1)), u"Wednesday");
  EXPECT_EQ(text(sys::monthShortName(2, 0)), u"März");
  EXPECT_EQ(text(sys::monthName(11, 2)), u"December");
  EXPECT_EQ(text(sys::dayPeriodName(1, 0)), u"nachm.");
  EXPECT_EQ(text(sys::dayPeriodName(0, 5)), u"am");
  // A day, month or day period out of range gives null, whereas a locale index out of range, as in
  // the line above, still gives a text.
  EXPECT_EQ(sys::weekdayShortName(7, 0), nullptr);
  EXPECT_EQ(sys::monthName(12, 0), nullptr);
  EXPECT_EQ(sys::dayPeriodName(2, 0), nullptr);

  const char16_t* const* names = nullptr;
  EXPECT_EQ(sys::dateLocaleDisplayNames(&names, sys::LANGUAGE_GERMAN), 3u);
  EXPECT_EQ(text(names[0]), u"Deutsch (Deutschland)");
  EXPECT_EQ(text(names[1]), u"Englisch (Vereinigtes Königreich)");
  sys::dateLocaleDisplayNames(&names, sys::LANGUAGE_ENGLISH);
  EXPECT_EQ(text(names[2]), u"English (United States)");
}

TEST(DateLocale, ResetSetsTheSystemLocaleAndClock) {
  // An exact tag takes the locale's own clock; the flag forces 24 hours.
  EXPECT_EQ(sys::resetDateLocale("en-US", false), 2u);
  EXPECT_FALSE(sys::systemUses24HourClock());
  EXPECT_EQ(sys::resetDateLocale("en-US", true), 2u);
  EXPECT_TRUE(sys::systemUses24HourClock());
  EXPECT_EQ(sys::resetDateLocale("de-DE", false), 0u);
  EXPECT_TRUE(sys::systemUses24HourClock());
  // Already set up: a second init changes nothing.
  EXPECT_EQ(sys::initDateLocale("en-GB", false, false), 0u);

  sys::setDateLocaleIndex(1);
  EXPECT_EQ(sys::dateLocaleIndex(), 1u);
  // 3 is one past the last index. It is ignored, not clamped, so the current locale stays at 1.
  sys::setDateLocaleIndex(3);
  EXPECT_EQ(sys::dateLocaleIndex(), 1u);
  sys::setUses24HourClock(false);
  EXPECT_FALSE(sys::uses24HourClock());
  sys::setUses24HourClock(true);
  EXPECT_TRUE(sys::uses24HourClock());
}

TEST(UserLocale, NamesBecomeTags) {
  const struct {
    const char* name;
    const char* tag;  // null: no tag
  } cases[] = {
      {"de_AT.UTF-8", "de-AT"}, {"de_DE.utf8@euro", "de-DE"}, {"en_US", "en-US"}, {"fr", "fr"},
      {"C", nullptr},           {"POSIX", nullptr},           {"C.UTF-8", nullptr}, {"", nullptr},
      {"x", nullptr},
  };
  // The codeset after the dot and the modifier after the @ are dropped, and the underscore becomes
  // a hyphen. C and POSIX name no language and give no tag, with or without a codeset.
  for (const auto& c : cases) {
    char tag[16];
    const bool ok = sys::localeNameToTag(c.name, tag, sizeof(tag));
    EXPECT_EQ(ok, c.tag != nullptr) << c.name;
    if (ok && c.tag) {
      EXPECT_STREQ(tag, c.tag);
    }
  }
}

}  // namespace
