/*
 * Lets the user pick devices in one of two panels that share the area below the tabs, and turns
 * the choice into configuration records. mode_ names the current panel, and both the action state
 * and commit read only that panel's input. Each change of text, selection or mode runs
 * updateActionState, which tells the host when adding becomes possible or impossible. The typed
 * address goes through parseTypedAddress wherever it is interpreted: for masking the password, for
 * the warning and for the record. The panels exist only between loadView and viewDidUnload, so the
 * methods that can run outside that time test their pointers first.
 */
#include "app/devicetree/configuration/config_device_selection_controller.h"

#include <cstring>

#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/config_record_text.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "app/devicetree/configuration/typed_address.h"
#include "app/help_text.h"
#include "app/siteselection/network_scan_view_controller.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "video/configuration/config_data.h"

namespace {

constexpr int32_t PAGE_COLOR = 6;
constexpr int32_t PANEL_BORDER_COLOR = 17;
constexpr int32_t STRIP_BORDER_COLOR = 16;
constexpr uint32_t TAB_FONT_CLASS = 1;
constexpr uint32_t WARNING_FONT_CLASS = 2;
// The dark red: 6.5:1 on the white strip (the bright one stood 3.4:1).
constexpr int32_t WARNING_COLOR = 14;
constexpr float STRIP_TOP = 500.0f;
constexpr float STRIP_HEIGHT = 50.0f;
constexpr float MARGIN = 20.0f;
constexpr uint16_t HTTP_PORT = 80;
constexpr uint16_t HTTPS_PORT = 443;
constexpr size_t MAX_TYPED_CHARACTERS = 255;

UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

// Makes one of the two mode tabs. The tag holds the mode the tab stands for, and the group's
// handler in loadView reads it back to call switchMode, so it must be an M_ value.
std::shared_ptr<UIToggleButton> makeTab(const char16_t* title, float x, uint64_t tag) {
  auto tab = std::make_shared<UIToggleButton>(UIPoint{x, 0.0f},
                                              UISize{ConfigDeviceSelectionController::kTabWidth,
                                                     ConfigDeviceSelectionController::kTabHeight},
                                              std::u16string(title));
  UIStyle::styleToggleButton(tab.get(), ConfigDeviceSelectionController::kTabToggleStyle);
  tab->setFontClass(TAB_FONT_CLASS);
  tab->setBackgroundColor(palette(ConfigDeviceSelectionController::kTabOffColor), UIToggleButton::TS_Normal);
  tab->setBackgroundColor(palette(ConfigDeviceSelectionController::kTabOnColor), UIToggleButton::TS_Checked);
  tab->setRadioBehavior(1);
  tab->setTag(tag);
  return tab;
}

}  // namespace

ConfigDeviceSelectionController::ConfigDeviceSelectionController(IConfigPageHost* host, app::AppServices* services)
    : host_(host), services_(services) {
  setTitle(configtext::text(configtext::DEVICE_SELECTION));
}

ConfigDeviceSelectionController::~ConfigDeviceSelectionController() {
  // The panel animation is started with this controller as its last argument, and its completion
  // uses this controller through a raw pointer, so it must not outlive the controller.
  UIAnimation::manager()->stopAnimationsOf(this);
}

void ConfigDeviceSelectionController::begin(ConfigContext& context) {
  context.targetData = nullptr;
  // The host is told only about changes of canAdd_. Starting from false, the next
  // updateActionState reports only if there is already something to add.
  canAdd_ = false;
}

void ConfigDeviceSelectionController::getActionButton(ConfigPageAction& out) {
  out.title = configtext::text(configtext::ADD);
  IConfigPageHost* host = host_;
  app::AppServices* services = services_;
  // The action captures the host and the services instead of this page, so running it does not
  // depend on the page still existing.
  out.action = [host, services] {
    host->pushViewController(std::make_shared<ConfigVerifyDeviceSelectionController>(host, services), NTA_FromRight,
                             nullptr);
  };
}

const char16_t* ConfigDeviceSelectionController::getDescription() {
  return configtext::text(configtext::SELECTION_DESCRIPTION);
}

void ConfigDeviceSelectionController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, this);
  root->setBackgroundColor(palette(PAGE_COLOR));

  auto strip = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kTabHeight});
  strip->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  scanTab_ = makeTab(configtext::text(configtext::SCAN_NETWORK), 0.0f, M_Scan);
  addressTab_ = makeTab(configtext::text(configtext::ENTER_ADDRESS), kTabWidth, M_Address);
  strip->addSubview(scanTab_);
  strip->addSubview(addressTab_);
  root->addSubview(strip);
  modeGroup_.removeAll();
  modeGroup_.addButton(scanTab_);
  modeGroup_.addButton(addressTab_);

  const UISize panelSize{kWidth, kPanelHeight};
  addressPanel_ = std::make_shared<UIView>(panelOrigin_, panelSize);
  addressPanel_->setAutoresizingMask(15);
  addressPanel_->setBorder(4, palette(PANEL_BORDER_COLOR), 1.0f);
  scanPanel_ = std::make_shared<UIView>(panelOrigin_, panelSize);
  scanPanel_->setAutoresizingMask(15);
  root->addSubview(addressPanel_);
  root->addSubview(scanPanel_);

  auto label = std::make_shared<UILabel>(UIPoint{MARGIN, 20.0f}, UISize{150.0f, 30.0f},
                                         configtext::text(configtext::NETWORK_ADDRESS));
  label->setTextAlignment(0);
  addressPanel_->addSubview(label);
  addressField_ = std::make_shared<UITextField>(UIPoint{MARGIN, 60.0f}, UISize{kWidth - 2.0f * MARGIN, 30.0f},
                                                UITextField::M_Plain, 0, UIRect{});
  addressField_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  addressField_->setPlaceholder(configtext::text(configtext::IP_ADDRESS_PLACEHOLDER));
  // The range is found anew from the current text, so it follows the password while the user
  // types. An empty range returns false, which means there is nothing to mask.
  addressField_->maskedRange = [](const char16_t* text, uint32_t length, uint32_t* start, uint32_t* end) {
    const TypedAddress typed = parseTypedAddress(std::u16string(text, length));
    *start = static_cast<uint32_t>(typed.passwordStart);
    *end = static_cast<uint32_t>(typed.passwordEnd);
    return typed.passwordEnd > typed.passwordStart;
  };
  // The warning depends on the text and on the secure toggle, so this handler and the toggle's
  // handler both refresh it.
  addressField_->onChange = [this](UITextField*) {
    updateWarning();
    updateActionState(R_Update);
  };
  addressField_->onReturn = [this](UITextField*, const UIEvent& event) {
    // Enter only gives the reason here. updateActionState decides whether the page action may run,
    // so Enter in an empty field does nothing.
    if (event.pointerForm && event.pointerForm->key.keyCode == UIK_Enter) updateActionState(R_Enter);
    return true;
  };
  addressPanel_->addSubview(addressField_);

  scanView_ = std::make_shared<app::NetworkScanViewController>(services_, 1, 0);
  scanView_->setRefreshOnAppear(1);
  scanView_->setSearchFields(kSearchFields);
  scanView_->setKindFilter(kKindFilter);
  const uint32_t minimum = kMinimumFirmware;
  scanView_->setMinimumFirmwareVersion(&minimum);
  scanView_->setAllowsMultipleSelection(1);
  // Selecting and deselecting both count: the first selected item makes adding possible, and
  // removing the last one makes it impossible again.
  scanView_->onItemSelected = [this](const std::u16string&) { updateActionState(R_Update); };
  scanView_->onItemDeselected = [this](const std::u16string&) { updateActionState(R_Update); };
  std::shared_ptr<UIView> scanRoot;
  scanView_->getView(&scanRoot);
  scanRoot->setPosition({0.0f, 0.0f});
  scanRoot->setSize(panelSize);
  scanRoot->setAutoresizingMask(15);
  scanPanel_->addSubview(scanRoot);
  std::shared_ptr<UIViewController> child = scanView_;
  addChildViewController(child);

  auto secure = std::make_shared<UIView>(UIPoint{MARGIN, STRIP_TOP}, UISize{kWidth - 2.0f * MARGIN, STRIP_HEIGHT});
  secure->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_BottomFixed);
  secure->setBorder(4, palette(STRIP_BORDER_COLOR), 1.0f);
  auto secureLabel = std::make_shared<UILabel>(UIPoint{0.0f, 5.0f}, UISize{150.0f, 30.0f},
                                               configtext::text(configtext::SECURE_CONNECTION));
  secureLabel->setTextAlignment(0);
  secure->addSubview(secureLabel);
  secureToggle_ = std::make_shared<UIToggleButton>(UIPoint{170.0f, 5.0f}, UISize{30.0f, 30.0f}, 0u);
  // Set before onChange is attached, so the initial state rewrites no address. commit assumes the
  // same value, a secure connection, when there is no toggle.
  secureToggle_->setChecked(true, false);
  secureToggle_->setToolTipProvider(app::helpText(configtext::SECURE_HELP_TITLE, configtext::SECURE_HELP_TEXT));
  secureToggle_->onChange = [this](UIToggleButton*, const UIInputEvent*) {
    rewriteScheme();
    updateWarning();
  };
  secure->addSubview(secureToggle_);
  // Beside the toggle: the warning while credentials would travel in the clear.
  warning_ = std::make_shared<UILabel>(UIPoint{210.0f, 0.0f}, UISize{kWidth - 2.0f * MARGIN - 210.0f, 44.0f},
                                       configtext::sentUnencrypted());
  warning_->setFont(WARNING_FONT_CLASS, 0.0f);
  warning_->setWordWrap(true);
  warning_->setTextAlignment(0);
  warning_->setVerticalAlignment(2);
  warning_->setTextColor(palette(WARNING_COLOR));
  warning_->setHidden(true);
  secure->addSubview(warning_);
  root->addSubview(secure);

  modeGroup_.onChange = [this](UIToggleButton* button) {
    // Only a tab that is now checked switches the mode; a call for a tab that was released is
    // ignored.
    if (button && button->isChecked()) switchMode(static_cast<uint32_t>(button->getTag()), true);
  };
  modeGroup_.select(M_Scan, false);
  *out = root;
  // Comes last because switchMode uses both panels, the address field and the scan view. It puts
  // the panels in their starting places without animation, and a view that is loaded again starts
  // with the scan.
  switchMode(M_Scan, false);
}

void ConfigDeviceSelectionController::viewDidUnload() {
  UIAnimation::manager()->stopAnimationsOf(this);
  // The handler is cleared before the buttons are removed, so that emptying the group cannot call
  // switchMode on a view being taken down. Once scanPanel_ is reset, switchMode returns at once.
  // scanView_ is not reset here, so commit can still reach it.
  modeGroup_.onChange = {};
  modeGroup_.removeAll();
  scanPanel_.reset();
  addressPanel_.reset();
  addressField_.reset();
  secureToggle_.reset();
  scanTab_.reset();
  addressTab_.reset();
  warning_.reset();
}

void ConfigDeviceSelectionController::viewWillAppear(UIViewController*, AnyData*) { updateActionState(R_Update); }

// Exchanges the two panels, moves the keyboard focus and then judges the action state anew, since
// each mode has its own condition for adding. mode_ is set at the start because the animation's
// completion and updateActionState both read it.
void ConfigDeviceSelectionController::switchMode(uint32_t mode, bool animated) {
  if (!scanPanel_) return;
  mode_ = mode;
  const std::shared_ptr<UIView> incoming = mode == M_Address ? addressPanel_ : scanPanel_;
  const std::shared_ptr<UIView> outgoing = mode == M_Address ? scanPanel_ : addressPanel_;
  if (mode == M_Address) {
    addressField_->becomeFirstResponder();
  } else {
    addressField_->resignFirstResponder();
  }
  if (!animated) {
    incoming->setPosition(panelOrigin_);
    incoming->setAlpha(1.0f);
    incoming->setHidden(false);
    outgoing->setPosition(panelOrigin_);
    outgoing->setAlpha(0.0f);
    outgoing->setHidden(true);
  } else {
    // The scan panel comes in from the left, the address panel from the right.
    const float shift = mode == M_Address ? kSwitchDistance : -kSwitchDistance;
    // The incoming panel is made visible but fully transparent at its shifted place before the
    // animation starts, so that it fades in from there. Going to the address, shift is 30: that
    // panel moves from x 30 to 0 while the scan panel moves from 0 to -30. Going back, the signs
    // are reversed.
    incoming->setHidden(false);
    incoming->setAlpha(0.0f);
    incoming->setPosition({panelOrigin_.x + shift, panelOrigin_.y});
    const UIPoint origin = panelOrigin_;
    UIView* in = incoming.get();
    UIView* out = outgoing.get();
    // The completion runs later, when the view may already be unloaded, so it holds the panel
    // weakly and does nothing if it is gone.
    std::weak_ptr<UIView> weakOutgoing = outgoing;
    // Remembers which mode the leaving panel belongs to. If the user goes from scan to address and
    // back within the 0.25 seconds, the first completion finds mode_ equal to M_Scan, its own
    // outgoing mode, and leaves the scan panel visible.
    const uint32_t outgoingMode = mode == M_Address ? M_Scan : M_Address;
    UIAnimation::animate(
        UIAnimation::manager(), kSwitchSeconds,
        [in, out, origin, shift](UIAnimationController*) {
          in->setPosition(origin);
          in->setAlpha(1.0f);
          out->setPosition({origin.x - shift, origin.y});
          out->setAlpha(0.0f);
        },
        [this, weakOutgoing, outgoingMode](uint32_t, UIAnimationController*) {
          // A switch back while this one ran shows that panel again: it stays.
          std::shared_ptr<UIView> view = weakOutgoing.lock();
          if (view && mode_ != outgoingMode) view->setHidden(true);
        },
        UIEasing::cubicOut, 0, this);
  }
  updateActionState(R_Update);
}

// Works out whether there is something to add: in scan mode a provider and at least one selected
// item, in address mode at least one character. The address is not checked for being well formed
// here. The host hears of it only when the answer changes, so calling this often is cheap.
void ConfigDeviceSelectionController::updateActionState(uint32_t reason) {
  bool can = false;
  if (mode_ == M_Scan) {
    can = scanView_ && scanView_->provider() && !scanView_->selectedItems().empty();
  } else {
    can = addressField_ && addressField_->getTextLength() > 0;
  }
  if (can != canAdd_) {
    canAdd_ = can;
    host_->refreshActionButton(can);
  }
  // Runs after canAdd_ is brought up to date, so Enter acts on the present input and not on an
  // earlier state.
  if (canAdd_ && reason == R_Enter) host_->performPageAction();
}

void ConfigDeviceSelectionController::rewriteScheme() {
  if (!addressField_ || !secureToggle_) return;
  const std::u16string text = addressField_->getText();
  static const std::u16string plain = u"http://";
  static const std::u16string secure = u"https://";
  const bool checked = secureToggle_->isChecked();
  if (checked && text.compare(0, plain.size(), plain) == 0) {
    addressField_->setText((secure + text.substr(plain.size())).c_str(), true);
  } else if (!checked && text.compare(0, secure.size(), secure) == 0) {
    addressField_->setText((plain + text.substr(secure.size())).c_str(), true);
  }
}

void ConfigDeviceSelectionController::updateWarning() {
  // The address field and the toggle are created before the warning label, so this one test covers
  // them during loadView too.
  if (!warning_) return;
  const TypedAddress typed = parseTypedAddress(addressField_->getText());
  // The warning shows only when all of these hold: the toggle is off, the address is not HTTPS,
  // and it contains a user name that is not empty.
  warning_->setHidden(secureToggle_->isChecked() || typed.isHttps() || !typed.hasUserInfo || typed.user.empty());
}

void ConfigDeviceSelectionController::commit(ConfigContext& context) {
  cfg::ConfigData* data = context.data;
  // Clearing comes before every early return, so a page left without a usable choice leaves no
  // records from an earlier visit.
  data->clear();
  const bool secure = secureToggle_ ? secureToggle_->isChecked() : true;
  if (mode_ == M_Scan) {
    if (!scanView_ || !scanView_->provider()) return;
    for (const auto& item : scanView_->selectedItems()) {
      cfg::DeviceConfigRecord* record = data->addRecord();
      // When no further record can be had, the loop ends and the devices already written stay in
      // the data.
      if (!record) return;
      const cfg::DiscoveredDevice& found = item->record;
      record->discovered = found;
      // The scan result is kept whole in discovered, and its addresses and ports are also copied
      // to the local side of the network access. User and password are not set here, as a scan
      // selection supplies none.
      record->networkAccess.localIPv4 = found.ipv4;
      std::memcpy(record->networkAccess.localIPv6, found.ipv6, sizeof found.ipv6);
      record->networkAccess.localHttpPort = found.httpPort;
      record->networkAccess.localHttpsPort = found.httpsPort;
      record->verifiedCapabilities = found.capabilities;
      record->secure = secure;
      // Scanned devices are entered as verified, in contrast to the typed address below, which is
      // entered with 0.
      record->verified = 1;
    }
    return;
  }
  if (!addressField_ || addressField_->getTextLength() == 0) return;
  // The text is cut before it is parsed, so the name, host, user and password all come from the
  // same text of at most 255 characters.
  const std::u16string text = std::u16string(addressField_->getText()).substr(0, MAX_TYPED_CHARACTERS);
  const TypedAddress typed = parseTypedAddress(text);
  cfg::DeviceConfigRecord* record = data->addRecord();
  if (!record) return;
  std::memset(static_cast<void*>(&record->discovered), 0, sizeof record->discovered);
  // Zeroing the bytes also wiped the capabilities, so they are given the initial values of their
  // type again.
  record->discovered.capabilities = video::DeviceDetails{};
  // The name stands in the verification's rows and becomes the device's name when the device
  // reports none: the user information (with its password) stays out of it.
  configrecord::putNarrow(record->discovered.friendlyName, sizeof record->discovered.friendlyName,
                          withoutUserInfo(text));
  video::NetworkAccess& access = record->networkAccess;
  // The typed host goes into the remote fields even if it is an address in the local network; the
  // local address fields are not written in this mode.
  configrecord::putNarrow(access.remoteHost, sizeof access.remoteHost, typed.host);
  configrecord::putUtf8(access.user, sizeof access.user, typed.user);
  configrecord::putUtf8(access.password, sizeof access.password, typed.password);
  // Either source is enough for a secure connection: an HTTPS address stays secure even with the
  // toggle off.
  record->secure = typed.isHttps() || secure;
  if (record->secure) {
    // A typed port belongs to the scheme in use, and the other scheme gets its default. A secure
    // address with port 8443 gives HTTPS 8443 and HTTP 80; an insecure one with port 8080 gives
    // HTTP 8080 and HTTPS 443. Port 0 means that none was typed, and both defaults apply.
    access.remoteHttpsPort = typed.port ? typed.port : HTTPS_PORT;
    access.remoteHttpPort = HTTP_PORT;
  } else {
    access.remoteHttpPort = typed.port ? typed.port : HTTP_PORT;
    access.remoteHttpsPort = HTTPS_PORT;
  }
  record->verified = 0;
}
