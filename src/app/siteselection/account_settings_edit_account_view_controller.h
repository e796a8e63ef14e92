#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/controller/ui_view_controller.h"

class UIDropDownList;
class UITextField;
class UIView;

namespace lby {
struct LobbyAccount;
}

namespace app {

// The add and edit page of the account settings: the account type, the user name and the
// password. Shown, it starts empty with the first type chosen, or with the account prepared for
// editing. Main thread only; owned by the account settings dialog.
class AccountSettingsEditAccountViewController : public UIViewController {
 public:
  enum : uint32_t { E_DuplicateUser = 1, E_EmptyPassword = 2 };

  AccountSettingsEditAccountViewController();
  ~AccountSettingsEditAccountViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;

  // What the next appearance shows: the account's type and credentials, or an empty page for
  // null. The account must stay until then.
  void prepare(const lby::LobbyAccount* account);
  // A hint at the field concerned; other codes show nothing.
  void showError(uint32_t code);

  uint32_t chosenType() const { return chosenType_; }
  UIDropDownList* typeList() const { return typeList_.get(); }
  UITextField* userField() const { return user_.get(); }
  UITextField* passwordField() const { return password_.get(); }

 private:
  void chooseType(const std::shared_ptr<UIView>& item);

  std::shared_ptr<UIDropDownList> typeList_;
  std::shared_ptr<UITextField> user_;
  std::shared_ptr<UITextField> password_;
  uint32_t chosenType_;
  const lby::LobbyAccount* prepared_ = nullptr;
};

}  // namespace app
