#pragma once

#include "app/devicetree/configuration/config_page_base_controller.h"
#include "app/devicetree/configuration/config_properties_map_controller.h"
#include "app/devicetree/configuration/i_config_page.h"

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

// The page of a device of a remote site, whose gateway's web pages configure everything else:
// only the camera's location, saved through the verification like the device page. A device
// that is not connected directly gets no record and no "Save". Main thread only; made by the host
// each time such a device is selected.
class ConfigRemoteDevicePropertiesController : public ConfigPageBaseController, public IConfigPage {
 public:
  // The device is connected directly.
  static constexpr uint32_t kDirectRoute = 3;
  // Its geolocation can be changed.
  static constexpr uint32_t kChangeableGeolocation = 2;

  ConfigRemoteDevicePropertiesController(IConfigPageHost* host, app::CameraPinModel* pinModel, video::Device* device,
                                         app::AppServices* services);
  ~ConfigRemoteDevicePropertiesController() override;

  // IConfigPage.
  void begin(ConfigContext& context) override;
  void commit(ConfigContext& context) override;
  void getActionButton(ConfigPageAction& out) override;
  const char16_t* getDescription() override;

  // UIViewController.
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidUnload() override;
  void buildForm(UIFormLayouter& form) override;

  cfg::DeviceConfigRecord* record() const { return cfgDevice_; }
  ConfigPropertiesMapController& locationSection() { return locationSection_; }

 private:
  void save();

  app::AppServices* services_;
  cfg::DeviceConfigRecord* cfgDevice_ = nullptr;
  ConfigPropertiesMapController locationSection_;
  video::Device* device_;
};
