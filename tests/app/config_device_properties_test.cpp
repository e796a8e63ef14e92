#include "app/devicetree/configuration/config_device_properties_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/configuration/config_browser.h"
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"
#include "app/devicetree/device_data.h"
#include "config_pane_fixture.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/label.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "video/configuration/config_data.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"

namespace {

std::vector<std::string> gOpened;
bool recordOpen(const char* url) {
  gOpened.emplace_back(url);
  return true;
}

// The page over a site entry without a live device (the page never asks the device here).
struct DeviceProperties : configtest::ConfigPaneFixture {
  lby::LobbyDeviceEntry entry{};
  std::unique_ptr<tree::DeviceData> item;
  ConfigDevicePropertiesController* page = nullptr;

  DeviceProperties() {
    gOpened.clear();
    configbrowser::setOpener(&recordOpen);
    entry.init();
    lby::copyText(entry.name, lby::LOBBY_LABEL_UNITS, u"Entrance");
    const uint8_t ip[4] = {10, 0, 0, 5};
    std::memcpy(entry.localIpv4, ip, 4);
    entry.localHttpPort = 8080;
    entry.localHttpsPort = 8443;
    std::snprintf(entry.externalHost, sizeof entry.externalHost, "%s", "cam.example.org");
    entry.externalHttpPort = 81;
    entry.externalHttpsPort = 444;
    std::snprintf(entry.user, sizeof entry.user, "%s", "service");
    std::snprintf(entry.password, sizeof entry.password, "%s", "secret");
    entry.stream = 2;
    entry.line = 1;
  }
  ~DeviceProperties() override { configbrowser::setOpener(nullptr); }

  void open() {
    item = std::make_unique<tree::DeviceData>(nullptr, entry);
    makePane();
    pane->startDeviceSiteConfiguration(nullptr);
    settle();
    pane->showItemProperties(item.get(), 0, true);
    settle();
    page = dynamic_cast<ConfigDevicePropertiesController*>(pane->getTopViewController().get());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isViewLoaded());
  }
  const cfg::DeviceConfigRecord& commit() {
    page->commit(pane->context());
    return *pane->context().data->getRecord(0);
  }
  static std::u16string text(UITextField* field) { return field->getText(); }
};

TEST_F(DeviceProperties, TheFormShowsTheSiteEntry) {
  open();
  EXPECT_EQ(pane->getNavigationBar()->getTitleLabel()->getText(), u"Device properties");
  EXPECT_EQ(pane->descriptionText()->getLabel()->getText(),
            u"Enter the authentication information and network settings used to access the camera.");
  EXPECT_FALSE(pane->actionButton()->isHidden());
  EXPECT_EQ(pane->actionButton()->getTitle(), u"Save");
  EXPECT_EQ(text(page->addressField()), u"10.0.0.5");
  EXPECT_EQ(text(page->portField()), u"8080");   // "Use SSL" is off: the HTTP port
  EXPECT_FALSE(page->useSslToggle()->isChecked());
  EXPECT_EQ(text(page->urlField()), u"cam.example.org");
  EXPECT_TRUE(page->isInternetAccessShown());
  EXPECT_EQ(text(page->httpPortField()), u"81");
  EXPECT_EQ(text(page->httpsPortField()), u"444");
  EXPECT_EQ(text(page->userField()), u"service");
  EXPECT_EQ(text(page->passwordField()), u"secret");
  EXPECT_TRUE(page->passwordField()->isPasswordField());
  ASSERT_NE(page->videoStreamGroup().getSelected(), nullptr);
  EXPECT_EQ(page->videoStreamGroup().getSelected()->getTag(), 2u);
  EXPECT_EQ(page->addressField()->getPlaceholder(), u"192.168.0.2 ...");
  EXPECT_EQ(page->portField()->getPlaceholder(), u"80, 443, ...");
  const cfg::DeviceConfigRecord* r = pane->context().data->getRecord(0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->discovered.unitName, "Entrance");
  EXPECT_EQ(r->verified, 0);
  EXPECT_EQ(r->localAccessWanted, 0);
}

TEST_F(DeviceProperties, PortNormalisation) {
  open();
  struct Case {
    const char16_t* typed;
    const char16_t* shown;
    uint16_t port;
  } cases[] = {
      {u"65534", u"65534", 65534}, {u"65535", u"65535", 65535}, {u"080", u"80", 80}, {u"0", u"", 0},
      {u"-80", u"", 0},            {u"abc", u"", 0},            {u"65536", u"", 0}, {u"", u"", 0},
  };
  for (const Case& c : cases) {
    page->portField()->setText(c.typed, true);
    EXPECT_EQ(page->normalizePort(), c.port);
    EXPECT_EQ(text(page->portField()), c.shown);
  }
  // Leaving the field normalises it.
  harness.focus(std::static_pointer_cast<UIView>(page->portField()->shared_from_this()));
  page->portField()->setText(u"0443", true);
  harness.focus(std::static_pointer_cast<UIView>(page->userField()->shared_from_this()));
  EXPECT_EQ(text(page->portField()), u"443");
}

TEST_F(DeviceProperties, UseSslSetsThePortAndTheOtherLocalPortKeepsTheSites) {
  open();
  page->useSslToggle()->setChecked(true, true);
  EXPECT_EQ(text(page->portField()), u"443");
  const cfg::DeviceConfigRecord& on = commit();
  EXPECT_EQ(on.secure, 1);
  EXPECT_EQ(on.networkAccess.localHttpsPort, 443);
  EXPECT_EQ(on.networkAccess.localHttpPort, 8080);
  page->useSslToggle()->setChecked(false, true);
  EXPECT_EQ(text(page->portField()), u"80");
  const cfg::DeviceConfigRecord& off = commit();
  EXPECT_EQ(off.secure, 0);
  EXPECT_EQ(off.networkAccess.localHttpPort, 80);
  EXPECT_EQ(off.networkAccess.localHttpsPort, 443);
}

TEST_F(DeviceProperties, InternetAccessColumn) {
  open();
  // Open with the URL emptied: the host stays.
  page->urlField()->setText(u"", true);
  page->httpPortField()->setText(u"8081", true);
  EXPECT_STREQ(commit().networkAccess.remoteHost, "cam.example.org");
  EXPECT_EQ(commit().networkAccess.remoteHttpPort, 8081);
  page->urlField()->setText(u"new.example.org", true);
  EXPECT_STREQ(commit().networkAccess.remoteHost, "new.example.org");
  // Collapsed: the host is emptied, the external ports are still saved.
  page->internetAccessColumn()->setExpanded(false, false, true);
  EXPECT_FALSE(page->isInternetAccessShown());
  page->httpsPortField()->setText(u"4443", true);
  const cfg::DeviceConfigRecord& r = commit();
  EXPECT_STREQ(r.networkAccess.remoteHost, "");
  EXPECT_EQ(text(page->urlField()), u"");
  EXPECT_EQ(r.networkAccess.remoteHttpsPort, 4443);
}

TEST_F(DeviceProperties, AddressAndCredentialsInTheRecord) {
  open();
  struct Case {
    const char16_t* typed;
    uint32_t expected;
  } cases[] = {
      {u"192.168.0.7", 0xC0A80007}, {u"192.168.0.300", 0xC0A80007}, {u"camera.local", 0xC0A80007},
      {u"10.1.2.3", 0x0A010203},
  };
  for (const Case& c : cases) {
    page->addressField()->setText(c.typed, true);
    EXPECT_EQ(commit().networkAccess.localIPv4, c.expected);
  }
  page->userField()->setText(u"abcdefghijklmnopqrstuvwxy", true);   // 25 characters
  EXPECT_STREQ(commit().networkAccess.user, "abcdefghijklmnopqrs");
  // Beyond ASCII: UTF-8, cut before a character that no longer fits.
  page->userField()->setText(u"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", true);
  EXPECT_STREQ(commit().networkAccess.user, "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4");
  page->passwordField()->setText(u"p\u00e4ss", true);
  EXPECT_STREQ(commit().networkAccess.password, "p\xc3\xa4ss");
  // An external port beyond 65535 is not stored.
  page->httpPortField()->setText(u"70000", true);
  EXPECT_EQ(commit().networkAccess.remoteHttpPort, 81);
}

TEST_F(DeviceProperties, StreamOutsideTheOptionsSelectsNothingAndIsKept) {
  entry.stream = 3;
  open();
  EXPECT_EQ(page->videoStreamGroup().getSelected(), nullptr);
  EXPECT_EQ(commit().stream, 3u);
  page->videoStreamGroup().select(0, true);
  EXPECT_EQ(commit().stream, 0u);
}

TEST_F(DeviceProperties, SaveChecksTheDeviceAndBackKeepsTheTypedUrl) {
  open();
  // An invalid port pushes nothing.
  page->portField()->setText(u"abc", true);
  page->save();
  settle();
  EXPECT_EQ(pane->getTopViewController().get(), page);
  page->portField()->setText(u"9", true);   // nothing listens there
  page->addressField()->setText(u"127.0.0.1", true);
  page->urlField()->setText(u"typed.example.org", true);
  page->httpPortField()->setText(u"70000", true);
  page->save();
  settle();
  EXPECT_EQ(pane->getTopViewController().get(), page);
  EXPECT_EQ(text(page->httpPortField()), u"");
  pane->performPageAction();
  settle();
  auto* verify = dynamic_cast<ConfigVerifyDeviceSelectionController*>(pane->getTopViewController().get());
  ASSERT_NE(verify, nullptr);
  EXPECT_FALSE(verify->checkDuplicates());
  EXPECT_EQ(pane->context().data->getRecord(0)->networkAccess.localIPv4, 0x7F000001u);
  pane->popViewController(NTA_FromLeft, nullptr);
  settle();
  ASSERT_EQ(pane->getTopViewController().get(), page);
  EXPECT_EQ(text(page->urlField()), u"typed.example.org");
  EXPECT_EQ(text(page->addressField()), u"127.0.0.1");
  EXPECT_FALSE(pane->actionButton()->isHidden());
}

TEST_F(DeviceProperties, OpenSettingsOnlyForAnAddressOrAHostName) {
  open();
  struct Case {
    const char16_t* typed;
    const char* opened;
  } cases[] = {
      {u"10.0.0.5", "https://10.0.0.5/Settings.html"},
      {u"cam-1.local", "https://cam-1.local/Settings.html"},
      {u"-x", nullptr},
      {u"evil.example/x?", nullptr},
      {u"user@host", nullptr},
      {u"", nullptr},
  };
  page->portField()->setText(u"8443", true);
  for (const Case& c : cases) {
    gOpened.clear();
    page->addressField()->setText(c.typed, true);
    page->settingsButton()->onClick(page->settingsButton(), UIEvent(UIInputEvent()));
    if (c.opened) {
      ASSERT_EQ(gOpened.size(), 1u);
      EXPECT_EQ(gOpened[0], c.opened);
    } else {
      EXPECT_TRUE(gOpened.empty());
    }
  }
}

}  // namespace
