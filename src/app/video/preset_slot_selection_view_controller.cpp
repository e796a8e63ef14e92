/*
 * Lets the user choose a preset slot and, if allowed, a name, and hands both to saveCallback. The
 * labels are shared with the code that set them, and their text is read when the list is filled or
 * a row is picked. Each row carries its slot index as tag, which becomes selectedSlot_ when the
 * row is picked. On a page already built, setSlots alone leaves the rows as they were until
 * fillSlotList runs.
 */
#include "app/video/preset_slot_selection_view_controller.h"

#include <string>

#include "app/help_text.h"
#include "app/video/video_texts.h"
#include "foundation/utils/format_wide.h"
#include "ui/dropdown_list.h"
#include "ui/label.h"
#include "ui/text_field.h"

namespace app {

namespace {

constexpr float ZERO_INSETS[4] = {0, 0, 0, 0};

}  // namespace

PresetSlotSelectionViewController::PresetSlotSelectionViewController()
    : UIDialog(UISize{310, 230}, DDB_OK | DDB_Cancel, 0, nullptr, 0) {
  setTitle(videoText(VT_SavePreset));
}

PresetSlotSelectionViewController::~PresetSlotSelectionViewController() {
  if (slotList_) slotList_->selectionChangedCallback_ = {};
}

// Indexes at or past count, or all of them when slots is null, get a null label, so nothing from
// an earlier call remains.
void PresetSlotSelectionViewController::setSlots(const PtzPresetBar::Slot* slots, uint32_t count) {
  for (uint32_t i = 0; i < PtzPresetBar::SLOT_COUNT; ++i) {
    slotLabels_[i] = slots && i < count ? slots[i].label : nullptr;
  }
}

void PresetSlotSelectionViewController::setNameEditable(bool editable) {
  nameEditable_ = editable ? 1 : 0;
  if (nameField_) nameField_->setEnabled(editable);
}

// Never returns null: a slot out of range or without a label reads as an empty string.
const char16_t* PresetSlotSelectionViewController::slotText(uint32_t slot) const {
  if (slot >= PtzPresetBar::SLOT_COUNT || !slotLabels_[slot]) return u"";
  return slotLabels_[slot]->getText().c_str();
}

void PresetSlotSelectionViewController::buildContent(std::shared_ptr<UIView>& contentView) {
  const float w = contentView->getSize()->width;
  slotList_ = std::make_shared<UIDropDownList>(UIPoint{20, 20}, UISize{w - 40, 30});
  slotList_->setDebugName("videop0-1#UIDropDownList");
  slotList_->setToolTipProvider(helpText(0, VT_SlotHelp));
  slotList_->setTitle(videoText(VT_Slot), 100);
  // Picking a row replaces whatever was typed in the name field: the row with tag 2 sets
  // selectedSlot_ to 2 and shows that slot's present label text.
  slotList_->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    if (!item) return;
    selectedSlot_ = static_cast<uint16_t>(item->getTag());
    if (nameField_) nameField_->setText(slotText(selectedSlot_), false);
  };
  contentView->addSubview(slotList_);

  auto nameLabel = std::make_shared<UILabel>(UIPoint{20, 70}, UISize{100, 30}, videoText(VT_Name));
  nameLabel->setDebugName("videop0-4#UILabel");
  nameLabel->setTextAlignment(2);
  contentView->addSubview(nameLabel);

  nameField_ = std::make_shared<UITextField>(UIPoint{120, 70}, UISize{w - 140, 30}, UITextField::M_Plain,
                                             UITextField::B_Clear, UIRect{});
  nameField_->setDebugName("videop0-3#UITextField");
  nameField_->setMaxTextLength(MAX_NAME_LENGTH);
  nameField_->setToolTipProvider(helpText(0, VT_PresetNameHelp));
  nameField_->setPlaceholder(videoText(VT_UnnamedPreset));
  nameField_->setEnabled(nameEditable_ != 0);
  contentView->addSubview(nameField_);

  setCancelCallback([](UIDialog*, AnyData*) {});
  setConfirmCallback([this](UIDialog*, AnyData*) { confirm(); });
  // Comes after the name field exists, because filling the list also writes slot 0's name into
  // that field.
  fillSlotList();
  setButtonTitle(DDB_OK, videoText(VT_Save));
}

void PresetSlotSelectionViewController::fillSlotList() {
  if (!slotList_) return;
  slotList_->removeAllItems();
  for (uint32_t i = 0; i < PtzPresetBar::SLOT_COUNT; ++i) {
    char16_t number[16];
    // Shown numbers start at 1 and tags at 0: slot 0 is formatted with 1 but keeps tag 0.
    utils::snwprintf(number, 16, videoText(VT_SlotNumber), static_cast<int>(i + 1));
    std::u16string text = number;
    const char16_t* name = slotText(i);
    if (name[0]) {
      text += u' ';
      text += name;
    }
    auto item = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{100, 20}, text.c_str());
    item->setTag(i);
    item->setFrameInsets(false, ZERO_INSETS);
    slotList_->insertItem(item, ~0u);
    if (i == 0 && nameField_) nameField_->setText(name, false);
  }
}

void PresetSlotSelectionViewController::confirm() {
  // The callback may drop the last other reference to the dialog.
  std::shared_ptr<UIViewController> keep = shared_from_this();
  if (saveCallback) {
    // Copied out of the field so that the pointer passed on stays valid while the callback runs.
    // With naming off the callback gets null instead.
    const std::u16string name = nameField_ ? nameField_->getText() : u"";
    saveCallback(selectedSlot_, nameEditable_ ? name.c_str() : nullptr);
  }
  dismiss({});
}

void PresetSlotSelectionViewController::viewWillAppear(UIViewController* other, AnyData* data) {
  UIDialog::viewWillAppear(other, data);
  // Set directly, so that the index is right even if the list reports no change of selection.
  selectedSlot_ = 0;
  if (slotList_) slotList_->selectItemAt(0);
}

void PresetSlotSelectionViewController::viewWillDisappear(UIViewController* other) {
  UIDialog::viewWillDisappear(other);
}

void PresetSlotSelectionViewController::viewDidUnload() {
  UIDialog::viewDidUnload();
  if (slotList_) slotList_->selectionChangedCallback_ = {};
  slotList_.reset();
  nameField_.reset();
}

}  // namespace app
