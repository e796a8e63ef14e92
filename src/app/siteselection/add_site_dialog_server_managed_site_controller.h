#pragma once

#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"

class UIButton;
class UIPopoverController;
class UITextField;
class UIToggleButton;

namespace app {

struct AppServices;
class NetworkScanViewController;

// The add-site page of a gateway's site: its address and whether the connection is secure. An
// "http://" or "https://" in front of the address and the secure-connection toggle follow each
// other; the scan button lists the sites of the local network in a popover and a chosen one gives
// the address. Main thread only; owned by the add-site dialog.
class AddSiteDialogServerManagedSiteController : public UIViewController {
 public:
  // The scan list takes its device discovery manager from services.
  explicit AddSiteDialogServerManagedSiteController(AppServices* services);
  ~AddSiteDialogServerManagedSiteController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewDidAppear() override;

  void onUrlTextChanged();
  void onSslToggled();
  // Opens the scan list in a popover at the scan button.
  void showNetworkScan();
  // The chosen scan result's address replaces the typed one; the popover closes.
  void onScanItemSelected(const std::u16string& ipText);

  UITextField* addressField() const { return address_.get(); }

  // Return in the address field: the dialog's OK.
  utils::Callback<void()> onSubmit;
  UIToggleButton* secureToggle() const { return secure_.get(); }
  UIButton* scanButton() const { return scan_.get(); }
  // The open scan list, or null.
  NetworkScanViewController* networkScan() const;

 private:
  AppServices* services_;
  std::shared_ptr<UITextField> address_;
  std::shared_ptr<UIButton> scan_;
  std::shared_ptr<UIToggleButton> secure_;
  std::shared_ptr<NetworkScanViewController> scanList_;
  std::weak_ptr<UIPopoverController> scanPopover_;
};

}  // namespace app
