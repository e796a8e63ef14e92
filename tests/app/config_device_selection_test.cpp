#include "app/devicetree/configuration/config_device_selection_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/devicetree/configuration/config_start_controller_devices.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"
#include "app/siteselection/network_scan_view_controller.h"
#include "config_pane_fixture.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/language.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/text_box.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/label.h"
#include "ui/search_bar.h"
#include "ui/tableview.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "video/configuration/config_data.h"

namespace {

struct DeviceSelection : configtest::ConfigPaneFixture {
  ConfigDeviceSelectionController* selection = nullptr;

  void open() {
    makePane();
    pane->startDeviceSiteConfiguration(nullptr);
    settle();
    auto* start = dynamic_cast<ConfigStartControllerDevices*>(pane->getTopViewController().get());
    ASSERT_NE(start, nullptr);
    start->addCamera();
    settle();
    selection = dynamic_cast<ConfigDeviceSelectionController*>(pane->getTopViewController().get());
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(selection->isViewLoaded());
  }
  void addressMode() {
    selection->addressTab()->setChecked(true, true);
    settle();
    ASSERT_EQ(selection->mode(), ConfigDeviceSelectionController::M_Address);
  }
  UITextField* field() { return selection->addressField(); }
  void type(const char16_t* text) { field()->setText(text, true); }
  void setSecure(bool on) { selection->secureToggle()->setChecked(on, true); }
  const cfg::DeviceConfigRecord* committed(uint32_t index = 0) {
    selection->commit(pane->context());
    return pane->context().data->getRecord(index);
  }
};

TEST_F(DeviceSelection, PageLayoutAndTheFirstMode) {
  open();
  EXPECT_EQ(pane->getNavigationBar()->getTitleLabel()->getText(), u"Device selection");
  EXPECT_EQ(pane->descriptionText()->getLabel()->getText(), u"Select the devices that you want to add to the site.");
  EXPECT_EQ(selection->mode(), ConfigDeviceSelectionController::M_Scan);
  EXPECT_EQ(selection->scanTab()->getTitle(), u"Scan network");
  EXPECT_EQ(selection->addressTab()->getTitle(), u"Enter address");
  EXPECT_EQ(*selection->addressTab()->getPosition(), (UIPoint{250, 0}));
  EXPECT_EQ(*selection->addressTab()->getSize(), (UISize{250, 40}));
  EXPECT_FALSE(selection->scanPanel()->isHidden());
  EXPECT_TRUE(selection->addressPanel()->isHidden());
  EXPECT_TRUE(selection->secureToggle()->isChecked());
  EXPECT_EQ(field()->getPlaceholder(), u"IP address");
  EXPECT_TRUE(pane->actionButton()->isHidden());
}

TEST_F(DeviceSelection, ModeSwitchSlidesThePanelsAndMovesTheFocus) {
  open();
  selection->addressTab()->setChecked(true, true);
  // Halfway through the 0.25 s the address panel is on its way in from the right.
  harness.clock.advance(0.016f);
  harness.root->updateLayout(false);
  EXPECT_FALSE(selection->addressPanel()->isHidden());
  EXPECT_EQ(harness.responder(), field());
  settle();
  EXPECT_EQ(*selection->addressPanel()->getPosition(), selection->panelOrigin());
  EXPECT_FLOAT_EQ(selection->addressPanel()->getAlpha(), 1.0f);
  EXPECT_TRUE(selection->scanPanel()->isHidden());
  // Back and forth within one animation leaves the last chosen panel shown.
  selection->scanTab()->setChecked(true, true);
  harness.clock.advance(0.05f);
  selection->addressTab()->setChecked(true, true);
  settle();
  EXPECT_EQ(selection->mode(), ConfigDeviceSelectionController::M_Address);
  EXPECT_FALSE(selection->addressPanel()->isHidden());
  EXPECT_FLOAT_EQ(selection->addressPanel()->getAlpha(), 1.0f);
  EXPECT_TRUE(selection->scanPanel()->isHidden());
}

// The scan's list takes the focus once the page has come in, but not from its search field tapped
// while the page slid in: the rest of the typed search went to the list.
TEST_F(DeviceSelection, SearchFieldTappedWhileThePageSlidesInKeepsTheFocus) {
  open();
  EXPECT_EQ(harness.responder(), selection->scanView()->table());
  pane->popViewController(NTA_FromLeft, nullptr);
  settle();
  auto* start = dynamic_cast<ConfigStartControllerDevices*>(pane->getTopViewController().get());
  ASSERT_NE(start, nullptr);
  start->addCamera();
  harness.clock.advance(0.016f);
  harness.root->updateLayout(false);
  selection = dynamic_cast<ConfigDeviceSelectionController*>(pane->getTopViewController().get());
  ASSERT_NE(selection, nullptr);
  ASSERT_TRUE(selection->isViewLoaded());
  const std::shared_ptr<UITextField>& search = selection->scanView()->searchBar()->getTextField();
  harness.focus(search);
  settle();
  EXPECT_EQ(harness.responder(), search.get());
}

TEST_F(DeviceSelection, ActionStateFollowsTheAddressAndEnterAdds) {
  open();
  EXPECT_FALSE(selection->canAdd());   // no scan result chosen
  addressMode();
  EXPECT_FALSE(selection->canAdd());
  EXPECT_TRUE(pane->actionButton()->isHidden());
  harness.key(UIK_Enter);   // nothing to add
  EXPECT_EQ(pane->getTopViewController().get(), selection);
  type(u"127.0.0.1:9");
  EXPECT_TRUE(selection->canAdd());
  EXPECT_FALSE(pane->actionButton()->isHidden());
  EXPECT_EQ(pane->actionButton()->getTitle(), u"Add");
  type(u"");
  EXPECT_TRUE(pane->actionButton()->isHidden());
  type(u"127.0.0.1:9");
  harness.focus(std::static_pointer_cast<UIView>(field()->shared_from_this()));
  harness.key(UIK_Enter);
  settle();
  auto* verify = dynamic_cast<ConfigVerifyDeviceSelectionController*>(pane->getTopViewController().get());
  ASSERT_NE(verify, nullptr);
  ASSERT_EQ(pane->context().data->getCount(), 1u);
  // Going back keeps the address and shows "Add" again.
  pane->popViewController(NTA_FromLeft, nullptr);
  settle();
  EXPECT_EQ(std::u16string(field()->getText()), u"127.0.0.1:9");
  EXPECT_FALSE(pane->actionButton()->isHidden());
}

TEST_F(DeviceSelection, SecureToggleRewritesOnlyTheLowerCaseSchemes) {
  open();
  addressMode();
  struct Case {
    const char16_t* typed;
    bool secure;
    const char16_t* shown;
  } cases[] = {
      {u"http://10.0.0.5", true, u"https://10.0.0.5"},
      {u"https://10.0.0.5", false, u"http://10.0.0.5"},
      {u"HTTP://10.0.0.5", true, u"HTTP://10.0.0.5"},
      {u"10.0.0.5", true, u"10.0.0.5"},
  };
  for (const Case& c : cases) {
    setSecure(!c.secure);
    type(c.typed);
    setSecure(c.secure);
    EXPECT_EQ(std::u16string(field()->getText()), c.shown);
  }
}

TEST_F(DeviceSelection, CommittedAddressRecords) {
  open();
  addressMode();
  struct Case {
    const char16_t* typed;
    bool toggle;
    bool https;
    uint16_t httpPort, httpsPort;
    const char* host;
  } cases[] = {
      {u"https://10.0.0.5:8443", false, true, 80, 8443, "10.0.0.5"},
      {u"camera.local", true, true, 80, 443, "camera.local"},
      {u"camera.local", false, false, 80, 443, "camera.local"},
      {u"http://camera.local:8080/x", false, false, 8080, 443, "camera.local"},
      // An IPv6 literal keeps its brackets, so that the port joined to it again reads apart.
      {u"[fe80::1]:81", false, false, 81, 443, "[fe80::1]"},
      {u"https://[2001:db8::5]", false, true, 80, 443, "[2001:db8::5]"},
      {u"fd00::7", false, false, 80, 443, "[fd00::7]"},
      {u"camera.local:65535", false, false, 65535, 443, "camera.local"},
      // A port that is none names no address: the record gets no host, which the verification
      // reports, rather than the default port of an address that was not typed.
      {u"camera.local:65536", false, false, 80, 443, ""},
      {u"https://10.0.0.5:844300/x", false, true, 80, 443, ""},
      {u"[fe80::1]:70000", false, false, 80, 443, ""},
      {u"camera.local:80x", false, false, 80, 443, ""},
      // A colon without digits keeps the scheme's port.
      {u"camera.local:", false, false, 80, 443, "camera.local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    setSecure(c.toggle);
    type(c.typed);
    const cfg::DeviceConfigRecord* r = committed();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pane->context().data->getCount(), 1u);
    EXPECT_EQ(r->secure != 0, c.https);
    EXPECT_EQ(r->networkAccess.remoteHttpPort, c.httpPort);
    EXPECT_EQ(r->networkAccess.remoteHttpsPort, c.httpsPort);
    EXPECT_STREQ(r->networkAccess.remoteHost, c.host);
    // The verification and the site's device join host and port: they must read apart again.
    const uint16_t port = c.https ? c.httpsPort : c.httpPort;
    const std::string joined = std::string("http://") + r->networkAccess.remoteHost + ":" + std::to_string(port);
    net::NetAddress address;
    address.init();
    address.parseURL(joined.c_str());
    EXPECT_STREQ(address.hostname, c.host);
    EXPECT_EQ(address.port, port);
    EXPECT_EQ(r->verified, 0);
    EXPECT_EQ(std::string(r->discovered.friendlyName),
              std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
  }
  // An empty address adds nothing.
  type(u"");
  selection->commit(pane->context());
  EXPECT_EQ(pane->context().data->getCount(), 0u);
}

// The password in a typed address is drawn as bullets; the record gets it as typed, in UTF-8.
TEST_F(DeviceSelection, CredentialsInTheAddressAreMaskedAndCommittedApart) {
  open();
  addressMode();
  type(u"admin:secret@10.0.0.5");
  ASSERT_TRUE(field()->maskedRange);
  uint32_t start = 0, end = 0;
  ASSERT_TRUE(field()->maskedRange(field()->getText(), field()->getTextLength(), &start, &end));
  EXPECT_EQ(std::u16string(field()->getText()).substr(start, end - start), u"secret");
  const cfg::DeviceConfigRecord* r = committed();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->networkAccess.user, "admin");
  EXPECT_STREQ(r->networkAccess.password, "secret");
  EXPECT_STREQ(r->networkAccess.remoteHost, "10.0.0.5");
  // The name the verification's row shows, and the device keeps when it reports none, holds no
  // credentials.
  const struct {
    const char16_t* typed;
    const char* name;
  } names[] = {
      {u"admin:secret@10.0.0.5", "10.0.0.5"},
      {u"https://admin:secret@cam.local:8443/x", "https://cam.local:8443/x"},
      {u"admin@10.0.0.5", "10.0.0.5"},
      {u"a:b@c:d@10.0.0.5", "10.0.0.5"},
      {u"10.0.0.5", "10.0.0.5"},
  };
  for (const auto& n : names) {
    type(n.typed);
    EXPECT_STREQ(committed()->discovered.friendlyName, n.name);
  }

  type(u"b\u00e4r:p\u00e4ss@10.0.0.5");
  r = committed();
  EXPECT_STREQ(r->networkAccess.user, "b\xc3\xa4r");
  EXPECT_STREQ(r->networkAccess.password, "p\xc3\xa4ss");
  // Without a password nothing is masked.
  type(u"admin@10.0.0.5");
  EXPECT_FALSE(field()->maskedRange(field()->getText(), field()->getTextLength(), &start, &end));
}

TEST_F(DeviceSelection, UnencryptedCredentialsWarning) {
  open();
  addressMode();
  struct Case {
    const char16_t* typed;
    bool secure;
    bool warned;
  } cases[] = {
      {u"admin:secret@10.0.0.5", false, true},
      {u"admin@10.0.0.5", false, true},
      {u"admin:secret@10.0.0.5", true, false},
      {u"10.0.0.5", false, false},
      {u"https://admin:secret@10.0.0.5", false, false},
  };
  for (const Case& c : cases) {
    setSecure(c.secure);
    type(c.typed);
    EXPECT_EQ(!selection->warningLabel()->isHidden(), c.warned)
        << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)) << " " << c.secure;
  }
  EXPECT_EQ(selection->warningLabel()->getText(), u"User name and password will be sent unencrypted.");
  const uint32_t language = sys::currentLanguage();
  sys::setCurrentLanguage(sys::LANGUAGE_GERMAN);
  EXPECT_EQ(std::u16string(configtext::sentUnencrypted()), u"Benutzername und Kennwort werden unverschl\u00fcsselt \u00fcbertragen.");
  sys::setCurrentLanguage(language);
}

}  // namespace
