/*
 * Checks lower-casing of UTF-8 and UTF-16 text under Turkish, Lithuanian and default rules, and
 * how a locale name selects one of these. The explicit form takes a locale and reports the bytes
 * written and an error code; the terminating forms use a process-wide locale that has to be set
 * first. Expected texts are spelled as UTF-8 bytes, because a mapping may change the length of a
 * character.
 */
#include "foundation/utils/casing.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/utils/text_conversion.h"

namespace {

// The result is cut to the returned byte count, so no terminator is relied on. A smaller capacity
// lets a test run out of space on purpose.
std::string lower(const std::string& text, int locale, int* error, size_t capacity = 64) {
  std::string out(capacity, '\0');
  const uint64_t n =
      utils::utf8ToLowerWithLocale(text.data(), text.size(), out.data(), out.size(), locale, error);
  return out.substr(0, n);
}

TEST(Casing, LowerCaseTable) {
  struct Case {
    std::string input;
    int locale;
    std::string expected;
  };
  // Length can change either way: the Kelvin sign shrinks from 3 bytes to 1, while U+0130 grows
  // from 2 bytes to 3 under the default rules. In the last row the ill-formed pair C0 80 becomes a
  // single U+FFFD.
  const Case cases[] = {
      {"ISTANBUL", utils::CL_Turkish, "\xC4\xB1stanbul"},  // dotless i
      {"ISTANBUL", utils::CL_Default, "istanbul"},
      {"ISTANBUL", utils::CL_Lithuanian, "istanbul"},
      {"\xC4\xB0zmir", utils::CL_Turkish, "izmir"},               // U+0130 -> i
      {"\xC4\xB0zmir", utils::CL_Default, "i\xCC\x87zmir"},       // full mapping: i + U+0307
      {"\xC3\x84\xC3\x96\xC3\x9C", utils::CL_Default, "\xC3\xA4\xC3\xB6\xC3\xBC"},
      {"\xCE\xA3\xCE\x91", utils::CL_Default, "\xCF\x83\xCE\xB1"},  // Greek
      {"\xD0\x96", utils::CL_Default, "\xD0\xB6"},                  // Cyrillic
      {"\xC4\x80\xC4\x81", utils::CL_Default, "\xC4\x81\xC4\x81"},  // step-2 run
      {"\xF0\x90\x90\x80", utils::CL_Default, "\xF0\x90\x90\xA8"},  // Deseret, 4 bytes
      {"\xE2\x84\xAA", utils::CL_Default, "k"},                     // Kelvin sign
      {"a\xC0\x80", utils::CL_Default, "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    int error = 99;
    EXPECT_EQ(lower(c.input, c.locale, &error), c.expected) << c.input;
  }
}

TEST(Casing, ErrorsOfLowerCasing) {
  int error = 0;
  // The value 3 is refused as a locale before anything is written, so the result is empty.
  EXPECT_EQ(lower("ABC", 3, &error), "");
  EXPECT_EQ(error, utils::TE_UnknownLocale);
  // Ill-formed input is reported, yet the text is still converted with the replacement character
  // in it.
  EXPECT_EQ(lower("a\xC0\x80", utils::CL_Default, &error), "a\xEF\xBF\xBD");
  EXPECT_EQ(error, utils::TE_InvalidInput);
  // A two-code-point mapping is written whole or not at all.
  EXPECT_EQ(lower("A\xC4\xB0", utils::CL_Default, &error, 3), "a");
  // After "a", 2 of the 3 bytes remain, but i plus U+0307 needs 3. The i alone would fit and is
  // still held back, since it would be a different text.
  EXPECT_EQ(error, utils::TE_NoSpace);
}

TEST(Casing, TerminatingFormsUseTheProcessLocale) {
  char out[64];
  // This setting is shared by the whole process, so it also holds for later calls, until the
  // switch to en_US below.
  utils::setCasingLocale("tr-TR");
  EXPECT_EQ(utils::casingLocale(), utils::CL_Turkish);
  utils::utf8ToLower("IRMAK", out, sizeof(out));
  EXPECT_STREQ(out, "\xC4\xB1rmak");
  // The count leaves out the terminator: 2 bytes for the dotless i and 4 for "rmak".
  EXPECT_EQ(utils::wideToUtf8Lower(u"IRMAK", out, sizeof(out)), 6u);
  EXPECT_STREQ(out, "\xC4\xB1rmak");
  utils::setCasingLocale("en_US");
  utils::utf8ToLower("IRMAK", out, sizeof(out));
  EXPECT_STREQ(out, "irmak");

  // Longer than the inline buffer of the wide form.
  std::u16string longText(400, u'\u00C4');
  std::string expected;
  // Of the 64 bytes one goes to the terminator. The other 63 hold 31 two-byte letters, 62 bytes,
  // and the odd byte stays unused because a letter is not split.
  for (int i = 0; i < 31; ++i) expected += "\xC3\xA4";
  EXPECT_EQ(utils::wideToUtf8Lower(longText.c_str(), out, sizeof(out)), 62u);
  EXPECT_EQ(std::string(out), expected);
}

TEST(Casing, LocaleNames) {
  struct Case {
    const char* name;
    utils::CasingLocale expected;
  };
  // Letter case, the choice of '-' or '_' and a suffix after the dot make no difference. The
  // region does: "lt" alone gives the default, "lt_LT" does not.
  const Case cases[] = {
      {"tr-TR.1254", utils::CL_Turkish}, {"TR_tr", utils::CL_Turkish},
      {"az-AZ", utils::CL_Turkish},      {"lt_LT.UTF-8", utils::CL_Lithuanian},
      {"lt", utils::CL_Default},         {"de_DE", utils::CL_Default},
      {"", utils::CL_Default},
  };
  for (const Case& c : cases) EXPECT_EQ(utils::casingLocaleFromName(c.name), c.expected) << c.name;
  EXPECT_TRUE(utils::localeNameEquals("tr-TR.1254", "tr_tr"));
  EXPECT_FALSE(utils::localeNameEquals("tr", "tr_tr"));
}

TEST(Casing, LocaleFromTheCharacterSet) {
  // Here the language part alone decides, so "TR" is enough, and '@' ends it as in "et@euro". It
  // must match whole: "tru_XX" is not taken for "tr". Latvian and Estonian names share the
  // Lithuanian value.
  struct {
    const char* name;
    utils::CasingLocale expected;
  } cases[] = {
      {"tr_TR.UTF-8", utils::CL_Turkish}, {"az_AZ", utils::CL_Turkish},
      {"TR", utils::CL_Turkish},          {"lt_LT.UTF-8", utils::CL_Lithuanian},
      {"lv_LV", utils::CL_Lithuanian},    {"et_EE.ISO-8859-15", utils::CL_Lithuanian},
      {"de_DE.UTF-8", utils::CL_Default}, {"C", utils::CL_Default},
      {"POSIX", utils::CL_Default},       {"tru_XX", utils::CL_Default},
      {"", utils::CL_Default},            {"et@euro", utils::CL_Lithuanian},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::casingLocaleFromCodePage(c.name), c.expected) << c.name;
  }
  EXPECT_EQ(utils::casingLocaleFromCodePage(), utils::CL_Default);  // the "C" locale of a test
}

}  // namespace
