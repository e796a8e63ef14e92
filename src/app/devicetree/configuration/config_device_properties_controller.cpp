/*
 * Edits one device's network, login, stream and location settings through a working record. begin
 * fills the record from the tree item, viewWillAppear copies it into the fields, and commit writes
 * the fields back. save checks the ports and pushes the verification page. When the user returns
 * from there, the record and port_ are kept, so the page shows the committed edits instead of the
 * tree item's values. begin must have made the record before the view appears.
 */
#include "app/devicetree/configuration/config_device_properties_controller.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/devicetree/configuration/config_browser.h"
#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/config_device_record.h"
#include "app/devicetree/configuration/config_record_text.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/tree_data.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/parse_decimal.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "video/configuration/config_data.h"
#include "video/device/device.h"
#include "video/lobby/lobby_entries.h"

namespace {

constexpr uint32_t HOST_CHARACTERS = 255;
constexpr uint32_t URL_FIELD_CHARACTERS = 127;
constexpr int32_t MAX_PORT = 65535;
constexpr uint32_t STREAM_OPTIONS = 3;

std::u16string decimal(uint32_t value) {
  // Twelve characters hold the longest 32-bit value, 4294967295, with its terminator.
  char text[12];
  std::snprintf(text, sizeof text, "%u", value);
  return configrecord::widen(text, sizeof text);
}

// The field's number read as a port; -1 for text that is no port (0 for the empty text).
int32_t portValue(const UITextField& field) { return utils::parseWideDecimalInt(field.getText(), nullptr); }

}  // namespace

ConfigDevicePropertiesController::ConfigDevicePropertiesController(IConfigPageHost* host, app::CameraPinModel* pinModel,
                                                                   video::Device* device, app::AppServices* services)
    : ConfigPageBaseController(host),
      services_(services),
      locationSection_(pinModel, services),
      selectedDevice_(device) {
  setTitle(configtext::text(configtext::DEVICE_PROPERTIES));
}

ConfigDevicePropertiesController::~ConfigDevicePropertiesController() = default;

void ConfigDevicePropertiesController::begin(ConfigContext& context) {
  if (!context.targetData) return;
  // Only a first visit builds a new record. Doing so on the way back would discard the edits
  // already committed.
  if (!host_->wentBack()) {
    // Emptying the store first makes the new record number 0, the one commit insists on.
    context.data->clear();
    FATAL_ASSERT_MSG(context.targetData->dataType == tree::CT_Device, "ctx->targetData->dataType == tree::CT_Device");
    auto* devData = static_cast<tree::DeviceData*>(context.targetData);
    FATAL_ASSERT_MSG(devData && devData->device == selectedDevice_, "devData && devData->device == selectedDevice_");
    cfg::DeviceConfigRecord* record = context.data->addRecord();
    FATAL_ASSERT_MSG(record, "record");
    const lby::LobbyDeviceEntry& entry = devData->entry;
    configrecord::fillFromEntry(record, entry);
    record->line = entry.line;
    // The page shows a single local port, so the one belonging to the protocol in use is picked.
    port_ = entry.useHttps ? entry.localHttpsPort : entry.localHttpPort;
    locationSection_.setConfigDevice(record);
    locationSection_.begin(devData, context.lobby);
    cfgDevice_ = record;
  } else if (context.targetData->dataType == tree::CT_Device) {
    // Back from the verification, whose update may have made the item's device again.
    selectedDevice_ = static_cast<tree::DeviceData*>(context.targetData)->device;
    locationSection_.setDevice(selectedDevice_);
  }
  host_->refreshActionButton(true);
}

void ConfigDevicePropertiesController::getActionButton(ConfigPageAction& out) {
  out.title = configtext::text(configtext::SAVE);
  out.action = [this] { save(); };
}

const char16_t* ConfigDevicePropertiesController::getDescription() {
  return configtext::text(configtext::DEVICE_DESCRIPTION);
}

void ConfigDevicePropertiesController::buildForm(UIFormLayouter& form) {
  const FormRowInfo none;
  form.addSectionTitle(configtext::text(configtext::NETWORK));
  addressField_ = form.addTextField(configtext::text(configtext::IP_ADDRESS), 0, none, UITextField::M_Plain,
                                    UITextField::B_Clear);
  addressField_->setPlaceholder(u"192.168.0.2 ...");
  portField_ = form.addTextField(configtext::text(configtext::PORT), 0, none, UITextField::M_Plain, UITextField::B_Clear);
  portField_->setPlaceholder(u"80, 443, ...");
  // Tidies the port as soon as editing ends: a valid number is rewritten in plain decimal, and
  // anything else empties the field.
  portField_->onEndEditing = [this](UITextField*) { normalizePort(); };
  form.addSeparator(kSeparator);

  internetColumn_ = form.beginCollapsibleColumn(configtext::text(configtext::INTERNET_ACCESS), none, true);
  internetColumn_->expandedChangedCallback = [this](UIFormLayouter::UIColumnPanel*, bool shown) { internetShown_ = shown; };
  urlField_ = form.addTextField(configtext::text(configtext::URL), 0, none, UITextField::M_Plain, UITextField::B_Clear);
  urlField_->setPlaceholder(u"www...");
  httpPortField_ = form.addTextField(configtext::text(configtext::HTTP_PORT), 0, none, UITextField::M_Plain,
                                     UITextField::B_Clear);
  httpPortField_->setPlaceholder(u"80");
  httpsPortField_ = form.addTextField(configtext::text(configtext::HTTPS_PORT), 0, none, UITextField::M_Plain,
                                      UITextField::B_Clear);
  httpsPortField_->setPlaceholder(u"443");
  form.endColumn();
  form.addSeparator(kSeparator);

  useSsl_ = form.addToggle(configtext::text(configtext::USE_SSL), 0, none);
  useSsl_->onChange = [this](UIToggleButton* toggle, const UIInputEvent*) {
    // Switching SSL replaces whatever port was typed with the usual one for the protocol. port_
    // follows when normalizePort next reads the field.
    portField_->setText(toggle->isChecked() ? u"443" : u"80", true);
  };

  form.addSectionTitle(configtext::text(configtext::AUTHENTICATION));
  userField_ = form.addTextField(configtext::text(configtext::USER), 0, none, UITextField::M_Plain, UITextField::B_Clear);
  userField_->setPlaceholder(u"service, live, user");
  passwordField_ = form.addTextField(configtext::text(configtext::PASSWORD), 0, none, UITextField::M_Password,
                                     UITextField::B_Clear);

  form.addSectionTitle(configtext::text(configtext::SETTINGS));
  const char16_t* streams[STREAM_OPTIONS] = {configtext::text(configtext::STREAM_AUTO), u"1", u"2"};
  // The group is a member and outlives the views, so options from an earlier build are dropped
  // before new ones are added.
  streamGroup_.removeAll();
  form.addOptionGroup(configtext::text(configtext::VIDEO_STREAM), 0, none, streams, STREAM_OPTIONS, &streamGroup_);
  settingsButton_ = form.addButton(configtext::text(configtext::OPEN_SETTINGS), 0, none, nullptr);
  settingsButton_->onClick = [this](UIButton*, const UIEvent&) { openSettings(); };
  locationSection_.buildSection(form, selectedDevice_);
}

void ConfigDevicePropertiesController::showInternetAccess(bool shown, bool animated) {
  // The flag is set even if the column has not been built, because commit uses it to decide
  // whether the remote host is kept.
  internetShown_ = shown;
  if (internetColumn_) internetColumn_->setExpanded(shown, animated, false);
}

void ConfigDevicePropertiesController::viewWillAppear(UIViewController*, AnyData*) {
  // The fields are filled from the record, so begin must have run with a target item.
  FATAL_ASSERT_MSG(cfgDevice_ != nullptr, "cfgDevice_ != nullptr");
  const video::NetworkAccess& access = cfgDevice_->networkAccess;
  addressField_->setText(configrecord::ipv4Text(access.localIPv4).c_str(), false);
  // Zero stands for no valid port, and then the field is left as it is.
  if (port_ != 0) portField_->setText(decimal(port_).c_str(), false);
  // After a return from verification the internet fields and the section's state are not rewritten
  // from the record.
  if (!host_->wentBack()) {
    const std::u16string host = configrecord::widen(access.remoteHost, URL_FIELD_CHARACTERS);
    urlField_->setText(host.c_str(), false);
    // The section opens by itself when the record has a remote host and stays closed otherwise.
    showInternetAccess(access.remoteHost[0] != 0, false);
    // A stored port of 0 is shown as an empty field, and an empty field reads back as 0, so the
    // value survives the round trip. The temporary string lives until setText returns, which keeps
    // its pointer valid for the call.
    httpPortField_->setText(access.remoteHttpPort ? decimal(access.remoteHttpPort).c_str() : u"", false);
    httpsPortField_->setText(access.remoteHttpsPort ? decimal(access.remoteHttpsPort).c_str() : u"", false);
  }
  useSsl_->setChecked(cfgDevice_->secure != 0, false);
  userField_->setText(configrecord::fromUtf8(access.user, sizeof access.user).c_str(), false);
  passwordField_->setText(configrecord::fromUtf8(access.password, sizeof access.password).c_str(), false);
  // Streams 0 to 2 have an option each. For a higher number any selection is cleared, so commit
  // finds none and does not overwrite the value.
  if (cfgDevice_->stream < STREAM_OPTIONS) {
    streamGroup_.select(cfgDevice_->stream, false);
  } else if (std::shared_ptr<UIToggleButton> selected = streamGroup_.getSelected()) {
    selected->setChecked(false, false);
  }
  locationSection_.refresh(cfgDevice_);
}

void ConfigDevicePropertiesController::viewDidUnload() {
  // Only view references are dropped; the record, port_ and internetShown_ stay. A null portField_
  // afterwards tells normalizePort, commit and save that there is no form to read.
  streamGroup_.removeAll();
  addressField_.reset();
  portField_.reset();
  internetColumn_.reset();
  urlField_.reset();
  httpPortField_.reset();
  httpsPortField_.reset();
  useSsl_.reset();
  userField_.reset();
  passwordField_.reset();
  settingsButton_.reset();
  locationSection_.releaseViews();
}

// Brings port_ and the field into agreement and returns the result, with 0 meaning invalid. "8080"
// is stored and written back; "70000" or an empty text sets port_ to 0 and clears the field.
// Without a view the last known port is returned.
uint16_t ConfigDevicePropertiesController::normalizePort() {
  if (!portField_) return port_;
  const int32_t value = portValue(*portField_);
  if (value >= 1 && value <= MAX_PORT) {
    port_ = static_cast<uint16_t>(value);
    portField_->setText(decimal(port_).c_str(), false);
  } else {
    port_ = 0;
    portField_->setText(u"", false);
  }
  return port_;
}

void ConfigDevicePropertiesController::commit(ConfigContext& context) {
  FATAL_ASSERT_MSG(cfgDevice_ == context.data->getRecord(0), "cfgDevice_ == ctx->data->getDevice(0)");
  if (!portField_) return;   // the view never loaded: nothing was edited
  video::NetworkAccess& access = cfgDevice_->networkAccess;
  if (!urlField_->isEmpty()) configrecord::putNarrow(access.remoteHost, HOST_CHARACTERS + 1, urlField_->getText());
  // A closed section means no remote access: the host is erased even if it was written just above,
  // and the field is emptied to match.
  if (!internetShown_) {
    access.remoteHost[0] = 0;
    urlField_->setText(u"", false);
  }
  // An invalid port leaves the record's: nothing invalid is stored.
  const bool secure = useSsl_->isChecked();
  // The conditional selects which member is assigned. With SSL on, 8443 goes into localHttpsPort
  // and localHttpPort keeps its value.
  if (normalizePort() != 0) (secure ? access.localHttpsPort : access.localHttpPort) = port_;
  cfgDevice_->secure = secure;
  const int32_t httpPort = portValue(*httpPortField_);
  const int32_t httpsPort = portValue(*httpsPortField_);
  // An empty field stores 0. Text that is no port gives -1 and, like a number above 65535, leaves
  // the stored port alone.
  if (httpPort >= 0 && httpPort <= MAX_PORT) access.remoteHttpPort = static_cast<uint16_t>(httpPort);
  if (httpsPort >= 0 && httpsPort <= MAX_PORT) access.remoteHttpsPort = static_cast<uint16_t>(httpsPort);
  char address[HOST_CHARACTERS + 1];
  configrecord::putNarrow(address, sizeof address, addressField_->getText());
  uint8_t octets[4];
  // Text that is not accepted as an IPv4 address leaves the stored one unchanged.
  if (net::isIPv4Address(address, octets, net::IPV4_RefuseBoth)) {
    access.localIPv4 = uint32_t{octets[0]} << 24 | uint32_t{octets[1]} << 16 | uint32_t{octets[2]} << 8 | octets[3];
  }
  configrecord::putUtf8(access.user, sizeof access.user, userField_->getText());
  configrecord::putUtf8(access.password, sizeof access.password, passwordField_->getText());
  // No option chosen (a stream the form does not offer): the record keeps its stream.
  if (std::shared_ptr<UIToggleButton> selected = streamGroup_.getSelected()) {
    cfgDevice_->stream = static_cast<uint32_t>(selected->getTag());
  }
  locationSection_.commit();
  locationSection_.end();
}

// Checks the ports and moves on to verification without writing the record itself; that is
// commit's work. If the view was never loaded there is nothing to check, and verification starts
// directly.
void ConfigDevicePropertiesController::save() {
  if (portField_) {
    // The device's own port is mandatory. normalizePort has already cleared an invalid entry, so
    // the page just stays open with the field ready for input.
    if (normalizePort() == 0) {
      portField_->resetCaretBlink();
      return;
    }
    for (UITextField* field : {httpPortField_.get(), httpsPortField_.get()}) {
      const int32_t value = portValue(*field);
      // The remote ports are optional: an empty field reads as 0 and passes. The first bad field
      // is cleared and stops the save, so a second one is noticed on the next attempt.
      if (value < 0 || value > MAX_PORT) {
        field->setText(u"", false);
        field->resetCaretBlink();
        return;
      }
    }
  }
  auto verification = std::make_shared<ConfigVerifyDeviceSelectionController>(host_, services_);
  // The device edited here is already an item of the tree, so the duplicate check is turned off.
  verification->setCheckDuplicates(false);
  host_->pushViewController(verification, NTA_FromRight, nullptr);
}

void ConfigDevicePropertiesController::openSettings() {
  if (!addressField_) return;
  // Uses the address as it stands in the field now, whether or not it has been saved.
  const std::u16string address = addressField_->getText();
  if (!configbrowser::isHostText(address)) return;
  configbrowser::open(u"https://" + address + u"/Settings.html");
}
