#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/devicetree/configuration/i_config_page.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/ui_point.h"
#include "ui/toggle_button_group.h"

class IConfigPageHost;
class UILabel;
class UITextField;
class UIToggleButton;
class UIView;

namespace app {
struct AppServices;
class NetworkScanViewController;
}  // namespace app

// The page on which the devices to add are chosen: several from a scan of the local network, or
// one by its address, with the choice of a secure connection. Its action "Add" leads to the
// verification; when that page is pushed, this page writes one record per chosen device into the
// context's data. Main thread only; made by the start page or the group page.
class ConfigDeviceSelectionController : public UIViewController, public IConfigPage {
 public:
  enum : uint32_t { M_Scan = 0, M_Address = 1 };
  // Reasons of the action state update.
  enum : uint32_t { R_Update = 0, R_Enter = 1 };

  static constexpr float kWidth = 500.0f;
  static constexpr float kHeight = 550.0f;
  static constexpr float kTabHeight = 40.0f;
  static constexpr float kTabWidth = 250.0f;
  static constexpr float kPanelHeight = 460.0f;
  static constexpr float kSwitchSeconds = 0.25f;
  static constexpr float kSwitchDistance = 30.0f;
  static constexpr uint32_t kTabToggleStyle = 3;
  static constexpr int32_t kTabOffColor = 34;
  static constexpr int32_t kTabOnColor = 16;
  static constexpr uint32_t kSearchFields = 7;
  static constexpr uint32_t kKindFilter = 3;
  static constexpr uint32_t kMinimumFirmware = 0x053C0000;

  ConfigDeviceSelectionController(IConfigPageHost* host, app::AppServices* services);
  ~ConfigDeviceSelectionController() override;

  // IConfigPage.
  void begin(ConfigContext& context) override;
  void commit(ConfigContext& context) override;
  void getActionButton(ConfigPageAction& out) override;
  const char16_t* getDescription() override;

  // UIViewController.
  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;

  void switchMode(uint32_t mode, bool animated);
  void updateActionState(uint32_t reason);
  // Turns "http://" into "https://" when the toggle is checked and back when not; the prefixes
  // are compared as written.
  void rewriteScheme();

  uint32_t mode() const { return mode_; }
  bool canAdd() const { return canAdd_; }
  const UIPoint& panelOrigin() const { return panelOrigin_; }
  UIToggleButtonGroup& modeGroup() { return modeGroup_; }
  UIToggleButton* scanTab() const { return scanTab_.get(); }
  UIToggleButton* addressTab() const { return addressTab_.get(); }
  UIView* scanPanel() const { return scanPanel_.get(); }
  UIView* addressPanel() const { return addressPanel_.get(); }
  app::NetworkScanViewController* scanView() const { return scanView_.get(); }
  UITextField* addressField() const { return addressField_.get(); }
  UIToggleButton* secureToggle() const { return secureToggle_.get(); }
  UILabel* warningLabel() const { return warning_.get(); }

 private:
  void updateWarning();

  IConfigPageHost* host_;
  bool canAdd_ = false;
  app::AppServices* services_;
  UIToggleButtonGroup modeGroup_;
  UIPoint panelOrigin_{0.0f, kTabHeight};
  std::shared_ptr<UIView> scanPanel_;
  std::shared_ptr<UIView> addressPanel_;
  std::shared_ptr<app::NetworkScanViewController> scanView_;
  std::shared_ptr<UITextField> addressField_;
  std::shared_ptr<UIToggleButton> secureToggle_;
  std::shared_ptr<UIToggleButton> scanTab_;
  std::shared_ptr<UIToggleButton> addressTab_;
  std::shared_ptr<UILabel> warning_;
  uint32_t mode_ = M_Scan;
};
