/*
 * Explains that a site is configured elsewhere and, given a gateway address, offers to open it in
 * the browser. The constructor settles the note once from the access kind and the configuration
 * mode, and buildForm turns the stored strings into widgets. An empty address suppresses both the
 * button and the note.
 */
#include "app/devicetree/configuration/config_start_controller_remote.h"

#include "app/devicetree/configuration/config_browser.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/utils/layouting_forms.h"

namespace {

constexpr uint32_t ACCESS_LOCAL = 1;
constexpr uint32_t ACCESS_REMOTE = 2;
constexpr int32_t MODE_GATEWAY = 3;

}  // namespace

ConfigStartControllerRemote::ConfigStartControllerRemote(IConfigPageHost* host, app::AppServices* services,
                                                         uint32_t accessKind, int32_t configurationMode,
                                                         const std::u16string& gatewayUrl)
    : ConfigPageBaseController(host), services_(services), gatewayUrl_(gatewayUrl) {
  setTitle(configtext::text(configtext::REMOTE_SITE_CONFIGURATION));
  // The notes comment on the browser button, which buildForm leaves out without an address.
  if (gatewayUrl_.empty()) return;
  // Access 2 with mode 0 gives the local network note and access 1 with mode 3 the redirection
  // note; access 2 with mode 3 gives none.
  if (accessKind == ACCESS_REMOTE && configurationMode != MODE_GATEWAY) {
    note_ = configtext::text(configtext::REMOTE_NOTE_LOCAL_NETWORK);
  } else if (accessKind == ACCESS_LOCAL && configurationMode == MODE_GATEWAY) {
    note_ = configtext::text(configtext::REMOTE_NOTE_REDIRECTED);
  }
}

ConfigStartControllerRemote::~ConfigStartControllerRemote() = default;

void ConfigStartControllerRemote::begin(ConfigContext&) { host_->refreshActionButton(false); }

const char16_t* ConfigStartControllerRemote::getDescription() {
  return configtext::text(configtext::REMOTE_DESCRIPTION);
}

void ConfigStartControllerRemote::buildForm(UIFormLayouter& form) {
  if (!gatewayUrl_.empty()) {
    openButton_ = form.addButton(configtext::text(configtext::OPEN_IN_BROWSER), 0, FormRowInfo{}, nullptr);
    openButton_->onClick = [this](UIButton*, const UIEvent&) { openInBrowser(); };
  }
  // With no note the label is never made, and noteLabel() stays null.
  if (!note_.empty()) noteLabel_ = form.addPlainText(note_.c_str(), true);
}

void ConfigStartControllerRemote::viewDidUnload() {
  openButton_.reset();
  noteLabel_.reset();
}

void ConfigStartControllerRemote::openInBrowser() { configbrowser::open(gatewayUrl_); }
