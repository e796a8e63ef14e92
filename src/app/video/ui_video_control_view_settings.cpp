/*
 * Offers dewarp presets and camera mountings as a list with a second list inside it, and reports
 * picks through two callbacks. Texts and layouts come from one table that all instances share.
 * setLayout works the other way and turns a given layout into selected items. Both it and a
 * mounting pick run refreshAvailability, which hides the presets the lens does not allow and falls
 * back to mode 0 if the current one is among them.
 */
#include "app/video/ui_video_control_view_settings.h"

#include "app/help_text.h"
#include "app/video/ui_dewarp_preset_icon_view.h"
#include "app/video/video_texts.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "video/view/dewarp_lens_state.h"
#include "video/view/preset_layout.h"
#include "video/view/view_layout.h"

namespace app {

namespace {

constexpr float ZERO_INSETS[4] = {0, 0, 0, 0};

struct PresetTable {
  video::ViewLayout layouts[UIVideoControlViewSettings::PRESET_COUNT];
  UIVideoControlViewSettings::Preset presets[UIVideoControlViewSettings::PRESET_COUNT];
  UIVideoControlViewSettings::Mounting mountings[4];

  PresetTable() {
    // The order here is the mode number, which also indexes presets and the list's items. Each
    // preset points into layouts of the same object, so the table must stay where it was built.
    static constexpr uint32_t TEXTS[] = {VT_DewarpOriginal,  VT_DewarpSingle,         VT_DewarpQuad,
                                         VT_DewarpPanorama,  VT_DewarpDoublePanorama, VT_DewarpCorridor,
                                         VT_DewarpCombination};
    for (uint32_t mode = 0; mode < UIVideoControlViewSettings::PRESET_COUNT; ++mode) {
      video::buildPresetLayout(&layouts[mode], mode, 3);
      presets[mode] = {videoText(TEXTS[mode]), mode, &layouts[mode]};
    }
    // The index is the place in the list, not the mount value: index 2 carries mount 0.
    mountings[0] = {videoText(VT_MountAutomatic), 3};
    mountings[1] = {videoText(VT_MountCeiling), 1};
    mountings[2] = {videoText(VT_MountWall), 0};
    mountings[3] = {videoText(VT_MountFloor), 2};
  }
};

const PresetTable& table() {
  static const PresetTable t;
  return t;
}

}  // namespace

const UIVideoControlViewSettings::Preset& UIVideoControlViewSettings::preset(uint32_t mode) {
  return table().presets[mode];
}

const UIVideoControlViewSettings::Mounting& UIVideoControlViewSettings::mounting(uint32_t index) {
  return table().mountings[index];
}

UIVideoControlViewSettings::UIVideoControlViewSettings(UIPoint origin, UISize size) : UIDropDownList(origin, size) {
  setTitle(u"", 0);
  selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    // The mount list's own item and anything past the presets pick no mode.
    if (!item || item->getTag() >= PRESET_COUNT) return;
    viewMode_ = static_cast<uint32_t>(item->getTag());
    if (viewModeCallback_) viewModeCallback_(viewMode_, preset(viewMode_).layout);
  };
  // An icon's caption shows in the list and is hidden once the item has settled. The mount list is
  // no icon view, so the cast passes it over.
  optionReturnedCallback_ = [](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    if (auto* icon = dynamic_cast<UIDewarpPresetIconView*>(item.get())) icon->label()->setHidden(false);
  };
  itemSettledCallback_ = [](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    if (auto* icon = dynamic_cast<UIDewarpPresetIconView*>(item.get())) icon->label()->setHidden(true);
  };

  // The presets go in first and in order, so that getItem(mode) finds the icon of that mode.
  for (uint32_t mode = 0; mode < PRESET_COUNT; ++mode) {
    const Preset& p = preset(mode);
    auto icon = std::make_shared<UIDewarpPresetIconView>(UIPoint{0, 0}, UISize{60, size.height}, p.text, p.layout);
    icon->setTag(mode);
    icon->setFrameInsets(true, ZERO_INSETS);
    insertItem(icon, ~0u);
  }

  mountList_ = std::make_shared<UIDropDownList>(UIPoint{0, 0}, size);
  mountList_->setAutoresizingMask(15);
  mountList_->setTitle(videoText(VT_Mounting), 0);
  mountList_->setToolTipProvider(helpText(0, VT_MountingHelp));
  for (uint32_t i = 0; i < 4; ++i) {
    auto label = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{30, 44}, mounting(i).text);
    // Tagged with the mount value so that setLayout can select by mountType: a mountType of 0
    // finds the third label.
    label->setTag(mounting(i).mount);
    label->setFrameInsets(false, ZERO_INSETS);
    mountList_->insertItem(label, ~0u);
  }
  mountList_->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    if (!item) return;
    mount_ = static_cast<uint8_t>(item->getTag());
    // The owner is told first, so that the availability check runs after the new mounting has been
    // passed on.
    if (mountCallback_) mountCallback_(mount_);
    refreshAvailability();
  };
  mountList_->setFrameInsets(true, ZERO_INSETS);
  mountList_->setTag(PRESET_COUNT);
  addSection();
  insertItem(mountList_, ~0u);

  UIButton* button = getButton().get();
  button->setToolTipProvider(helpText(0, VT_DewarpHelp));
  button->setTitleAlignment(1);
  button->setTitleOffset({0, 0});
  UIStyle::styleButton(button, 1, 8);
}

UIVideoControlViewSettings::~UIVideoControlViewSettings() {
  if (mountList_) mountList_->selectionChangedCallback_ = {};
}

void UIVideoControlViewSettings::refreshAvailability() {
  for (uint32_t mode = 0; mode < PRESET_COUNT; ++mode) {
    UIView* item = getItem(mode);
    if (!lensInfo_) {
      item->setHidden(false);
      continue;
    }
    if (!video::isDewarpModeAvailable(mode, *lensInfo_)) {
      item->setHidden(true);
      // If viewMode_ is 4 and the lens rules it out, item 4 is hidden, item 0 is selected and the
      // callback gets preset 0, so the picture follows the list.
      if (viewMode_ == mode) {
        // The list shows the Original it reports, not the hidden mode chosen before.
        viewMode_ = 0;
        selectItemAt(0);
        if (viewModeCallback_) viewModeCallback_(0, preset(0).layout);
      }
    } else {
      item->setHidden(false);
    }
  }
  if (isFlyoutOpen()) updateFlyoutLayout();
}

void UIVideoControlViewSettings::setLayout(const video::ViewLayout* layout, const video::DewarpLensState* lens) {
  // The pointer is kept, not a copy, so the lens state must stay alive until another setLayout
  // replaces it. Null is accepted and leaves all presets on offer.
  lensInfo_ = lens;
  int32_t found = -1;
  // The first match ends the search; -1 stands for a layout that equals no preset and is shown as
  // mode 0.
  for (uint32_t mode = 0; mode < PRESET_COUNT && found < 0; ++mode) {
    if (video::ViewLayout::equals(*layout, *preset(mode).layout)) found = static_cast<int32_t>(mode);
  }
  if (found >= 0) {
    selectItemAt(static_cast<uint32_t>(found));
    FATAL_ASSERT(static_cast<int>(getSelectedItem()->getTag()) == found);
  } else {
    selectItemAt(0);
  }
  // The given layout is the mode in force, as a pick is: one that the lens or a later mounting
  // does not offer goes back to Original.
  viewMode_ = found >= 0 ? static_cast<uint32_t>(found) : 0;
  // Tests viewMode_, so it has to run after that is set.
  refreshAvailability();
  mountList_->selectItemByTag(layout->mountType);
}

}  // namespace app
