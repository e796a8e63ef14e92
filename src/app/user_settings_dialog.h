#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/settings/app_settings_dialog.h"

class UIButton;
struct UIEvent;
class UIToggleButton;

namespace app {

class AutoUpdater;
struct AppServices;

// The program's settings dialog: the application settings of the platform working on the user
// settings' general record and remembered answers, with the maker's version line, the product's
// support page and, when the program has an updater, a row for update checking. Made by the root
// view controller each time the settings open, with std::make_shared; the user settings must
// exist (getAppContext). Main thread only.
class UserSettingsDialog : public AppSettingsDialog {
 public:
  static constexpr float SIZE = 512.0f;

  UserSettingsDialog(AppServices* services, AutoUpdater* updater);
  ~UserSettingsDialog() override;

  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;
  void addCustomRows(UIFormLayouter& form) override;
  void refreshCustomRows() override;
  void applyCustomSettings() override;

  // "<maker>\n<Version> 2.2.0.36" in the current language.
  static std::u16string versionLine();
  // The support page for the current language into out (at most capacity - 1 bytes and a NUL);
  // false when it does not fit.
  static bool supportAddress(char* out, size_t capacity);
  // The updater's check mode for a press with these modifier flags: forced with Ctrl, else manual.
  static uint32_t checkModeFor(uint32_t modifiers);

  const std::shared_ptr<UIButton>& getCheckNowButton() const { return checkNowButton_; }
  const std::shared_ptr<UIToggleButton>& getAutoUpdateToggle() const { return autoUpdateToggle_; }

 private:
  void checkNow(const UIEvent& event);

  AppSettingsHost host_;
  AppServices* services_;
  AutoUpdater* updater_;  // null without updates; outlives the dialog
  std::shared_ptr<UIButton> checkNowButton_;
  std::shared_ptr<UIToggleButton> autoUpdateToggle_;
};

}  // namespace app
