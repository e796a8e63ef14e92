/*
 * Offers the camera's presets behind one button: a click opens a flyout with a label for each used
 * slot and a save button. The labels are built once, and slots_ pairs each with a used flag;
 * setPresets, saveToSlot and clearSlot change text, flag and hidden state together, then ask the
 * flyout for a new layout. Picking a label passes its tag to recallCommand, while saving goes
 * through a dialog whose callback leads back to saveToSlot. Camera work is left to the command
 * callbacks, each of which may be unset.
 */
#include "app/video/ptz_preset_bar.h"

#include "app/help_text.h"
#include "app/video/preset_slot_selection_view_controller.h"
#include "app/video/video_texts.h"
#include "foundation/utils/format_wide.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/modal_flyout.h"
#include "ui/notificationcenter.h"

namespace app {

namespace {

constexpr float SAVE_INSETS[4] = {5, 0, 5, 0};
constexpr float LABEL_INSETS[4] = {0, 4, 0, 4};

}  // namespace

PtzPresetBar::PtzPresetBar() {
  const float m = UIStyle::metric32();
  flyout_ = std::make_shared<UIFlyout>(UIPoint{0, 0}, UISize{100, 100});
  flyout_->setDebugName("videop0-5#UIFlyout");
  modalFlyout_ = std::make_shared<UIModalFlyout>(flyout_);

  barButton_ = std::make_shared<UIButton>(videoText(VT_Presets), UIPoint{0, 0}, UISize{m, m}, 0);
  barButton_->setDebugName("videop0-7#UIButton");
  barButton_->setToolTipProvider(helpText(0, VT_PresetBarHelp));
  barButton_->setDrawFlags(UIView::DRF_Opaque, false, 0);
  UIStyle::styleButton(barButton_.get(), 0, 1);

  // Every slot gets its label now, hidden and tagged with its index, so later updates only alter
  // labels and never add or remove flyout items.
  for (uint32_t i = 0; i < SLOT_COUNT; ++i) {
    auto label = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{200, m}, u"");
    label->setTag(i);
    label->setTextAlignment(2);
    label->setHidden(true);
    flyout_->insertItem(label, ~0u);
    slots_[i] = {std::move(label), 0};
  }

  flyout_->itemChosenCallback_ = [this](UIFlyout* flyout, const std::shared_ptr<UIView>& item) {
    if (item && recallCommand) recallCommand(static_cast<uint16_t>(item->getTag()));
    // A pick closes the flyout as a tap outside it does.
    if (flyout->dismissRequestCallback_) flyout->dismissRequestCallback_(flyout);
    return false;
  };
  modalFlyout_->willDismissCallback_ = [this](UIModalFlyout*) { hideUnused(); };
  std::weak_ptr<UIModalFlyout> weakModal = modalFlyout_;
  // The weak pointer keeps the button from owning the modal flyout; once that is gone, a click
  // does nothing.
  barButton_->onClick = [this, weakModal](UIButton*, const UIEvent&) {
    if (weakModal.lock()) present();
  };

  saveButton_ = std::make_shared<UIButton>(videoText(VT_SavePresetEllipsis), UIPoint{0, 0}, UISize{150, m}, 0);
  saveButton_->setDebugName("videop0-9#UIButton");
  saveButton_->setTitleAlignment(2);
  saveButton_->setFrameInsets(false, SAVE_INSETS);
  UIStyle::styleButton(saveButton_.get(), 1, 1);
  saveButton_->onClick = [this](UIButton*, const UIEvent&) { openSaveDialog(); };

  flyout_->addSection();
  flyout_->insertItem(saveButton_, ~0u);
}

PtzPresetBar::~PtzPresetBar() {
  // A dialog still shown reaches the bar only through the token it holds weakly.
  alive_.reset();
  // These callbacks capture the bar itself, and the shared widgets may outlive it, so each is
  // emptied here.
  if (flyout_) flyout_->itemChosenCallback_ = {};
  if (modalFlyout_) modalFlyout_->willDismissCallback_ = {};
  if (barButton_) barButton_->onClick = {};
  if (saveButton_) saveButton_->onClick = {};
}

void PtzPresetBar::present() {
  UIPoint origin;
  barButton_->convertToWindow(&origin, UIPoint{0, 0});
  const UISize& size = *barButton_->getSize();
  // Passes window edges, not a size: a 32 by 32 button at (40, 600) gives {40, 600, 72, 632}.
  modalFlyout_->present({origin.x, origin.y, origin.x + size.width, origin.y + size.height});
}

void PtzPresetBar::hideUnused() {
  for (const Slot& s : slots_) {
    if (!s.used) s.label->setHidden(true);
  }
}

void PtzPresetBar::setVisible(bool visible, bool animated) {
  const float alpha = visible ? 1.0f : 0.0f;
  if (!animated) {
    barButton_->setAlpha(alpha);
    return;
  }
  UIButton* button = barButton_.get();
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric035(), [button, alpha](UIAnimationController*) { button->setAlpha(alpha); },
      {}, UIEasing::cubicInOut, 10, button);
}

void PtzPresetBar::setSaveEnabled(bool enabled) { saveButton_->setEnabled(enabled); }

// Expects a slot below SLOT_COUNT, which the callers check. A null or empty name yields the short
// preset word and a number counted from 1, so slot 2 ends in 3.
void PtzPresetBar::setSlotText(uint32_t slot, const char16_t* name) {
  if (name && name[0]) {
    slots_[slot].label->setText(name);
    return;
  }
  char16_t text[64];
  utils::snwprintf(text, 64, u"%s %d", videoText(VT_PresetShort), static_cast<int>(slot + 1));
  slots_[slot].label->setText(text);
}

// Reads at most SLOT_COUNT entries and puts each in the slot its index names, not at its position
// in the array: a single entry with index 4 shows slot 4 only. With count 0 every slot ends
// hidden.
void PtzPresetBar::setPresets(const UIVideoView::PresetEntry* entries, uint64_t count) {
  const uint64_t n = count < SLOT_COUNT ? count : SLOT_COUNT;
  // A slot the camera no longer reports keeps no name either, which the save dialog would list.
  for (Slot& s : slots_) {
    s.label->setHidden(true);
    s.label->setText(u"");
    s.used = 0;
  }
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t s = entries[i].index;
    // A camera's number beyond the slots has no label.
    if (s >= SLOT_COUNT) continue;
    // The shortened copy lives until the call returns, long enough for the pointer handed over.
    setSlotText(s, entries[i].name.substr(0, UIVideoView::MAX_PRESET_NAME).c_str());
    UILabel* label = slots_[s].label.get();
    label->setFrameInsets(true, LABEL_INSETS);
    slots_[s].used = 1;
    label->setHidden(false);
    label->setTag(s);
  }
  flyout_->setNeedsRelayout();
}

void PtzPresetBar::openSaveDialog() {
  // The dialog takes the flyout's place, so that nothing of the bar stays under it.
  if (modalFlyout_->isPresented() && flyout_->dismissRequestCallback_) flyout_->dismissRequestCallback_(flyout_.get());
  auto dialog = std::make_shared<PresetSlotSelectionViewController>();
  // A page built later reads these labels itself; one already loaded needs the refill below.
  dialog->setSlots(slots_, SLOT_COUNT);
  if (dialog->isViewLoaded()) dialog->fillSlotList();
  dialog->setNameEditable(namingAllowed_ != 0);
  std::weak_ptr<char> alive = alive_;
  dialog->saveCallback = [this, alive](uint16_t slot, const char16_t* name) {
    if (alive.lock()) saveToSlot(slot, name);
  };
  dialog->clearCallback = [this, alive](uint16_t slot) {
    if (alive.lock()) clearSlot(slot);
  };
  dialog->show(nullptr);
}

// Updates the bar at once, without waiting for a new list through setPresets. A null name keeps
// the text the slot has; an empty one, with naming allowed, still goes to renameCommand, and the
// label falls back to its numbered text.
void PtzPresetBar::saveToSlot(uint16_t slot, const char16_t* name) {
  if (slot >= SLOT_COUNT) return;
  if (storeCommand) storeCommand(slot, name);
  if (namingAllowed_ && name) {
    if (renameCommand) renameCommand(slot, name);
    setSlotText(slot, name);
  } else if (slots_[slot].label->getText().empty()) {
    // A slot with no text yet would be a blank row; it reads as the camera lists it unnamed.
    setSlotText(slot, nullptr);
  }
  slots_[slot].used = 1;
  slots_[slot].label->setHidden(false);
  flyout_->setNeedsRelayout();
  flyout_->setCurrentView({});
  // Without a manager or centre only the notice is dropped; the slot is already updated.
  if (IUIViewManager* manager = UIViewManager::instance()) {
    if (IUINotificationCenter* center = manager->getNotificationCenter()) {
      center->postNotificationDefault(videoText(VT_PresetSaved), 1);
    }
  }
  if (modalFlyout_->isPresented()) modalFlyout_->dismissModal(1);
}

void PtzPresetBar::clearSlot(uint16_t slot) {
  if (slot >= SLOT_COUNT) return;
  if (clearCommand) clearCommand(slot);
  slots_[slot].used = 0;
  // Emptied as well as hidden, since the save dialog lists label texts and saveToSlot keeps any
  // text it finds when no name comes.
  slots_[slot].label->setText(u"");
  slots_[slot].label->setHidden(true);
  flyout_->setNeedsRelayout();
}

}  // namespace app
