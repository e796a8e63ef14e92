/*
 * Checks the table of localized texts, addressed by language and numeric id. Spot samples pin down
 * exact wording, a second test pins the position of icon glyphs, and a sweep over all ids compares
 * the two languages structurally, so a damaged translation shows up even where no sample covers
 * it. The death test covers the first invalid id and language.
 */
#include "foundation/platform/localized_text.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/language.h"

namespace {

using sys::LANGUAGE_ENGLISH;
using sys::LANGUAGE_GERMAN;

// The std::u16string result gives the tests comparison by content as well as find and indexing.
std::u16string text(uint32_t language, uint32_t id) { return sys::localizedText(language, id); }

// Overlapping hits count too, since the search resumes one character after the last hit's start:
// "aa" in "aaa" gives 2.
size_t count(const std::u16string& s, const std::u16string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::u16string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(LocalizedText, SampleById) {
  const struct {
    uint32_t id;
    const char16_t* german;
    const char16_t* english;
  } cases[] = {
      {0, u"Anmeldung", u"Logon"},
      {2, u"Ich bin mit den Bedingungen dieser Lizenzvereinbarung einverstanden",
       u"I accept the terms of the license agreement"},
      {28, u"Benutzername oder Passwort falsch", u"Wrong user name or password"},
      {39, u"Möchten Sie die Applikation tatsächlich schließen?", u"Do you really want to close the application?"},
      {65, u"Neues Passwort (mindestens 3 Zeichen)", u"New password (minimum 3 characters)"},
      {139, u"Stunden", u"Hours"},
      {307,
       u"Das persönliche Passwort wird zum Verschlüsseln der Standort-Datenbank benutzt und muss beim "
       u"Anmelden an einen Standort eingegeben werden.",
       u"The personal password is used for encrypting the site database and has to be entered when logging on "
       u"to a site."},
      {367, nullptr, u"Send e-mail\n(No appropriate e-mail client found)"},
      {480, u"%d:", u"%d:"},
      {525, u"BEWEGUNG", u"MOTION"},
      {542, u"Stunde", u"hour"},
      {546, u"Monate", u"months"},
      {550, u"Jahr", u"year"},
  };
  for (const auto& c : cases) {
    // A null German text leaves that language unchecked for the id; comparing a string with a null
    // pointer would be undefined.
    if (c.german) {
      EXPECT_EQ(text(LANGUAGE_GERMAN, c.id), c.german) << c.id;
    }
    EXPECT_EQ(text(LANGUAGE_ENGLISH, c.id), c.english) << c.id;
  }
}

TEST(LocalizedText, GlyphsSitWhereTheLayoutExpectsThem) {
  for (uint32_t language : {LANGUAGE_GERMAN, LANGUAGE_ENGLISH}) {
    // The glyph has to sit on the second line. A missing glyph yields npos, the largest size_t,
    // which passes the first comparison but fails the second, as nothing is greater than npos.
    // Without a second line break the upper bound is npos, so a glyph anywhere after the first
    // break passes.
    const std::u16string help = text(language, 397);
    const size_t firstBreak = help.find(u'\n');
    ASSERT_NE(firstBreak, std::u16string::npos);
    const size_t glyph = help.find(u'\ue20a');
    EXPECT_GT(glyph, firstBreak) << language;
    EXPECT_LT(glyph, help.find(u'\n', firstBreak + 1)) << language;
  }
  EXPECT_EQ(text(LANGUAGE_GERMAN, 444)[0], u'\ue432');
  const std::u16string english = text(LANGUAGE_ENGLISH, 444);
  EXPECT_LT(english.find(u'\ue432'), english.find(u' ', 4));
}

TEST(LocalizedText, EveryIdInBothLanguages) {
  EXPECT_EQ(sys::LOCALIZED_TEXT_COUNT, 552u);
  for (uint32_t id = 0; id < sys::LOCALIZED_TEXT_COUNT; ++id) {
    const std::u16string german = text(LANGUAGE_GERMAN, id);
    const std::u16string english = text(LANGUAGE_ENGLISH, id);
    EXPECT_FALSE(german.empty()) << id;
    EXPECT_FALSE(english.empty()) << id;
    // Placeholders, line breaks and icon glyphs must survive the translation.
    EXPECT_EQ(count(german, u"%d"), count(english, u"%d")) << id;
    EXPECT_EQ(count(german, u"\n"), count(english, u"\n")) << id;
    // Both glyphs go into one sum, so the languages must agree on the total number of icons.
    EXPECT_EQ(count(german, u"\ue20a") + count(german, u"\ue432"),
              count(english, u"\ue20a") + count(english, u"\ue432"))
        << id;
  }
}

TEST(LocalizedTextDeathTest, OutOfRangeIsFatal) {
  // EXPECT_DEATH runs the call in a child process and matches the message against its stderr, so
  // the abort does not end the test run.
  EXPECT_DEATH(sys::localizedText(LANGUAGE_ENGLISH, 552), "id < LOCALIZED_TEXT_COUNT");
  EXPECT_DEATH(sys::localizedText(2, 0), "language < LANGUAGE_COUNT");
}

}  // namespace
