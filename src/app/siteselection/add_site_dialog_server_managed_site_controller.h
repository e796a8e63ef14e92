#pragma once

#include <memory>

#include "ui/core/controller/ui_view_controller.h"

class UITextField;
class UIToggleButton;

namespace app {

// The add-site page of a gateway's site: its address and whether the connection is secure. An
// "http://" or "https://" in front of the address and the secure-connection toggle follow each
// other.
class AddSiteDialogServerManagedSiteController : public UIViewController {
 public:
  AddSiteDialogServerManagedSiteController();
  ~AddSiteDialogServerManagedSiteController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewDidAppear() override;

  void onUrlTextChanged();
  void onSslToggled();

  UITextField* addressField() const { return address_.get(); }
  UIToggleButton* secureToggle() const { return secure_.get(); }

 private:
  std::shared_ptr<UITextField> address_;
  std::shared_ptr<UIToggleButton> secure_;
};

}  // namespace app
