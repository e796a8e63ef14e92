#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/devicetree/configuration/config_page_base_controller.h"
#include "app/devicetree/configuration/i_config_page.h"

class UIButton;
class UILabel;

namespace app {
struct AppServices;
}

// The first page of a site configured elsewhere: an explanation, and with a gateway address the
// button that opens the gateway's pages in the browser and a note on where that works. Main
// thread only; made by the host each time it shows it.
class ConfigStartControllerRemote : public ConfigPageBaseController, public IConfigPage {
 public:
  // accessKind 1: the site is reached in the local network, 2: remotely; configurationMode 3: a
  // gateway-managed site.
  ConfigStartControllerRemote(IConfigPageHost* host, app::AppServices* services, uint32_t accessKind,
                              int32_t configurationMode, const std::u16string& gatewayUrl);
  ~ConfigStartControllerRemote() override;

  void begin(ConfigContext& context) override;
  void commit(ConfigContext&) override {}
  const char16_t* getDescription() override;
  void buildForm(UIFormLayouter& form) override;
  void viewDidUnload() override;

  void openInBrowser();
  const std::u16string& note() const { return note_; }
  const std::u16string& gatewayUrl() const { return gatewayUrl_; }
  UIButton* openButton() const { return openButton_.get(); }
  UILabel* noteLabel() const { return noteLabel_.get(); }

 private:
  app::AppServices* services_;
  std::u16string gatewayUrl_;
  std::u16string note_;
  std::shared_ptr<UIButton> openButton_;
  std::shared_ptr<UILabel> noteLabel_;
};
