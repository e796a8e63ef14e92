/*
 * Checks how a language tag, or the locale in the environment, is turned into a UI language and a
 * date locale index. The first test calls the matcher with its own candidate lists; the other two
 * go through selectLanguage and read the outcome back through the getters. That outcome is
 * process-wide state, so each case selects before it reads, and the last test ends by selecting
 * "en-US" for whatever runs after it.
 */
#include "foundation/platform/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/platform/date_locale.h"

namespace {

TEST(Language, MatchLanguageTag) {
  // The expected value is an index into the candidate list, or -1 when not even the language part
  // agrees. On a tie the lower index wins: "en" against dates fits both "en-GB" and "en-US" and
  // gives 1.
  const char* ui[] = {"de-DE", "en-US"};
  const char* dates[] = {"de-DE", "en-GB", "en-US"};
  const char* prefixes[] = {"de", "de-CH", "en"};
  const struct {
    const char* tag;
    const char* const* candidates;
    uint32_t count;
    int expected;
  } cases[] = {
      {"de-DE", ui, 2, 0},     {"de-AT", ui, 2, 0},      {"de-CH", ui, 2, 0},
      {"de", ui, 2, 0},        {"en-GB", ui, 2, 1},      {"en-US", ui, 2, 1},
      {"fr-FR", ui, 2, -1},    {"pt-BR", ui, 2, -1},     {"en-GB", dates, 3, 1},
      {"en-AU", dates, 3, 1},  {"en", dates, 3, 1},      {"de-AT", dates, 3, 0},
      {"de-CH-1996", prefixes, 3, 1},  // the longer match up to a subtag wins
      {"de-AT", prefixes, 3, 0},       // a candidate that is a whole prefix
      {"en-US", prefixes, 3, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::matchLanguageTag(c.tag, c.candidates, c.count), c.expected) << c.tag;
  }
}

TEST(Language, SelectLanguageChoosesUiAndDateLocale) {
  const struct {
    const char* tag;
    uint32_t language;
    uint32_t dateLocale;
  } cases[] = {
      {"de-AT", sys::LANGUAGE_GERMAN, 0},
      {"en-GB", sys::LANGUAGE_ENGLISH, 1},
      {"pt-BR", sys::LANGUAGE_ENGLISH, 2},  // no match: English, dates from "en-US"
      {"de-DE", sys::LANGUAGE_GERMAN, 0},
      {"en-US", sys::LANGUAGE_ENGLISH, 2},
  };
  for (const auto& c : cases) {
    sys::selectLanguage(c.tag, true);
    EXPECT_EQ(sys::currentLanguage(), c.language) << c.tag;
    EXPECT_STREQ(sys::currentLanguageTag(), sys::languageTag(c.language));
    EXPECT_EQ(sys::systemDateLocaleIndex(), c.dateLocale) << c.tag;
    EXPECT_TRUE(sys::systemUses24HourClock());
  }
  const char* const* tags = nullptr;
  EXPECT_EQ(sys::languageTags(&tags), 2u);
  EXPECT_STREQ(tags[0], "de-DE");
  EXPECT_STREQ(tags[1], "en-US");
}

// The user's locale comes from the environment the way the C library reads it.
TEST(Language, SelectLanguageFromTheUserLocale) {
  // All four variables are cleared first, because an LC_ALL inherited from the caller would
  // override the LANG a case sets. The values are copied since unsetenv may invalidate getenv's
  // pointer, and present tells an unset variable from one set to nothing.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"};
  std::string saved[4];
  bool present[4];
  for (int i = 0; i < 4; ++i) {
    const char* v = std::getenv(names[i]);
    present[i] = v != nullptr;
    if (v) saved[i] = v;
    unsetenv(names[i]);
  }
  const struct {
    const char* variable;
    const char* value;
    uint32_t language;
    uint32_t dateLocale;
  } cases[] = {
      {"LANG", "de_AT.UTF-8", sys::LANGUAGE_GERMAN, 0},
      {"LANG", "en_GB.UTF-8", sys::LANGUAGE_ENGLISH, 1},
      {"LC_ALL", "de_CH.UTF-8", sys::LANGUAGE_GERMAN, 0},
      {"LANG", "fr_FR.UTF-8", sys::LANGUAGE_ENGLISH, 2},
  };
  for (const auto& c : cases) {
    setenv(c.variable, c.value, 1);
    sys::selectLanguage(nullptr, true);
    EXPECT_EQ(sys::currentLanguage(), c.language) << c.value;
    EXPECT_EQ(sys::systemDateLocaleIndex(), c.dateLocale) << c.value;
    // Must happen before the next case: an LC_ALL of "de_CH.UTF-8" left behind would hide the
    // following LANG of "fr_FR.UTF-8" and give German.
    unsetenv(c.variable);
  }
  // Without a locale the language stays as it was.
  sys::setCurrentLanguage(sys::LANGUAGE_GERMAN);
  sys::selectLanguage(nullptr, true);
  EXPECT_EQ(sys::currentLanguage(), sys::LANGUAGE_GERMAN);
  // Variables that were absent at the start stay unset.
  for (int i = 0; i < 4; ++i) {
    if (present[i]) setenv(names[i], saved[i].c_str(), 1);
  }
  sys::selectLanguage("en-US", true);
}

}  // namespace
