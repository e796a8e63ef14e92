#pragma once

#include <cstdint>
#include <memory>

#include "app/devicetree/configuration/config_page_base_controller.h"
#include "app/devicetree/configuration/config_properties_map_controller.h"
#include "app/devicetree/configuration/i_config_page.h"
#include "ui/toggle_button_group.h"
#include "ui/utils/layouting_forms.h"

class UIButton;
class UITextField;
class UIToggleButton;

namespace app {
struct AppServices;
class CameraPinModel;
}  // namespace app
namespace cfg {
struct DeviceConfigRecord;
}
namespace video {
class Device;
}

// The page of a device of a device site: how the application reaches the camera (address and
// port, the Internet address and ports, HTTPS), its user and password and the video stream. It
// copies the site's entry into record 0 of the context's data when it begins, shows the record,
// writes the form back when it is committed, and "Save" checks the device with the verification,
// which updates the site when the device passes. Its lower part is the camera's location. Main thread only; made by the host each time a
// device is selected.
class ConfigDevicePropertiesController : public ConfigPageBaseController, public IConfigPage {
 public:
  static constexpr float kSeparator = 5.0f;
  static constexpr uint16_t kHttpPort = 80;
  static constexpr uint16_t kHttpsPort = 443;

  ConfigDevicePropertiesController(IConfigPageHost* host, app::CameraPinModel* pinModel, video::Device* device,
                                   app::AppServices* services);
  ~ConfigDevicePropertiesController() override;

  // IConfigPage.
  void begin(ConfigContext& context) override;
  void commit(ConfigContext& context) override;
  void getActionButton(ConfigPageAction& out) override;
  const char16_t* getDescription() override;

  // UIViewController.
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidUnload() override;
  void buildForm(UIFormLayouter& form) override;

  // Reads the port field: 1 to 65535 is the port and is written back plainly, anything else
  // empties the field and gives 0.
  uint16_t normalizePort();
  // Pushes the verification unless a port field holds an invalid port, which flashes instead.
  void save();
  // The device's settings page, for an address field that holds an IPv4 address or a host name.
  void openSettings();

  cfg::DeviceConfigRecord* record() const { return cfgDevice_; }
  uint16_t port() const { return port_; }
  bool isInternetAccessShown() const { return internetShown_; }
  UITextField* addressField() const { return addressField_.get(); }
  UITextField* portField() const { return portField_.get(); }
  UIFormLayouter::UIColumnPanel* internetAccessColumn() const { return internetColumn_.get(); }
  UITextField* urlField() const { return urlField_.get(); }
  UITextField* httpPortField() const { return httpPortField_.get(); }
  UITextField* httpsPortField() const { return httpsPortField_.get(); }
  UIToggleButton* useSslToggle() const { return useSsl_.get(); }
  UITextField* userField() const { return userField_.get(); }
  UITextField* passwordField() const { return passwordField_.get(); }
  UIToggleButtonGroup& videoStreamGroup() { return streamGroup_; }
  UIButton* settingsButton() const { return settingsButton_.get(); }
  ConfigPropertiesMapController& locationSection() { return locationSection_; }

 private:
  void showInternetAccess(bool shown, bool animated);

  app::AppServices* services_;
  cfg::DeviceConfigRecord* cfgDevice_ = nullptr;
  uint16_t port_ = 0;
  std::shared_ptr<UITextField> addressField_;
  std::shared_ptr<UITextField> portField_;
  std::shared_ptr<UIFormLayouter::UIColumnPanel> internetColumn_;
  bool internetShown_ = false;
  std::shared_ptr<UITextField> urlField_;
  std::shared_ptr<UITextField> httpPortField_;
  std::shared_ptr<UITextField> httpsPortField_;
  std::shared_ptr<UIToggleButton> useSsl_;
  std::shared_ptr<UITextField> userField_;
  std::shared_ptr<UITextField> passwordField_;
  UIToggleButtonGroup streamGroup_;
  std::shared_ptr<UIButton> settingsButton_;
  ConfigPropertiesMapController locationSection_;
  video::Device* selectedDevice_;
};
