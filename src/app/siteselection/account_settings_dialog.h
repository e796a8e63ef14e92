#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/dialog/ui_dialog.h"

class UIButton;
class UITextBox;
class UserSettings;

namespace lby {
class LobbyManager;
}

namespace app {

class AccountSettingsAccountsViewController;
class AccountSettingsEditAccountViewController;

// "Accounts": the cloud service accounts of the lobby manager in a list page and an add/edit
// page. The accounts belong to the lobby manager; Done saves the user settings file. Main thread
// only; held by a shared pointer while shown.
class AccountSettingsDialog : public UIDialog {
 public:
  static constexpr float kWidth = 400.0f;
  static constexpr float kHeight = 450.0f;
  static constexpr uint32_t kMaxAccounts = 5;

  AccountSettingsDialog(UserSettings* settings, lby::LobbyManager* lobbyManager);
  ~AccountSettingsDialog() override;

  void updateNavigationBar(UIViewController* top) override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;
  // Each showing starts on the list.
  void updateButtonStates() override;
  uint32_t getAccessoryViewCount() override { return 1; }
  void getAccessoryView(std::shared_ptr<UIView>* out, uint32_t index) override;

  void addAccount();
  void editAccount(uint64_t row);
  // Add or Save of the edit page.
  void applyAccount();
  void removeAccount();

  int32_t editedAccount() const { return accountIdx_; }
  AccountSettingsAccountsViewController* listPage() const { return listPage_.get(); }
  AccountSettingsEditAccountViewController* editPage() const { return editPage_.get(); }
  UIButton* accessoryButton() const { return accessory_.get(); }
  UITextBox* descriptionBox() const { return description_.get(); }

 private:
  bool isEditPageOnTop() const;
  void confirm();
  void accessoryPressed();

  int32_t accountIdx_ = -1;
  std::shared_ptr<AccountSettingsAccountsViewController> listPage_;
  std::shared_ptr<AccountSettingsEditAccountViewController> editPage_;
  std::shared_ptr<UIButton> accessory_;
  std::shared_ptr<UITextBox> description_;
  UserSettings* settings_;
  lby::LobbyManager* lobbyManager_;
};

}  // namespace app
