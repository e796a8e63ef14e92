#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "app/devicetree/i_config_delegate.h"
#include "foundation/utils/callback.h"
#include "ui/core/navigation/i_ui_navigation_controller_delegate.h"
#include "ui/core/ui_point.h"
#include "ui/i_ui_scroll_view_link.h"

class IConfigPage;
class UIButton;
class UILabel;
class UISimpleArrowView;
class UITextBox;
class UIView;

namespace app {
struct AppServices;
class CameraPinModel;
}  // namespace app

// The configuration pane beside the device tree while a site's tree is edited: a stack of
// configuration pages under a bar with the back button, the caption and the page title, a
// description panel above the pages, a footer with Close and the page's action, and an arrow that
// points at the selected tree row. It begins, commits and cancels its pages as they come and go,
// and shows the page that fits the selected tree item. Made by the sidebar for an open site and
// held by it; main thread only.
class ConfigNavigationController : public IConfigPageHost,
                                   public IUINavigationControllerDelegate,
                                   public IConfigDelegate,
                                   public IUIScrollViewLink {
 public:
  enum : uint32_t { SK_DeviceSite = 0, SK_RemoteSite = 1 };

  static constexpr float kArrowLeft = 5.0f;
  static constexpr float kArrowWidth = 10.0f;
  static constexpr float kArrowHeight = 15.0f;
  static constexpr float kHeaderHeight = 60.0f;
  static constexpr float kDescriptionHeight = 100.0f;
  static constexpr float kFooterHeight = 60.0f;
  static constexpr float kLeftStrip = 15.0f;
  static constexpr float kButtonHeight = 32.0f;
  static constexpr float kButtonMinWidth = 80.0f;
  static constexpr float kButtonPadding = 20.0f;
  static constexpr float kButtonGap = 10.0f;
  static constexpr int32_t kBarColor = 32;
  static constexpr int32_t kFooterColor = 16;
  static constexpr int32_t kFooterBorderColor = 17;
  static constexpr int32_t kDescriptionColor = 34;
  static constexpr int32_t kDescriptionBorderColor = 33;
  static constexpr int32_t kPageColor = 6;
  static constexpr int32_t kBarTextColor = 35;
  static constexpr int32_t kBackTitleColor = 36;
  static constexpr uint32_t kCloseButtonStyle = 6;
  static constexpr uint32_t kActionButtonStyle = 7;

  ConfigNavigationController(app::AppServices* services, IConfigResultDelegate* resultDelegate);
  ~ConfigNavigationController() override;

  // Run by the Close button; the sidebar leaves the edit mode with it.
  utils::Callback<void()> closeHandler;

  void setCameraPinModel(app::CameraPinModel* model) { pinModel_ = model; }
  // The vertical centre of the selected tree row in the pane's coordinates; -1 without one.
  void setArrowPosition(float y);

  // UIViewController.
  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  // UINavigationController.
  void updateNavigationBar(UIViewController* top) override;

  // IConfigPageHost.
  void refreshActionButton(bool show) override;
  void refreshDescription() override;
  bool performPageAction() override;
  IConfigResultDelegate* getResultDelegate() override { return context_.resultDelegate; }

  // IUINavigationControllerDelegate.
  void willShowViewController(UINavigationController* navigation, UIViewController* top, uint32_t operation,
                              bool animated) override;

  // IConfigDelegate.
  void startDeviceSiteConfiguration(lby::Lobby* lobby) override;
  void startRemoteSiteConfiguration(uint32_t accessKind, uint32_t configurationMode,
                                    const std::u16string& gatewayUrl, lby::Lobby* lobby) override;
  void closeConfiguration() override;
  void showItemProperties(tree::Data* item, int32_t row, bool select) override;

  // IUIScrollViewLink.
  void contentSizeChanged(const UISize&) override {}
  void contentOffsetChanged(const UIPoint& offset) override;

  ConfigContext& context() { return context_; }
  IConfigPage* currentPage() const { return currentPage_; }
  app::CameraPinModel* pinModel() const { return pinModel_; }
  app::AppServices* services() const { return services_; }
  uint32_t siteKind() const { return siteKind_; }
  float arrowAnchorY() const { return arrowAnchorY_; }
  const UIPoint& scrollOffset() const { return scrollOffset_; }
  uint32_t accessKind() const { return accessKind_; }
  uint32_t configurationMode() const { return configurationMode_; }
  const std::u16string& gatewayUrl() const { return gatewayUrl_; }

  UISimpleArrowView* arrow() const { return arrow_.get(); }
  UIButton* actionButton() const { return actionButton_.get(); }
  UIButton* closeButton() const { return closeButton_.get(); }
  UILabel* rootPageIcon() const { return rootPageIcon_.get(); }
  UILabel* captionLabel() const { return caption_.get(); }
  UITextBox* descriptionText() const { return descriptionText_.get(); }
  UIView* descriptionPanel() const { return descriptionPanel_.get(); }
  UIView* footer() const { return footer_.get(); }
  UILabel* watermark() const { return watermark_.get(); }

 private:
  // Leaves exactly page on the stack: all pages go, then page takes the empty top.
  void showPage(std::shared_ptr<UIViewController> page);
  void showDevicesStartPage();
  void showRemoteStartPage();
  // Nothing on the cloud's sites.
  void showGatewayDevicePage(tree::Data* item);
  void updateArrow();
  void runPageAction();

  std::shared_ptr<UIButton> actionButton_;
  app::AppServices* services_;
  ConfigContext context_;
  IConfigPage* currentPage_ = nullptr;    // the page that last began; alive while on the stack
  app::CameraPinModel* pinModel_ = nullptr;
  std::shared_ptr<UIButton> closeButton_;
  std::shared_ptr<UILabel> rootPageIcon_;
  std::shared_ptr<UITextBox> descriptionText_;
  std::shared_ptr<UIView> descriptionPanel_;
  std::shared_ptr<UISimpleArrowView> arrow_;
  std::shared_ptr<UIView> footer_;
  std::shared_ptr<UILabel> watermark_;
  std::shared_ptr<UILabel> caption_;
  UIPoint scrollOffset_{0.0f, 0.0f};
  float arrowAnchorY_ = 0.0f;
  uint32_t siteKind_ = SK_RemoteSite;
  uint32_t accessKind_ = 0;
  uint32_t configurationMode_ = 0;
  std::u16string gatewayUrl_;
  // The action the button runs: a copy of the current page's, taken when it was shown.
  utils::Callback<void()> buttonAction_;
};
