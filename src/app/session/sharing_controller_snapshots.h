#pragma once

#include <cstdint>
#include <memory>

#include "app/session/sharing_controller_base.h"
#include "ui/toggle_button_group.h"

class UIButton;
class UILabel;
class UIToggleButton;

namespace app {

// The snapshot dialog: saves the grabbed pictures of the selected panes into the snapshot folder
// or hands copies of them to the mail client. Main thread only; made by the sharing popover.
class SharingControllerSnapshots final : public SharingControllerBase {
 public:
  SharingControllerSnapshots(SharingSettings* settings, ISharingSessionSource* context, const char* siteDataFolder,
                             io::IOManager* ioManager, uint8_t mailClientAvailable);
  ~SharingControllerSnapshots() override;

  void buildOptionsView() override;
  void updateActionButton() override { updateSnapshotButton(); }
  void openTargetFolder() override;
  bool perform() override;
  void selectTargetFolder() override;

  void onModeChanged(UIToggleButton* toggle);
  void updateSnapshotButton();
  void showSaveResult(uint32_t count);

  UIButton* snapshotDirectoryButton() const { return snapshotDirectoryButton_.get(); }
  UIToggleButton* saveToggle() const { return saveToggle_.get(); }
  UIToggleButton* mailToggle() const { return mailToggle_.get(); }
  UILabel* mailLabel() const { return mailLabel_.get(); }
  uint8_t mailClientAvailable() const { return mailClientAvailable_; }

 private:
  bool saveSelected();
  bool mailSelected();
  // The mail mode cannot be had: the save toggle checked, the mail toggle disabled with its
  // caption saying why. The settings stay as they are.
  void showNoMailClient();
  // The snapshot folder in UTF-8; false when it is empty.
  bool snapshotFolder(char* out, size_t capacity) const;

  std::shared_ptr<UIButton> snapshotDirectoryButton_;
  UIToggleButtonGroup modeGroup_;
  uint8_t mailClientAvailable_;
  std::shared_ptr<UIToggleButton> saveToggle_;
  std::shared_ptr<UIToggleButton> mailToggle_;
  std::shared_ptr<UILabel> mailLabel_;
};

}  // namespace app
