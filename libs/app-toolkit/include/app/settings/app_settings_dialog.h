#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/core/dialog/ui_dialog.h"

class UIButton;
class UIDropDownList;
class UIFormLayouter;
class UIIconButton;
class UILabel;
class UIToggleButton;
class UIView;

namespace io {
class IOManager;
}

namespace app {

class AppSettings;
class AppSettingsKeyValues;

// What the owning screen hands the dialog; the about dialog is made with its IO manager.
struct AppSettingsHost {
  void* owner;
  io::IOManager* ioManager;
};

// The application-level settings: a header with the version line, "About this application..."
// and "Get support...", and a form with the usage mode, the date and time format, the 24-hour
// clock and the reset of hidden dialogs. OK writes the record and closes. A base class: the user
// settings dialog adds its rows through the three hooks. Main thread only; made with
// std::make_shared.
class AppSettingsDialog : public UIDialog {
 public:
  // choices may be null: then there is no "Hidden dialogs" row.
  AppSettingsDialog(AppSettings* settings, AppSettingsKeyValues* choices, AppSettingsHost* host, float height);
  ~AppSettingsDialog() override;

  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidResize(const UISize* size, const UISize* oldSize) override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;

  // The subclass's rows, added first; refreshed on every appearance; applied on OK.
  virtual void addCustomRows(UIFormLayouter& form) {}
  virtual void refreshCustomRows() {}
  virtual void applyCustomSettings() {}

  void setVersionText(const std::u16string& text) { versionText_ = text; }
  void onDateFormatChanged(uint32_t index);
  void applySettings();
  void showRestartNotice();
  void markNoHiddenDialogs();
  void showAbout();

  // Run after OK has written the record; empty by default.
  utils::Callback<void(AppSettings*)> applyCallback_;
  // Run by "Get support..."; when empty the product's support page opens in the desktop's browser.
  utils::Callback<void()> supportCallback_;

  const std::shared_ptr<UIDropDownList>& getUsageModeList() const { return usageModeList_; }
  const std::shared_ptr<UIButton>& getResetButton() const { return resetButton_; }
  const std::shared_ptr<UIDropDownList>& getDateFormatList() const { return dateFormatList_; }
  const std::shared_ptr<UIToggleButton>& getClockToggle() const { return clockToggle_; }
  const std::shared_ptr<UIView>& getHeader() const { return header_; }
  const std::shared_ptr<UILabel>& getVersionLabel() const { return versionLabel_; }
  const std::shared_ptr<UIIconButton>& getSupportButton() const { return supportButton_; }
  const std::shared_ptr<UIIconButton>& getAboutButton() const { return aboutButton_; }

 private:
  void fitVersionLabel(float bottom);
  void openSupport();

  std::shared_ptr<UIDropDownList> usageModeList_;
  std::shared_ptr<UIButton> resetButton_;
  std::shared_ptr<UIDropDownList> dateFormatList_;
  std::shared_ptr<UIToggleButton> clockToggle_;
  bool restartNoticeShown_ = false;
  bool keepClockChoice_ = true;
  AppSettingsHost* host_;
  AppSettings* settings_;
  AppSettingsKeyValues* choices_;
  std::u16string versionText_;
  std::shared_ptr<UIView> header_;
  std::shared_ptr<UILabel> versionLabel_;
  std::shared_ptr<UIIconButton> supportButton_;
  std::shared_ptr<UIIconButton> aboutButton_;
};

}  // namespace app
