#pragma once

#include <cstdint>
#include <memory>

#include "foundation/net/net_address.h"
#include "foundation/utils/uuid.h"
#include "ui/core/controller/ui_view_controller.h"

class UITextField;
class UIToggleButton;

namespace lby {
class LobbyInfo;
}

namespace app {

struct AppServices;

// The "Details" page of a site reached through a gateway: the remembered logon of the site, the
// gateway's external address (host, secure connection, port) and the low-bandwidth flag. Edits
// stay in the page until the dialog applies them. Main thread only; made and held by the site
// settings dialog, built on its first filling and reused by every later one.
class SiteSettingsAdvancedRemotePage : public UIViewController {
 public:
  // Bits of getChanges.
  enum : uint32_t { CH_Credentials = 1, CH_Address = 2, CH_LowBandwidth = 4 };

  // services is not owned and outlives the page.
  explicit SiteSettingsAdvancedRemotePage(AppServices* services);
  ~SiteSettingsAdvancedRemotePage() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidAppear() override;

  // Loads the fields from the site (owned by the lobby manager) and its remembered logon; clears
  // the change bits.
  void fill(const lby::LobbyInfo* site);
  // Writes what the change bits name: the remembered logon, then the address, then the flags.
  // True when anything was written.
  bool apply();

  // The rules the fields run when their editing ends or the toggles change.
  void onUrlEditingEnded();
  void onSslChanged();
  void onPortEditingEnded();

  uint32_t getChanges() const { return changes_; }
  const net::NetAddress& getEditedAddress() const { return editedAddress_; }
  const net::NetAddress& getStoredAddress() const { return storedAddress_; }
  const std::shared_ptr<UITextField>& getUserNameField() const { return userNameField_; }
  const std::shared_ptr<UITextField>& getPasswordField() const { return passwordField_; }
  const std::shared_ptr<UITextField>& getUrlField() const { return urlField_; }
  const std::shared_ptr<UITextField>& getPortField() const { return portField_; }
  const std::shared_ptr<UIToggleButton>& getSslToggle() const { return sslToggle_; }
  const std::shared_ptr<UIToggleButton>& getVpnToggle() const { return vpnToggle_; }

 private:
  // Shows a port for the field and answers the one in effect: outside 1..65535 the default of the
  // scheme (nothing for HTTP, 443 for HTTPS).
  int32_t applyPortRule(int32_t port);
  void updateAddressChange();
  void onVpnChanged();

  AppServices* services_;
  const lby::LobbyInfo* site_ = nullptr;
  sys::UUID siteId_{};
  std::shared_ptr<UITextField> userNameField_;
  std::shared_ptr<UITextField> passwordField_;
  std::shared_ptr<UITextField> urlField_;
  std::shared_ptr<UITextField> portField_;
  std::shared_ptr<UIToggleButton> sslToggle_;
  std::shared_ptr<UIToggleButton> vpnToggle_;
  net::NetAddress storedAddress_{};
  net::NetAddress editedAddress_{};
  uint32_t changes_ = 0;
  int32_t portValue_ = 0;  // the last port given to the port rule
};

}  // namespace app
