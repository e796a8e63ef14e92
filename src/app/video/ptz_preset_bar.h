#pragma once

#include <cstdint>
#include <memory>

#include "app/video/ui_video_view.h"
#include "foundation/utils/callback.h"

class UIButton;
class UIFlyout;
class UILabel;
class UIModalFlyout;

namespace app {

// The PTZ pre-position button of the live panel: a flyout of the slots the camera reported, whose
// pick recalls a slot, and a save button that opens the slot dialog. It talks to no camera: its
// commands go to whoever set them. Embedded by value in its panel; main thread only.
class PtzPresetBar {
 public:
  static constexpr uint32_t SLOT_COUNT = 8;

  struct Slot {
    std::shared_ptr<UILabel> label;  // tagged with the slot number
    uint8_t used;
  };

  utils::Callback<void(uint16_t slot)> recallCommand;
  utils::Callback<void(uint16_t slot, const char16_t* name)> storeCommand;
  utils::Callback<void(uint16_t slot, const char16_t* name)> renameCommand;
  utils::Callback<void(uint16_t slot)> clearCommand;

  PtzPresetBar();
  ~PtzPresetBar();
  PtzPresetBar(const PtzPresetBar&) = delete;
  PtzPresetBar& operator=(const PtzPresetBar&) = delete;

  const std::shared_ptr<UIButton>& view() const { return barButton_; }
  void setVisible(bool visible, bool animated);
  void setSaveEnabled(bool enabled);
  void setNamingEnabled(bool allowed) { namingAllowed_ = allowed ? 1 : 0; }
  bool isNamingEnabled() const { return namingAllowed_ != 0; }
  // The camera's list; at most eight entries, and only slots 0 to 7, are taken.
  void setPresets(const UIVideoView::PresetEntry* entries, uint64_t count);
  // The save dialog's answer: stores the position and, while naming is allowed, renames the slot.
  void saveToSlot(uint16_t slot, const char16_t* name);
  // Deletes a slot's pre-position; no control of the bar offers it.
  void clearSlot(uint16_t slot);
  // Opens the save dialog as the save button does.
  void openSaveDialog();

  const Slot& slot(uint32_t index) const { return slots_[index]; }
  const std::shared_ptr<UIFlyout>& flyout() const { return flyout_; }
  const std::shared_ptr<UIModalFlyout>& modalFlyout() const { return modalFlyout_; }
  const std::shared_ptr<UIButton>& saveButton() const { return saveButton_; }

 private:
  void setSlotText(uint32_t slot, const char16_t* name);
  void present();
  void hideUnused();

  std::shared_ptr<UIModalFlyout> modalFlyout_;
  std::shared_ptr<UIFlyout> flyout_;
  std::shared_ptr<UIButton> barButton_;
  std::shared_ptr<UIButton> saveButton_;
  Slot slots_[SLOT_COUNT];
  uint8_t namingAllowed_ = 1;
  // Held weakly by the save dialog, which may outlive the bar.
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace app
