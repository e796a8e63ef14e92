#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/dialog/ui_dialog.h"

class UILabel;
class UIProgressBar;
class UIScrollView;
class UITextBox;
class UIToggleButton;
class UIView;

namespace app {

class AutoUpdater;
struct UpdateInfo;

// Offers a new release: its version, description and highlights; "Update" starts the download
// and the progress page follows it. After an automatic check a "Check on start" toggle writes the
// auto-update flag at once. Made, filled and held by the updater. Main thread only.
class AutoUpdaterDialog : public UIDialog {
 public:
  // The updater is not owned; autoUpdate points at the settings' "aupd" field.
  AutoUpdaterDialog(AutoUpdater* updater, uint8_t* autoUpdate);
  ~AutoUpdaterDialog() override;

  void viewDidUnload() override {}
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;
  uint32_t getAccessoryViewCount() override { return 1; }
  void getAccessoryView(std::shared_ptr<UIView>* out, uint32_t index) override;

  void setUpdateInfo(const UpdateInfo& info);
  // Set before the dialog is shown: the footer with the toggle shows only after an automatic check.
  void setAutomatic(bool automatic) { automatic_ = automatic; }
  // Hides the notes and shows the progress page with the fraction received (0 to 1).
  void showProgress(float fraction);

  const std::shared_ptr<UITextBox>& getDescriptionBox() const { return descriptionBox_; }
  const std::shared_ptr<UILabel>& getHighlightsLabel() const { return highlightsLabel_; }
  const std::shared_ptr<UIScrollView>& getNotesView() const { return notesView_; }
  const std::shared_ptr<UIProgressBar>& getProgressBar() const { return progressBar_; }
  const std::shared_ptr<UIView>& getProgressPage() const { return progressPage_; }
  const std::shared_ptr<UIToggleButton>& getToggle() const { return toggle_; }
  const std::shared_ptr<UIView>& getFooter() const { return footer_; }

 private:
  AutoUpdater* updater_;
  std::shared_ptr<UITextBox> descriptionBox_;
  std::shared_ptr<UILabel> highlightsLabel_;
  std::shared_ptr<UIScrollView> notesView_;
  std::shared_ptr<UIProgressBar> progressBar_;
  std::shared_ptr<UIView> progressPage_;
  std::shared_ptr<UIToggleButton> toggle_;
  std::shared_ptr<UIView> footer_;
  uint8_t* autoUpdate_;
  bool automatic_ = false;
};

}  // namespace app
