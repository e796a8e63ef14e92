/*
 * Builds the settings content once, in the constructor, and shows it in a fresh popover at each
 * present call. Choices made in the controls leave through qualityCallback_ and vcaCallback_, and
 * what the video reports comes back through applyStreamMode and setVcaChecked. streamMode_ holds
 * the last applied mode, never a merely requested one, so a request does not count until
 * applyStreamMode confirms it. setAvailableModes should run before applyStreamMode, which reads
 * the slider mask it stores.
 */
#include "app/video/ui_video_control_image_settings.h"

#include "app/video/video_texts.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/dropdown_list.h"
#include "ui/label.h"
#include "ui/popover_style.h"
#include "ui/popovercontroller.h"
#include "ui/slider.h"
#include "ui/toggle_button.h"

namespace app {

namespace {

constexpr float ZERO_INSETS[4] = {0, 0, 0, 0};
// Must equal the bit of the Automatic entry in MODES: list items carry that bit as their tag, and
// it is compared with this constant.
constexpr uint16_t AUTOMATIC = 0x8000;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

}  // namespace

UIVideoControlImageSettings::UIVideoControlImageSettings() { buildContent(); }

// The child views are handed out as shared pointers and can outlive this object, while their
// handlers hold a raw this. Each handler is therefore emptied here.
UIVideoControlImageSettings::~UIVideoControlImageSettings() {
  if (popover_) {
    // The popover is placed by the pane's settings button, which goes with this object.
    popover_->dismissCallback_ = {};
    popover_->setSourceView(nullptr);
    IUIViewManager* manager = UIViewManager::instance();
    // dismissCallback_ is already empty at this point, so the dismissal runs no handler of the
    // owner.
    if (popover_->isPresented() && manager && manager->isTopModal(popover_.get())) {
      popover_->dismiss(UIPopoverControllerBase::DR_Cancelled);
    }
  }
  if (qualityList_) qualityList_->selectionChangedCallback_ = {};
  if (qualitySlider_) qualitySlider_->onValueChanged = {};
  if (automaticButton_) automaticButton_->onPress = {};
  if (vcaToggle_) vcaToggle_->onChange = {};
}

void UIVideoControlImageSettings::buildContent() {
  if (contentView_) return;
  // The three stacked parts fill the height: title 40, quality 80 and analytics 40 make 160.
  contentView_ = std::make_shared<UIView>(UIPoint{0, 0}, UISize{200, 160});

  auto title = std::make_shared<UILabel>(UIPoint{10, 0}, UISize{180, 40}, videoText(VT_ImageSettings));
  title->setAutoresizingMask(7);
  UIStyle::styleLabel(title.get(), 0);
  title->setVerticalAlignment(2);
  contentView_->addSubview(title);

  auto quality = std::make_shared<UIView>(UIPoint{0, 40}, UISize{200, 80});
  quality->setBackgroundColor(palette(6));
  contentView_->addSubview(quality);

  qualityList_ = std::make_shared<UIDropDownList>(UIPoint{10, 0}, UISize{180, 40});
  qualityList_->setTitle(videoText(VT_Quality), 0);
  // The tag is the mode bit that setAvailableModes put on the item. A null item, meaning no
  // selection, requests nothing.
  qualityList_->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    if (item) requestMode(static_cast<uint16_t>(item->getTag()));
  };
  qualityList_->setEnabled(false);
  quality->addSubview(qualityList_);

  // Slider, automatic button and activity indicator share the row at y 40, so only one of them may
  // be visible at a time. applyStreamMode and requestMode do the switching.
  qualitySlider_ = std::make_shared<UISlider>(UIPoint{10, 40}, UISize{180, 30}, 1.0f);
  qualitySlider_->setMinimum(0);
  qualitySlider_->setMaximum(100);
  qualitySlider_->setValue(100, false, false);
  qualitySlider_->setShowLimits(true);
  // Turns the percentage into a fraction, so 75 is sent as 0.75, together with the mode and flags
  // last applied.
  qualitySlider_->onValueChanged = [this](UISlider*, float value) {
    const video::StreamMode mode{streamMode_.mode, value / 100.0f, streamMode_.flags};
    if (qualityCallback_) qualityCallback_(&mode);
  };
  qualitySlider_->setEnabled(false);
  quality->addSubview(qualitySlider_);

  automaticButton_ = std::make_shared<UIButton>(iconGlyph(static_cast<EIcon>(15)), UIPoint{10, 40},
                                                UISize{180, 30}, 0);
  UIStyle::styleButton(automaticButton_.get(), 0, 8);
  // Pressing the button while Automatic is active requests Automatic again and brings back the
  // activity indicator.
  automaticButton_->onPress = [this](UIButton*, const UIEvent&) { requestMode(AUTOMATIC); };
  automaticButton_->setHidden(true);
  quality->addSubview(automaticButton_);

  automaticIndicator_ = std::make_shared<UIActivityIndicatorView>(UIPoint{10, 40}, UISize{180, 5},
                                                                  UIActivityIndicatorView::AS_Horizontal);
  automaticIndicator_->setHidden(true);
  quality->addSubview(automaticIndicator_);

  auto analytics = std::make_shared<UIView>(UIPoint{0, 120}, UISize{200, 40});
  analytics->setBackgroundColor(palette(6));
  contentView_->addSubview(analytics);
  vcaToggle_ = std::make_shared<UIToggleButton>(UIPoint{10, 0}, UISize{30, 30}, 0u);
  vcaToggle_->onChange = [this](UIToggleButton* toggle, const UIInputEvent*) {
    if (vcaCallback_) vcaCallback_(toggle->isChecked());
  };
  analytics->addSubview(vcaToggle_);
  auto vcaLabel = std::make_shared<UILabel>(UIPoint{40, 0}, UISize{150, 30}, videoText(VT_ShowVca));
  UIStyle::styleLabel(vcaLabel.get(), 0);
  analytics->addSubview(vcaLabel);
}

// Rebuilds the list in MODES order and reselects the applied mode if it is still offered. With
// masks[0] = 0x8002 and mode 2 applied, the rows are 0x8000 and 2, and found becomes 1.
void UIVideoControlImageSettings::setAvailableModes(const uint16_t masks[2]) {
  qualityList_->setEnabled(false);
  availableModes_ = masks[0];
  sliderModes_ = masks[1];
  qualityList_->removeAllItems();
  int32_t found = -1;
  // Counts inserted rows, not table entries, because modes that are not offered leave no row.
  uint32_t count = 0;
  for (const ModeEntry& entry : MODES) {
    if (!(availableModes_ & entry.bit)) continue;
    auto item = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{150, 20}, videoText(entry.textId));
    item->setTag(entry.bit);
    item->setFrameInsets(false, ZERO_INSETS);
    qualityList_->insertItem(item, ~0u);
    if (entry.bit == streamMode_.mode) found = static_cast<int32_t>(count);
    ++count;
  }
  if (found >= 0) qualityList_->selectItemAt(static_cast<uint32_t>(found));
  qualityList_->setEnabled(true);
}

// Hides everything in the shared row first, which also ends the activity shown by requestMode,
// then reveals the one control that fits the mode. The pointer must not be null.
void UIVideoControlImageSettings::applyStreamMode(const video::StreamMode* mode) {
  qualitySlider_->setHidden(true);
  automaticIndicator_->stopAnimating();
  automaticIndicator_->setHidden(true);
  automaticButton_->setHidden(true);
  if (mode->mode != AUTOMATIC) {
    qualitySlider_->setHidden(false);
    // With sliderModes_ = 4, mode 4 at 0.6 puts the slider at 60. Mode 2, or a negative
    // tweakParam, leaves it visible but disabled with its old value.
    const bool enabled = (sliderModes_ & mode->mode) != 0 && mode->tweakParam >= 0.0f;
    qualitySlider_->setEnabled(enabled);
    // Set without a report: the value is the video's own, and a report would carry the mode held
    // before this call back to it.
    if (enabled) qualitySlider_->setValue(mode->tweakParam * 100.0f, false, false);
  } else {
    automaticButton_->setHidden(false);
  }
  bool selected = false;
  for (uint32_t i = 0; i < qualityList_->getItemCount(); ++i) {
    if (qualityList_->getItem(i)->getTag() == mode->mode) {
      qualityList_->selectItemAt(i);
      selected = true;
      break;
    }
  }
  // A mode that is not in the list leaves no row selected, rather than the previous one.
  if (!selected) qualityList_->setSelectedItem(nullptr, false);
  streamMode_ = *mode;
  qualityList_->setEnabled(true);
}

// Sends a request without touching streamMode_ or the selected row. For Automatic, the indicator
// runs until applyStreamMode answers.
void UIVideoControlImageSettings::requestMode(uint16_t bit) {
  video::StreamMode mode{bit, 1.0f, 0};
  if (bit == AUTOMATIC) {
    mode.tweakParam = 0.0f;
    automaticIndicator_->setHidden(false);
    automaticIndicator_->startAnimating();
    qualitySlider_->setHidden(true);
    automaticButton_->setHidden(true);
  } else if (qualitySlider_->isVisibleInHierarchy(true)) {
    // Keeps the quality the user sees, so a slider at 80 sends 0.8. With the slider out of sight
    // the request keeps the full 1.0.
    mode.tweakParam = qualitySlider_->getValue() / 100.0f;
  }
  if (qualityCallback_) qualityCallback_(&mode);
}

void UIVideoControlImageSettings::setVcaChecked(bool checked) { vcaToggle_->setChecked(checked, false); }

// Wraps the same content view in a new controller each time, so the controls keep their state
// between openings.
void UIVideoControlImageSettings::present(UIView* anchor) {
  UIPopoverStyle style;
  UIStyle::stylePopover(&style, 0);
  style.backgroundColor = palette(4);
  style.arrowColor = style.backgroundColor;
  style.sourceView = anchor;
  // The earlier popover may still be referenced elsewhere. Without its callback, a late dismissal
  // cannot be taken for one of the new popover.
  if (popover_) popover_->dismissCallback_ = {};
  popover_ = std::make_shared<UIPopoverController>();
  popover_->setContentView(contentView_, &style);
  popover_->present(nullptr);
}

}  // namespace app
