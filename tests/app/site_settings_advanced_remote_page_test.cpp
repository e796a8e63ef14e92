/*
 * Fills the advanced remote settings page from a gateway site, edits its fields and toggles, and
 * checks the changes it reports and what apply() does with them. fill() sets the fields from the
 * site and its keychain entry and starts with no changes; getChanges() then compares the fields
 * with that state. apply() sends address and flags to the lobby manager, where the fixture records
 * the calls, while the logon goes to the keychain. Because of this split, tests look at recording_
 * for the first two and at keychainEntry() for the last.
 */
#include "app/siteselection/sitesettings/site_settings_advanced_remote_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "site_settings_fixture.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace {

using app::SiteSettingsAdvancedRemotePage;
using Page = SiteSettingsAdvancedRemotePage;

std::u16string textOf(const std::shared_ptr<UITextField>& field) { return field->getText(); }
// Typing into a field and leaving it.
void enter(const std::shared_ptr<UITextField>& field, const char16_t* text) {
  // Both steps are needed: setText() with true reports the text, and the call to onEndEditing
  // stands for leaving the field, when a typed port or URL is taken apart.
  field->setText(text, true);
  field->onEndEditing(field.get());
}
void ssl(Page& page, bool on) { page.getSslToggle()->setChecked(on, true); }

class SiteSettingsAdvancedRemotePageTest : public SiteSettingsFixture {
 protected:
  void SetUp() override {
    SiteSettingsFixture::SetUp();
    page_ = std::make_shared<Page>(&services_);
  }
  void TearDown() override {
    // The page was given a pointer to the fixture's services, so it goes before the fixture takes
    // them down.
    page_.reset();
    SiteSettingsFixture::TearDown();
  }

  std::shared_ptr<Page> page_;
};

TEST_F(SiteSettingsAdvancedRemotePageTest, PortUrlAndSslRules) {
  struct Case {
    const char* what;
    const char* host;
    uint16_t port;
    bool https;
    std::function<void(Page&)> edit;
    std::u16string portText;
    std::u16string urlText;
    bool sslOn;
    bool addressChanged;
    uint16_t editedPort;
  } cases[] = {
      {"HTTP on port 80 shows no port", "gw.example", 80, false, nullptr, u"", u"gw.example", false, false, 0},
      {"HTTPS on 443", "gw.example", 443, true, nullptr, u"443", u"gw.example", true, false, 443},
      {"SSL on for port 80 shows 443", "gw.example", 80, false, [](Page& p) { ssl(p, true); }, u"443",
       u"gw.example", true, true, 443},
      {"SSL on and off again", "gw.example", 80, false,
       [](Page& p) {
         // Turning SSL on moves the default port to 443, and turning it off empties the field
         // again. The result equals the stored address, so no change is left.
         ssl(p, true);
         ssl(p, false);
       },
       u"", u"gw.example", false, false, 0},
      {"SSL off for HTTPS on 443", "gw.example", 443, true, [](Page& p) { ssl(p, false); }, u"", u"gw.example",
       false, true, 0},
      {"a typed 8443 stays through SSL changes", "gw.example", 80, false,
       [](Page& p) {
         // A port the user typed is not a default, so the SSL changes that follow leave it at
         // 8443.
         enter(p.getPortField(), u"8443");
         ssl(p, true);
         ssl(p, false);
         ssl(p, true);
       },
       u"8443", u"gw.example", true, true, 8443},
      {"the stored port typed again", "gw.example", 8080, false, [](Page& p) { enter(p.getPortField(), u"8080"); },
       u"8080", u"gw.example", false, false, 8080},
      {"a port out of range over HTTP", "gw.example", 8080, false,
       [](Page& p) { enter(p.getPortField(), u"70000"); }, u"", u"gw.example", false, true, 0},
      {"a port out of range over HTTPS", "gw.example", 8443, true,
       [](Page& p) { enter(p.getPortField(), u"-5"); }, u"443", u"gw.example", true, true, 443},
      {"not a number", "gw.example", 8080, false, [](Page& p) { enter(p.getPortField(), u"http"); }, u"",
       u"gw.example", false, true, 0},
      {"a URL with scheme and port", "gw.example", 80, false,
       [](Page& p) { enter(p.getUrlField(), u"https://h:99"); }, u"99", u"h", false, true, 99},
      {"a URL with credentials keeps the stored port", "gw.example", 8080, false,
       [](Page& p) { enter(p.getUrlField(), u"http://admin:pw@other.example"); }, u"8080", u"other.example",
       false, true, 8080},
      {"the same host typed again", "gw.example", 443, true, [](Page& p) { enter(p.getUrlField(), u"gw.example"); },
       u"443", u"gw.example", true, false, 443},
  };
  uint8_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets an id of its own, but they share one page, so fill() also has to clear the
    // edits of the case before.
    lby::LobbyInfo site = gatewaySite(id++, c.host, c.port, c.https);
    page_->fill(&site);
    if (c.edit) c.edit(*page_);
    EXPECT_EQ(textOf(page_->getPortField()), c.portText);
    EXPECT_EQ(textOf(page_->getUrlField()), c.urlText);
    EXPECT_EQ(page_->getSslToggle()->isChecked(), c.sslOn);
    EXPECT_EQ((page_->getChanges() & Page::CH_Address) != 0, c.addressChanged);
    // Edits of port, URL and SSL must not set another change bit.
    EXPECT_EQ(page_->getChanges() & ~Page::CH_Address, 0u);
    EXPECT_EQ(page_->getEditedAddress().port, c.editedPort);
    EXPECT_EQ(page_->getEditedAddress().isSecure(), c.sslOn);
  }
}

TEST_F(SiteSettingsAdvancedRemotePageTest, AppliesWhatChangedInOrder) {
  lby::LobbyInfo site = gatewaySite(1, "gw.example", 80, false);
  // Bit 1 has nothing to do with the VPN toggle and must survive: the flags sent at the end are 1
  // | 2 = 3.
  site.flags = 1;
  page_->fill(&site);
  // Without a change, apply() returns false, calls nothing and leaves no empty keychain entry
  // behind.
  EXPECT_FALSE(page_->apply());
  EXPECT_TRUE(recording_->calls.empty());
  EXPECT_FALSE(keychainEntry(site.siteId, nullptr, nullptr));

  // Only the password typed: the remembered logon and nothing else.
  page_->getPasswordField()->setText(u"gate-pass", true);
  EXPECT_EQ(page_->getChanges(), Page::CH_Credentials);
  EXPECT_TRUE(page_->apply());
  EXPECT_TRUE(recording_->calls.empty());
  std::u16string password, user;
  ASSERT_TRUE(keychainEntry(site.siteId, &password, &user));
  EXPECT_EQ(password, u"gate-pass");
  EXPECT_EQ(user, u"");

  // Everything: the address with its local part reset, then the flags with the VPN bit.
  page_->fill(&site);
  page_->getUserNameField()->setText(u"operator", true);
  // A host and port without a scheme are split as well.
  enter(page_->getUrlField(), u"gw2.example:8080");
  page_->getVpnToggle()->setChecked(true, true);
  EXPECT_EQ(page_->getChanges(), Page::CH_Credentials | Page::CH_Address | Page::CH_LowBandwidth);
  EXPECT_TRUE(page_->apply());
  // The address goes out before the flags. The logon is not in this list because it does not pass
  // through the lobby manager.
  ASSERT_EQ(recording_->names(), (std::vector<std::string>{"url", "flags"}));
  const RecordingLobbyManager::Call url = recording_->calls[0];
  EXPECT_STREQ(url.address.hostname, "gw2.example");
  EXPECT_EQ(url.address.port, 8080);
  EXPECT_FALSE(url.address.isSecure());
  // A new remote address also asks for the site's local part to be cleared.
  EXPECT_TRUE(url.clearLocal);
  EXPECT_EQ(recording_->calls[1].value, 3);
  ASSERT_TRUE(keychainEntry(site.siteId, &password, &user));
  EXPECT_EQ(user, u"operator");
  EXPECT_EQ(password, u"gate-pass");
}

TEST_F(SiteSettingsAdvancedRemotePageTest, TheVpnToggleCountsOnlyWhenItDiffersFromTheSite) {
  // The toggle stands for bit 2. The value 6 has bit 4 set too, which must be kept: 6 ^ 2 = 4.
  for (uint32_t flags : {0u, 2u, 6u}) {
    SCOPED_TRACE(flags);
    lby::LobbyInfo site = gatewaySite(1, "gw.example", 443, true);
    site.flags = flags;
    page_->fill(&site);
    EXPECT_EQ(page_->getVpnToggle()->isChecked(), (flags & 2) != 0);
    page_->getVpnToggle()->setChecked(!page_->getVpnToggle()->isChecked(), true);
    EXPECT_EQ(page_->getChanges(), Page::CH_LowBandwidth);
    // Back at the site's own value the change disappears, so the toggle is compared with the site
    // and not merely marked as touched.
    page_->getVpnToggle()->setChecked(!page_->getVpnToggle()->isChecked(), true);
    EXPECT_EQ(page_->getChanges(), 0u);
    page_->getVpnToggle()->setChecked(!page_->getVpnToggle()->isChecked(), true);
    // The recorder collects across the loop, so the calls of the previous round are removed first.
    recording_->calls.clear();
    EXPECT_TRUE(page_->apply());
    ASSERT_EQ(recording_->names(), std::vector<std::string>{"flags"});
    EXPECT_EQ(recording_->calls[0].value, flags ^ 2);
  }
}

TEST_F(SiteSettingsAdvancedRemotePageTest, ALongRememberedPasswordSurvivesAnEditOfTheUserName) {
  lby::LobbyInfo site = gatewaySite(5, "gw.example", 443, true);
  // 100 characters must pass from the keychain into the field and back without being cut, even
  // though only the user name is edited.
  const std::u16string longPassword(100, u'p');
  ASSERT_TRUE(remember(site.siteId, longPassword, u"admin"));
  page_->fill(&site);
  EXPECT_EQ(textOf(page_->getUserNameField()), u"admin");
  EXPECT_EQ(textOf(page_->getPasswordField()), longPassword);
  EXPECT_EQ(page_->getChanges(), 0u);

  page_->getUserNameField()->setText(u"operator", true);
  EXPECT_TRUE(page_->apply());
  std::u16string password, user;
  ASSERT_TRUE(keychainEntry(site.siteId, &password, &user));
  EXPECT_EQ(password, longPassword);
  EXPECT_EQ(user, u"operator");
}

TEST_F(SiteSettingsAdvancedRemotePageTest, ASiteWithoutARememberedLogonShowsEmptyFields) {
  lby::LobbyInfo first = gatewaySite(1, "one.example", 443, true);
  lby::LobbyInfo second = gatewaySite(2, "two.example", 443, true);
  ASSERT_TRUE(remember(first.siteId, u"first-pass", u"first-user"));
  page_->fill(&first);
  EXPECT_EQ(textOf(page_->getPasswordField()), u"first-pass");
  // The second site has no entry, so fill() has to empty both fields and not leave the first
  // site's logon in them.
  page_->fill(&second);
  EXPECT_EQ(textOf(page_->getUserNameField()), u"");
  EXPECT_EQ(textOf(page_->getPasswordField()), u"");
  // Editing the second site's user name never hands it the first site's password.
  page_->getUserNameField()->setText(u"second-user", true);
  page_->apply();
  std::u16string password;
  ASSERT_TRUE(keychainEntry(second.siteId, &password, nullptr));
  EXPECT_EQ(password, u"");
}

TEST_F(SiteSettingsAdvancedRemotePageTest, APasswordTooLongForTheKeychainIsNotRemembered) {
  lby::LobbyInfo site = gatewaySite(6, "gw.example", 443, true);
  ASSERT_TRUE(remember(site.siteId, u"old-pass", u"admin"));
  page_->fill(&site);
  // 127 characters are the longest password the keychain takes here; 128 are refused.
  const std::u16string fits(127, u'a');
  const std::u16string tooLong(128, u'b');
  page_->getPasswordField()->setText(tooLong.c_str(), true);
  // apply() returns true because something had changed, even though the password is not stored.
  // The old entry stays whole and is not replaced by a shortened password.
  EXPECT_TRUE(page_->apply());
  std::u16string password;
  ASSERT_TRUE(keychainEntry(site.siteId, &password, nullptr));
  EXPECT_EQ(password, u"old-pass");
  // There is no new fill() in between: after the refused password, the page still works on the
  // same site and stores the shorter one.
  page_->getPasswordField()->setText(fits.c_str(), true);
  EXPECT_TRUE(page_->apply());
  ASSERT_TRUE(keychainEntry(site.siteId, &password, nullptr));
  EXPECT_EQ(password, fits);
}

}  // namespace
