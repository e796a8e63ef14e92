#pragma once

#include <cstdint>
#include <memory>

#include "app/video/ptz_preset_bar.h"
#include "foundation/utils/callback.h"
#include "ui/core/dialog/ui_dialog.h"

class UIDropDownList;
class UILabel;
class UITextField;

namespace app {

// The dialog in which the user picks the slot, and while naming is allowed the name, under which
// the camera's current position is saved. It reads the bar's slot labels while it builds and
// updates its page. Main thread only; held by a shared pointer while shown.
class PresetSlotSelectionViewController final : public UIDialog {
 public:
  static constexpr uint32_t MAX_NAME_LENGTH = 19;

  utils::Callback<void(uint16_t slot, const char16_t* name)> saveCallback;
  utils::Callback<void(uint16_t slot)> clearCallback;

  PresetSlotSelectionViewController();
  ~PresetSlotSelectionViewController() override;

  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;

  // Takes the bar's slot labels; the dialog keeps them while it lives.
  void setSlots(const PtzPresetBar::Slot* slots, uint32_t count);
  void setNameEditable(bool editable);
  // Refills the slot list from the bar's labels.
  void fillSlotList();

  uint16_t selectedSlot() const { return selectedSlot_; }
  const std::shared_ptr<UIDropDownList>& slotList() const { return slotList_; }
  const std::shared_ptr<UITextField>& nameField() const { return nameField_; }

 private:
  void confirm();
  const char16_t* slotText(uint32_t slot) const;

  std::shared_ptr<UILabel> slotLabels_[PtzPresetBar::SLOT_COUNT];
  std::shared_ptr<UIDropDownList> slotList_;
  std::shared_ptr<UITextField> nameField_;
  uint16_t selectedSlot_ = 0;
  uint8_t nameEditable_ = 1;
};

}  // namespace app
