/*
 * Edits the remembered logon, external address and low-bandwidth flag of one site, and holds the
 * edits until they are applied. Filling loads the site into the fields and keeps two copies of its
 * address: the stored one as the reference and the edited one that the field handlers alter. Each
 * handler brings the edited address in line with its field, runs the port rule and recomputes the
 * address bit by comparing the copies. Applying then writes only what the change bits name.
 * Filling must come first, since it builds the view and sets the site that the handlers and the
 * apply step read.
 */
#include "app/siteselection/sitesettings/site_settings_advanced_remote_page.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/platform/app_services.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/parse_decimal.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/scrollview.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "ui/utils/layouting_forms.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// The site flag that asks for a connection tuned for VPNs and low bandwidth.
constexpr uint32_t kLowBandwidthFlag = 2;
constexpr int32_t kHttpsPort = 443;
constexpr UISize kFormSize{500.0f, 350.0f};
constexpr float kFormInsets[4] = {20.0f, 10.0f, 20.0f, 10.0f};
constexpr float kLabelFraction = 0.382f;
// A remembered password is read back whole: the keychain's 256-byte values and a terminator.
constexpr uint32_t kValueUnits = sys::MAX_VALUE_LENGTH / 2;
// Capacity of the user name buffer in UTF-16 units, terminator included; it is passed to the
// keychain as units, while the password size is passed in bytes.
constexpr uint32_t kDescriptionUnits = 64;

// A titleId of 0 gives a help entry without a title.
FormRowInfo helpRow(uint32_t titleId, uint32_t textId) {
  FormRowInfo info;
  info.help.title = titleId ? text(titleId) : nullptr;
  info.help.text = text(textId);
  return info;
}

// The whole flag word is compared, and the strings by exact case, so a host retyped in other
// capitals counts as a change.
bool sameAddress(const net::NetAddress& a, const net::NetAddress& b) {
  return a.port == b.port && a.flags == b.flags && std::strcmp(a.hostname, b.hostname) == 0 &&
         std::strcmp(a.user, b.user) == 0 && std::strcmp(a.password, b.password) == 0;
}

}  // namespace

SiteSettingsAdvancedRemotePage::SiteSettingsAdvancedRemotePage(AppServices* services) : services_(services) {
  setTitle(text(306));
}

SiteSettingsAdvancedRemotePage::~SiteSettingsAdvancedRemotePage() = default;

// The fields are one focus chain from the user name on: a tap reaches a field only from inside it.
void SiteSettingsAdvancedRemotePage::viewDidAppear() {
  if (userNameField_) userNameField_->becomeFirstResponder();
}

void SiteSettingsAdvancedRemotePage::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, kFormSize, this);
  UIFormLayouter form;
  std::shared_ptr<UIScrollView> view = form.begin({0.0f, 0.0f}, kFormSize, kFormInsets, kLabelFraction, 0.0f);

  form.addSectionTitle(text(321));
  userNameField_ = form.addTextField(text(74), 0, FormRowInfo{}, UITextField::M_Plain, UITextField::B_Clear);
  // Unlike the other two bits, this one is not taken back when the old text is typed again; only
  // the next fill clears it.
  userNameField_->onChange = [this](UITextField*) { changes_ |= CH_Credentials; };
  passwordField_ = form.addTextField(text(66), 0, FormRowInfo{}, UITextField::M_Password, UITextField::B_Clear);
  passwordField_->onChange = [this](UITextField*) { changes_ |= CH_Credentials; };

  form.addSectionTitle(text(320));
  urlField_ = form.addTextField(text(64), 0, helpRow(0, 237), UITextField::M_Plain, UITextField::B_Clear);
  // Parsed when editing ends, not on each keystroke, because the handler rewrites the field with
  // the host it found.
  urlField_->onEndEditing = [this](UITextField*) { onUrlEditingEnded(); };
  sslToggle_ = form.addToggle(text(323), 0, helpRow(0, 239));
  sslToggle_->onChange = [this](UIToggleButton*, const UIInputEvent*) { onSslChanged(); };
  portField_ = form.addTextField(text(63), 0, helpRow(205, 204), UITextField::M_Plain, UITextField::B_Clear);
  portField_->setPlaceholder(u"80, 443...");
  portField_->onEndEditing = [this](UITextField*) { onPortEditingEnded(); };
  vpnToggle_ = form.addToggle(text(324), 0, helpRow(207, 206));
  vpnToggle_->onChange = [this](UIToggleButton*, const UIInputEvent*) { onVpnChanged(); };
  form.end();

  view->setAutoresizingMask(15);
  root->addSubview(view);
  *out = root;
}

// The site must not be null, and the pointer is kept: the flag handler and apply read its flags
// later, so it has to stay valid until then.
void SiteSettingsAdvancedRemotePage::fill(const lby::LobbyInfo* site) {
  std::shared_ptr<UIView> view;
  loadViewIfNeeded(&view);
  site_ = site;
  siteId_ = site->siteId;
  changes_ = 0;

  // Another site's logon must not stay in the fields when this one has none remembered.
  char16_t password[kValueUnits + 1] = {};
  char16_t user[kDescriptionUnits] = {};
  if (services_->keychain) {
    // The size leaves out the last unit of the zeroed buffer, so even a value that fills the rest
    // ends in a terminator.
    services_->keychain->get(siteId_.bytes, sizeof(siteId_.bytes), password, sizeof(password) - 2, user,
                             kDescriptionUnits);
  }
  userNameField_->setText(user, false);
  passwordField_->setText(password, false);

  storedAddress_.init();
  site->remoteAccess.getExternalUrl(&storedAddress_);
  // Port 80 on a plain address is held as 0, the form the port rule gives for an empty field, so
  // an untouched default compares as unchanged.
  if (!storedAddress_.isSecure() && storedAddress_.port == 80) storedAddress_.port = 0;
  editedAddress_ = storedAddress_;

  vpnToggle_->setChecked((site->flags & kLowBandwidthFlag) != 0, false);

  char16_t host[net::MAX_HOSTNAME_LENGTH + 1] = {};
  utils::widenASCII(editedAddress_.hostname, host, net::MAX_HOSTNAME_LENGTH + 1);
  urlField_->setText(host, false);
  sslToggle_->setChecked(editedAddress_.flags == net::NAF_Secure, false);
  // The result is dropped on purpose of comparison: a secure address stored with port 0 shows 443,
  // while both copies keep 0 and no change arises.
  applyPortRule(editedAddress_.port);
}

// Reads the scheme from the edited address, so callers update its secure flag first. portValue_
// keeps the port as given, not the one shown: 0 on a secure address shows and returns 443 but
// leaves 0 there, which tells onSslChanged that the port is only a default.
int32_t SiteSettingsAdvancedRemotePage::applyPortRule(int32_t port) {
  portValue_ = port;
  if (port < 1 || port > 65535) {
    if (!editedAddress_.isSecure()) {
      portField_->setText(u"", false);
      return 0;
    }
    port = kHttpsPort;
  }
  char digits[12];
  std::snprintf(digits, sizeof(digits), "%d", port);
  char16_t wide[12] = {};
  utils::widenASCII(digits, wide, 12);
  portField_->setText(wide, false);
  return port;
}

// Compares afresh each time, so editing the address back to its stored state clears the bit.
void SiteSettingsAdvancedRemotePage::updateAddressChange() {
  if (sameAddress(editedAddress_, storedAddress_)) {
    changes_ &= ~CH_Address;
  } else {
    changes_ |= CH_Address;
  }
}

void SiteSettingsAdvancedRemotePage::onUrlEditingEnded() {
  char url[net::MAX_HOSTNAME_LENGTH + 1] = {};
  utils::narrowToASCII(urlField_->getText(), url, sizeof(url));
  // Only host and port are taken; a scheme or credentials typed into the field are dropped.
  char host[net::MAX_HOSTNAME_LENGTH + 1] = {};
  uint16_t port = 0;
  uint32_t parsed = 0;
  // The locals start zeroed, so input that yields no host or port leaves an empty host and falls
  // back to the stored port.
  net::parseAddress(url, host, &port, nullptr, 0, nullptr, 0, &parsed);
  std::memcpy(editedAddress_.hostname, host, sizeof(host));
  // A scheme's default port is no written port: the stored one stays.
  editedAddress_.port = (parsed & net::NAF_ExplicitPort) && port ? port : storedAddress_.port;
  if (sslToggle_->isChecked()) {
    editedAddress_.flags |= net::NAF_Secure;
  } else {
    editedAddress_.flags &= ~net::NAF_Secure;
  }

  char16_t wide[net::MAX_HOSTNAME_LENGTH + 1] = {};
  utils::widenASCII(editedAddress_.hostname, wide, net::MAX_HOSTNAME_LENGTH + 1);
  urlField_->setText(wide, false);
  sslToggle_->setChecked(editedAddress_.isSecure(), false);
  // Comes after the secure flag is settled, because the port rule picks its default by it.
  editedAddress_.port = static_cast<uint16_t>(applyPortRule(editedAddress_.port));
  updateAddressChange();
}

// A port the user chose survives the switch; a stored or default one follows the scheme. With
// https and 8443 stored, switching off empties the field and gives port 0, and switching on again
// finds 0 with the stored scheme and brings 8443 back. A typed 9000 matches neither branch and
// stays.
void SiteSettingsAdvancedRemotePage::onSslChanged() {
  if (sslToggle_->isChecked()) {
    editedAddress_.flags |= net::NAF_Secure;
  } else {
    editedAddress_.flags &= ~net::NAF_Secure;
  }
  const int32_t shown = portValue_;
  if (editedAddress_.isSecure() == storedAddress_.isSecure() && shown == 0) {
    editedAddress_.port = static_cast<uint16_t>(applyPortRule(storedAddress_.port));
  } else if (shown == storedAddress_.port || shown == 0) {
    editedAddress_.port = static_cast<uint16_t>(applyPortRule(0));
  }
  updateAddressChange();
}

void SiteSettingsAdvancedRemotePage::onPortEditingEnded() {
  const char16_t* typed = portField_->getText();
  // The range check runs on the full integer before the cast: 70000 becomes 0 on a plain address
  // or 443 on a secure one, instead of wrapping to 4464.
  editedAddress_.port = static_cast<uint16_t>(applyPortRule(utils::parseWideDecimalInt(typed, nullptr)));
  updateAddressChange();
}

void SiteSettingsAdvancedRemotePage::onVpnChanged() {
  // Measured against the site's current flag, so toggling twice leaves nothing to write.
  if (vpnToggle_->isChecked() == ((site_->flags & kLowBandwidthFlag) != 0)) {
    changes_ &= ~CH_LowBandwidth;
  } else {
    changes_ |= CH_LowBandwidth;
  }
}

// The change bits stay set afterwards, so a second call before the next fill writes the same
// values again.
bool SiteSettingsAdvancedRemotePage::apply() {
  if ((changes_ & CH_Credentials) && services_->keychain) {
    const char16_t* password = passwordField_->getText();
    // Size in bytes with the terminator: 3 units give 8 bytes, and 127 units give 256.
    const uint32_t valueBytes = (passwordField_->getTextLength() + 1) * 2;
    // A password of more than 127 characters exceeds the keychain's value limit and is refused.
    services_->keychain->set(siteId_.bytes, sizeof(siteId_.bytes), password, valueBytes,
                             userNameField_->getText());
  }
  if (changes_ & CH_Address) services_->lobbyManager->setLobbyUrl(siteId_, editedAddress_, true);
  if (changes_ & CH_LowBandwidth) {
    // Only the one bit is altered, the site's other flags pass through: 5 becomes 7 when checked,
    // and 7 becomes 5 when unchecked.
    const uint32_t flags = vpnToggle_->isChecked() ? site_->flags | kLowBandwidthFlag
                                                   : site_->flags & ~kLowBandwidthFlag;
    services_->lobbyManager->setLobbyFlags(siteId_, flags);
  }
  return changes_ != 0;
}

}  // namespace app
