#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/controller/ui_view_controller.h"

class UIButton;
class UILabel;
class UITextField;

namespace lby {
class LobbyInfo;
}

namespace app {

struct AppServices;

// The "Details" page of a user-managed site: forgets the remembered password and changes or
// removes the site's personal password. The old password is tried against the site file once
// typing pauses (opening the file runs the key derivation); the new one and its repeat are
// checked as they are typed, and the page tells the dialog whether OK may be pressed. Nothing is
// written before apply. Main thread only; made and held by the site settings dialog, built on
// its first filling and reused by every later one.
class SiteSettingsAdvancedUserManagedPage : public UIViewController {
 public:
  static constexpr float kCheckDelaySeconds = 0.3f;
  static constexpr uint32_t kMinimumPasswordLength = 3;  // characters

  // Installed by the dialog: enables or disables its OK button.
  utils::Callback<void(bool enabled)> onOkEnabledChanged;

  // services is not owned and outlives the page.
  explicit SiteSettingsAdvancedUserManagedPage(AppServices* services);
  ~SiteSettingsAdvancedUserManagedPage() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewDidAppear() override;

  // Takes the site (owned by the lobby manager), empties the fields and runs the checks.
  void fill(const lby::LobbyInfo* site);
  // Writes the password change or removal and forgets the remembered password when asked;
  // false when a change of the site file failed.
  bool apply();

  // The old-password check waits for typing to pause; this runs a waiting one now.
  void runPendingOldPasswordCheck();

  bool isOldVerified() const { return oldVerified_ != 0; }
  bool doPasswordsMatch() const { return passwordsMatch_ != 0; }
  bool isNewPasswordConfirmed() const { return newPasswordConfirmed_ != 0; }
  bool isForgetRequested() const { return forgetRequested_ != 0; }
  bool isOkEnabled() const { return okEnabled_; }
  bool isOldPasswordCheckPending() const { return checkHandle_ != 0; }
  UIButton* forgetButton() const { return forgetButton_.get(); }
  UITextField* oldField() const { return oldField_.get(); }
  UITextField* newField() const { return newField_.get(); }
  UITextField* repeatField() const { return repeatField_.get(); }
  UILabel* oldMark() const { return oldMark_.get(); }
  UILabel* newMark() const { return newMark_.get(); }
  UILabel* repeatMark() const { return repeatMark_.get(); }

 private:
  void onOldPasswordChanged();
  void onNewPasswordChanged();
  void cancelPendingCheck();
  void checkOldPassword();
  void checkNewPassword();
  void setOkEnabled(bool enabled);

  AppServices* services_;
  sys::UUID siteId_{};
  const lby::LobbyInfo* site_ = nullptr;
  std::shared_ptr<UIButton> forgetButton_;
  std::shared_ptr<UITextField> oldField_;
  std::shared_ptr<UITextField> newField_;
  std::shared_ptr<UITextField> repeatField_;
  std::shared_ptr<UILabel> oldMark_;
  std::shared_ptr<UILabel> newMark_;
  std::shared_ptr<UILabel> repeatMark_;
  uint8_t oldVerified_ = 0;
  uint8_t passwordsMatch_ = 0;
  uint8_t newPasswordConfirmed_ = 0;
  uint8_t forgetRequested_ = 0;
  bool okEnabled_ = true;
  uint64_t checkHandle_ = 0;  // the pause before the old-password check, 0 when none waits
};

}  // namespace app
