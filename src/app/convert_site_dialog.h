#pragma once

#include <memory>
#include <string>

#include "ui/core/dialog/ui_dialog.h"
#include "ui/utils/layouting_forms.h"

class UITextField;
class UIToggleButton;

namespace app {

class LobbyTransitionData;

// Offers to turn a remotely reached device site into a user-managed one before it is entered:
// the site's name, an optional personal password in a collapsible section and Auto-logon. OK
// runs the confirm callback, which converts; Cancel runs the cancel callback. Main thread only;
// made with std::make_shared.
class ConvertSiteDialog : public UIDialog {
 public:
  static constexpr uint32_t MIN_PASSWORD_LENGTH = 3;
  static constexpr uint32_t MAX_NAME_LENGTH = 64;

  ConvertSiteDialog(std::shared_ptr<LobbyTransitionData> transitionData, const char16_t* siteName);
  ~ConvertSiteDialog() override;

  void viewDidUnload() override;
  void viewDidAppear() override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;

  const std::shared_ptr<LobbyTransitionData>& transitionData() const { return transitionData_; }
  bool isPasswordSectionOpen() const { return passwordSectionOpen_; }
  // Opens or closes the password section as its header toggle does.
  void setPasswordSectionOpen(bool open);
  const std::shared_ptr<UITextField>& nameField() const { return nameField_; }
  const std::shared_ptr<UITextField>& passwordField() const { return passwordField_; }
  const std::shared_ptr<UIToggleButton>& autoLogonToggle() const { return autoLogonToggle_; }

 private:
  std::shared_ptr<LobbyTransitionData> transitionData_;
  std::shared_ptr<UITextField> passwordField_;
  std::shared_ptr<UITextField> nameField_;
  std::shared_ptr<UIFormLayouter::UIColumnPanel> passwordSection_;
  std::shared_ptr<UIToggleButton> autoLogonToggle_;
  std::u16string siteName_;
  bool passwordSectionOpen_ = false;
};

}  // namespace app
