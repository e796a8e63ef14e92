#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/dialog/ui_dialog.h"
#include "ui/toggle_button_group.h"

class UILabel;
class UIToggleButton;

namespace app {

struct AppServices;
struct SiteRequest;
class AddSiteDialogServerManagedSiteController;
class AddSiteDialogUserManagedSiteController;

// "Add new site": two tiles above a page each, one for a site that a gateway manages (entered by
// address or found by a network scan) and one for a new user-managed site. It creates nothing: its
// opener asks getRequest on OK and passes the request on. Main thread only; held by a shared
// pointer while shown.
class AddSiteDialog : public UIDialog {
 public:
  enum : uint32_t { P_Gateway = 0, P_UserManaged = 1 };
  static constexpr float kWidth = 450.0f;
  static constexpr float kHeight = 420.0f;
  static constexpr float kTileHeight = 120.0f;

  // The gateway page's scan list takes its device discovery manager from services.
  explicit AddSiteDialog(AppServices* services);
  ~AddSiteDialog() override;

  void viewDidUnload() override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;

  // Fills the request from the shown page; false, with the focus on the field concerned, when an
  // entry is missing. The caller has cleared the request.
  bool getRequest(SiteRequest* request);
  void showPage(uint32_t page);

  uint32_t shownPage() const { return page_; }
  AddSiteDialogServerManagedSiteController* gatewayPage() const { return gatewayPage_.get(); }
  AddSiteDialogUserManagedSiteController* userManagedPage() const { return userManagedPage_.get(); }
  UINavigationController* pages() const { return pages_.get(); }
  UIToggleButton* tile(uint32_t page) const { return page < 2 ? tiles_[page].get() : nullptr; }
  UILabel* tileLabel(uint32_t page) const { return page < 2 ? tileLabels_[page].get() : nullptr; }

 private:
  bool getGatewayRequest(SiteRequest* request);
  bool getUserManagedRequest(SiteRequest* request);

  UIToggleButtonGroup tileGroup_;
  uint32_t page_ = P_Gateway;
  std::shared_ptr<UINavigationController> pages_;
  std::shared_ptr<AddSiteDialogServerManagedSiteController> gatewayPage_;
  std::shared_ptr<AddSiteDialogUserManagedSiteController> userManagedPage_;
  std::shared_ptr<UIToggleButton> tiles_[2];
  std::shared_ptr<UILabel> tileLabels_[2];
};

}  // namespace app
