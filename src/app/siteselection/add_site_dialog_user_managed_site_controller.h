#pragma once

#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"

class UITextField;
class UIToggleButton;
class UIView;

namespace app {

// The add-site page of a new user-managed site: its name and an optional personal password in a
// section that the user may fold away, with the choice to remember that password. Main thread
// only; owned by the add-site dialog.
class AddSiteDialogUserManagedSiteController : public UIViewController {
 public:
  static constexpr uint32_t kMaxNameLength = 64;

  AddSiteDialogUserManagedSiteController();
  ~AddSiteDialogUserManagedSiteController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewDidAppear() override;

  UITextField* nameField() const { return name_.get(); }
  UITextField* passwordField() const { return password_.get(); }
  UIToggleButton* autoLogonToggle() const { return autoLogon_.get(); }
  UIView* passwordSection() const { return section_.get(); }
  // Whether the personal-password section is unfolded.
  bool isPasswordSectionShown() const { return sectionShown_; }

  // Return in the name or password field: the dialog's OK.
  utils::Callback<void()> onSubmit;

 private:
  std::shared_ptr<UITextField> name_;
  std::shared_ptr<UITextField> password_;
  std::shared_ptr<UIToggleButton> autoLogon_;
  std::shared_ptr<UIView> section_;
  bool sectionShown_ = true;
};

}  // namespace app
