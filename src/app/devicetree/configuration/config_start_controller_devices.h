#pragma once

#include "app/devicetree/configuration/config_page_base_controller.h"
#include "app/devicetree/configuration/i_config_page.h"

class UIButton;

namespace app {
struct AppServices;
}

// The first page of a site whose devices are edited here: "Add camera" leads to the device
// selection, "Add subgroup" adds a group through the tree data model. Main thread only; made by
// the host each time it shows it.
class ConfigStartControllerDevices : public ConfigPageBaseController, public IConfigPage {
 public:
  static constexpr uint32_t kAddCameraIcon = 58;
  static constexpr uint32_t kAddSubgroupIcon = 78;

  ConfigStartControllerDevices(IConfigPageHost* host, app::AppServices* services);
  ~ConfigStartControllerDevices() override;

  void begin(ConfigContext& context) override;
  void commit(ConfigContext&) override {}
  void getActionButton(ConfigPageAction& out) override;
  const char16_t* getDescription() override;
  void buildForm(UIFormLayouter& form) override;
  void viewDidUnload() override;

  void addCamera();
  void addSubgroup();
  UIButton* addCameraButton() const { return addCamera_.get(); }
  UIButton* addSubgroupButton() const { return addSubgroup_.get(); }

 private:
  app::AppServices* services_;
  std::shared_ptr<UIButton> addCamera_;
  std::shared_ptr<UIButton> addSubgroup_;
};
