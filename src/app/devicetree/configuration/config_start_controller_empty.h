#pragma once

#include "app/devicetree/configuration/config_page_base_controller.h"
#include "app/devicetree/configuration/i_config_page.h"

// The page the configuration pane holds before any configuration starts: no title, no
// description, an empty form. Main thread only.
class ConfigStartControllerEmpty : public ConfigPageBaseController, public IConfigPage {
 public:
  explicit ConfigStartControllerEmpty(IConfigPageHost* host) : ConfigPageBaseController(host) {}

  void begin(ConfigContext&) override {}
  void commit(ConfigContext&) override {}
  void buildForm(UIFormLayouter&) override {}
};
