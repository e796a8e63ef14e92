#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/core/dialog/ui_dialog.h"

class UITextBox;
class UITextField;

// A message with the dialog's standard buttons, sliding in from above the window. Its height
// follows the message when it is shown. Main thread only; made with std::make_shared.
class UIAlertDialog : public UIDialog {
 public:
  enum : uint32_t { AK_AccessDenied = 0 };

  // title may be null (no title); option may be null.
  UIAlertDialog(const char16_t* title, const char16_t* message, uint32_t buttonMask, uint32_t defaultButton,
                const UIDialogOptionKey* option);
  // A predefined alert; any kind but AK_AccessDenied is a fatal assertion.
  UIAlertDialog(uint32_t kind, uint32_t buttonMask, uint32_t defaultButton, const UIDialogOptionKey* option);
  ~UIAlertDialog() override;

  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;
  void updateButtonStates() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidResize(const UISize* size, const UISize* oldSize) override;

  void setMessage(const std::u16string& message);
  const std::shared_ptr<UITextBox>& getMessageBox() const { return messageBox_; }
  uint32_t getDefaultButton() const { return defaultButton_; }
  // The height the dialog takes when shown (set by updateButtonStates).
  float getShownHeight() const { return shownHeight_; }

 private:
  std::shared_ptr<UITextBox> messageBox_;
  uint32_t defaultButton_;
  float shownHeight_;
};

// Asks for a user name and a password; OK (titled "Log on") runs the confirm callback, in which
// the caller reads the fields. Enter in either field presses OK; Tab goes from the user name to
// the password. Main thread only; made with std::make_shared.
class UIAuthenticationDialog : public UIDialog {
 public:
  UIAuthenticationDialog();
  ~UIAuthenticationDialog() override;

  void viewDidAppear() override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;

  const char16_t* getUserName() const;
  const char16_t* getPassword() const;
  void setUserName(const char16_t* name);
  void setPassword(const char16_t* password);

  const std::shared_ptr<UITextField>& getUserNameField() const { return userNameField_; }
  const std::shared_ptr<UITextField>& getPasswordField() const { return passwordField_; }

 private:
  std::shared_ptr<UITextField> userNameField_;
  std::shared_ptr<UITextField> passwordField_;
};
