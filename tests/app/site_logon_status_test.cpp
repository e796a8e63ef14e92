/*
 * Checks two conversions behind a site logon: a lobby event into a status line with a bar
 * indicator, and entered UTF-16 texts into UTF-8 credentials of limited length. The status tests
 * build an event with makeLobbyEvent, fill in the payload member that belongs to its kind and
 * compare the text and indicator returned. The credential test reads the converted fields as C
 * strings, so it also depends on their being terminated. The tests share no changing state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/siteselection/logon_credentials.h"
#include "app/siteselection/site_load_status.h"
#include "video/lobby/lobby_event.h"

namespace {

struct StatusCase {
  uint32_t kind;
  uint32_t reason;  // event 6 only
  const char16_t* text;  // null: the status line is kept
  app::SiteLoadIndicator indicator;
};

// Kind 6 has five rows because its text depends on the reason: 1 to 3 have their own texts, while
// 0 and 4 expect the same general one. The last row takes the largest uint32_t as its kind and,
// like 9, 15, 16 and 21, expects a stopped bar and no text of its own.
const StatusCase kStatusCases[] = {
    {0, 0, u"Determining site type...", app::SLI_Start},
    {1, 0, u"Loading...", app::SLI_Start},
    {2, 0, u"The site is loaded.", app::SLI_Unchanged},
    {3, 0, u"The authentication failed.", app::SLI_Stop},
    {4, 0, u"The connection timed out.", app::SLI_Stop},
    {5, 0, u"The DNS lookup failed.", app::SLI_Stop},
    {6, 0, u"The remote site type is not supported.", app::SLI_Unchanged},
    {6, 1, u"The device is not supported.", app::SLI_Unchanged},
    {6, 2, u"The firmware version is not supported. Update to the latest available version.",
     app::SLI_Unchanged},
    {6, 3, u"The device configuration is not supported: no transcoding service available.",
     app::SLI_Unchanged},
    {6, 4, u"The remote site type is not supported.", app::SLI_Unchanged},
    {7, 0, u"The stored site data is corrupt.", app::SLI_Stop},
    {8, 0, u"An internal error occurred.", app::SLI_Stop},
    {9, 0, nullptr, app::SLI_Stop},
    {10, 0, u"Checking if local access to site is possible...", app::SLI_Start},
    {11, 0, u"The network zone is selected.", app::SLI_Stop},
    {12, 0, u"The site is added.", app::SLI_Stop},
    {13, 0, u"The site is removed.", app::SLI_Stop},
    {14, 0, u"The site is duplicated.", app::SLI_Stop},
    {15, 0, nullptr, app::SLI_Stop},
    {16, 0, nullptr, app::SLI_Stop},
    {17, 0, u"The maximum number of devices per site is exceeded. Some devices are not shown.",
     app::SLI_Unchanged},
    {18, 0, u"Logon to site timed out. Checking if local access to site is possible...",
     app::SLI_Start},
    {20, 0, u"The device is not reachable.", app::SLI_Stop},
    {21, 0, nullptr, app::SLI_Stop},
    {0xFFFFFFFFu, 0, nullptr, app::SLI_Stop},
};

TEST(SiteLogonStatusTest, EveryEventKindHasItsTextAndBarRule) {
  for (const StatusCase& c : kStatusCases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " reason " << c.reason);
    lby::LobbyEvent event = lby::makeLobbyEvent(c.kind, nullptr);
    // The reason is written for the one kind whose text depends on it; the payload of the other
    // rows stays as makeLobbyEvent made it.
    if (c.kind == lby::LEK_Unsupported) event.payload.unsupported.reason = c.reason;
    const app::SiteLoadStatus status = app::siteLoadStatus(event);
    EXPECT_EQ(status.indicator, c.indicator);
    // A mismatch here ends the test, so the rows after it are not run. The trace above names the
    // row, and the indicator has already been compared.
    ASSERT_EQ(status.hasText, c.text != nullptr);
    if (c.text) {
      EXPECT_EQ(status.text, std::u16string(c.text));
    }
  }
}

// One event is converted twice, and nothing but the site id in its payload changes between the two
// answers. The bar stops in both cases, because the search is over either way.
TEST(SiteLogonStatusTest, HostSearchAnswerTellsFoundFromNotFound) {
  lby::LobbyEvent event = lby::makeLobbyEvent(lby::LEK_HostSearchAnswered, nullptr);
  app::SiteLoadStatus status = app::siteLoadStatus(event);
  EXPECT_EQ(status.text,
            u"The site was not found. Check if the gateway is running and connected to the network.");
  EXPECT_EQ(status.indicator, app::SLI_Stop);

  // A single nonzero byte at index 15 is enough for a found site, so a check that looked at the
  // leading bytes alone would fail here.
  event.payload.hostSearchAnswered.siteId.bytes[15] = 7;
  status = app::siteLoadStatus(event);
  EXPECT_EQ(status.text, u"The site was found in the local network. Tap 'Retry' to continue.");
  EXPECT_EQ(status.indicator, app::SLI_Stop);
}

TEST(SiteLogonStatusTest, InternalErrorDetailIsBracketedOnItsOwnLine) {
  lby::LobbyEvent event = lby::makeLobbyEvent(lby::LEK_InternalError, nullptr);
  // The two bytes C3 A9 are one character in UTF-8. The detail must come back as the single unit
  // U+00E9; widening it byte by byte would give two characters.
  event.payload.internalError.message = "disk full \xC3\xA9";
  EXPECT_EQ(app::siteLoadStatus(event).text, u"An internal error occurred.\n(disk full \u00E9)");

  // An empty detail drops the line break and the brackets too, not just the words between them.
  event.payload.internalError.message = "";
  EXPECT_EQ(app::siteLoadStatus(event).text, u"An internal error occurred.");

  // A detail longer than the line takes is cut, never read past.
  const std::string longDetail(300, 'x');
  // The event holds a pointer into longDetail, which must therefore outlive the conversion. Of the
  // 300 characters 127 are kept, and the closing bracket still follows the cut.
  event.payload.internalError.message = longDetail.c_str();
  const std::u16string text = app::siteLoadStatus(event).text;
  EXPECT_EQ(text, u"An internal error occurred.\n(" + std::u16string(127, u'x') + u")");
}

TEST(LogonCredentialsTest, TextsBecomeUtf8CutAtACharacterBoundary) {
  struct Case {
    std::u16string user;
    std::u16string password;
    std::string expectedUser;
    std::string expectedPassword;
  };
  const Case cases[] = {
      {u"admin", u"secret", "admin", "secret"},
      {u"J\u00FCrgen", u"p\u00E4ss", "J\xC3\xBCrgen", "p\xC3\xA4ss"},  // not narrowed to '?'
      {std::u16string(70, u'a'), std::u16string(50, u'b'), std::string(63, 'a'),
       std::string(43, 'b')},
      // Two-byte characters: 63 and 43 bytes would split one, so 62 and 42 are kept.
      {std::u16string(40, u'\u00E9'), std::u16string(30, u'\u00E9'),
       [] { std::string s; for (int i = 0; i < 31; ++i) s += "\xC3\xA9"; return s; }(),
       [] { std::string s; for (int i = 0; i < 21; ++i) s += "\xC3\xA9"; return s; }()},
  };
  for (const Case& c : cases) {
    const app::LogonCredentials credentials =
        app::makeLogonCredentials(c.user.c_str(), c.password.c_str());
    // Building a string from the field stops at the first zero byte, so the cases that fill 63 and
    // 43 bytes also show that a cut value is terminated.
    EXPECT_EQ(std::string(credentials.user), c.expectedUser);
    EXPECT_EQ(std::string(credentials.password), c.expectedPassword);
  }
  // Null texts are accepted and give empty fields.
  const app::LogonCredentials none = app::makeLogonCredentials(nullptr, nullptr);
  EXPECT_STREQ(none.user, "");
  EXPECT_STREQ(none.password, "");
}

}  // namespace
