/*
 * Shows the settings form and writes the user's choices back on confirmation. createContentView
 * builds the header with the version text and two buttons, buildContent adds the rows, and
 * viewWillAppear fills them from settings_ and the process-wide date and clock state.
 * applySettings later collects the rows, updates settings_ and that process-wide state, and then
 * calls the optional callback. Two flags link these steps: keepClockChoice_ says that no explicit
 * clock choice is to be stored, and restartNoticeShown_ limits the restart notice to one for each
 * appearance. viewDidResize rearranges the header when the width changes around 500.
 */
#include "app/settings/app_settings_dialog.h"

#include <algorithm>
#include <cstdio>

#include "app/about/app_about_dialog.h"
#include "app/settings/app_settings.h"
#include "app/settings/app_settings_key_values.h"
#include "foundation/platform/date_locale.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/open_url.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/dropdown_list.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/scrollview.h"
#include "ui/toggle_button.h"
#include "ui/utils/layouting_forms.h"

namespace app {

namespace {

constexpr uint32_t TEXT_CLOCK_DESCRIPTION = 243;
constexpr uint32_t TEXT_CLOCK_HELP = 249;
constexpr uint32_t TEXT_RESET_HELP = 250;
constexpr uint32_t TEXT_NOTHING_HIDDEN = 251;
constexpr uint32_t TEXT_DATE_FORMAT = 461;
constexpr uint32_t TEXT_RESTART_MESSAGE = 462;
constexpr uint32_t TEXT_LANGUAGE_SETTINGS = 464;
constexpr uint32_t TEXT_24_HOUR_CLOCK = 465;
constexpr uint32_t TEXT_ABOUT_APPLICATION = 466;
constexpr uint32_t TEXT_SELECT_DOCUMENT = 467;
constexpr uint32_t TEXT_RESET = 468;
constexpr uint32_t TEXT_HIDDEN_DIALOGS = 469;
constexpr uint32_t TEXT_GET_SUPPORT = 470;
constexpr uint32_t TEXT_TITLE = 471;
constexpr uint32_t TEXT_USAGE_MODE = 472;
constexpr uint32_t TEXT_USAGE_MODES[3] = {473, 474, 475};

// The dialog and its header.
constexpr float WIDTH = 500.0f;
constexpr uint32_t DIALOG_KIND = 4;
constexpr uint32_t POPOVER_LAYOUT = 2;
constexpr float HEADER_HEIGHT = 120.0f;
constexpr EIcon HEADER_ICON = static_cast<EIcon>(28);
constexpr float BUTTON_X = 250.0f;
// The 250 to the left of the buttons plus 10 left free on the right: a content width of 500 gives
// a button from 250 to 490.
constexpr float BUTTON_SIDE_GAP = 260.0f;
constexpr float BUTTON_HEIGHT = 32.0f;
constexpr float ABOUT_Y = 88.0f;
constexpr float SUPPORT_Y = 54.0f;
constexpr uint32_t HEADER_BUTTON_STYLE = 2;
constexpr uint32_t HEADER_BUTTON_FONT_CLASS = 1;
constexpr int32_t HEADER_BUTTON_BACKGROUND = 8;
constexpr float SUPPORT_BACKGROUND_ALPHA = 0.5f;
constexpr UIPoint VERSION_ORIGIN{20.0f, 54.0f};
constexpr float VERSION_HEIGHT = 64.0f;
constexpr float VERSION_BUTTON_GAP = 10.0f;
constexpr float VERSION_BOTTOM = 115.0f;
// The wide layout: the buttons from the right edge, from y 35.
constexpr float WIDE_RIGHT_GAP = 20.0f;
constexpr float WIDE_TOP = 35.0f;
constexpr float BUTTON_GAP = 2.0f;
constexpr float STACK_TOP = 5.0f;
constexpr float STACK_MARGIN = 45.0f;
constexpr uint32_t RESET_BUTTON_STYLE = 4;
constexpr uint32_t RESET_FONT_CLASS = 1;
constexpr float FORM_INSETS[4] = {20.0f, 20.0f, 20.0f, 20.0f};
constexpr float LABEL_FRACTION = 0.45f;
constexpr float ABOUT_DIALOG_HEIGHT = 500.0f;
constexpr uint32_t ABOUT_DOCUMENTS[4] = {0, 3, 1, 2};
constexpr size_t DATE_LOCALE_LIMIT = 128;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

// A tooltip and help record of one text for every request.
UIView::ToolTipProvider helpOf(uint32_t id) {
  // Captures the id and not the text, so each request looks the text up in the language current at
  // that time.
  return [id](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (!maxCount) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text(id);
    items[0].title = text(id);
    return 1;
  };
}

std::shared_ptr<UIIconButton> headerButton(uint32_t title, float y, float width) {
  auto button = std::make_shared<UIIconButton>(HEADER_ICON, text(title), UIPoint{BUTTON_X, y},
                                               UISize{width, BUTTON_HEIGHT}, UIIconButton::IP_Left);
  UIStyle::styleButton(button.get(), HEADER_BUTTON_STYLE, HEADER_BUTTON_FONT_CLASS);
  button->setTitleAlignment(1);
  button->setTitleColor(palette(0), UBS_Highlighted);
  button->setTitleColor(palette(1), UBS_Pressed);
  return button;
}

}  // namespace

// settings is used without a null check and must outlive the dialog. choices and host may be null:
// without choices there is no reset row, and without a host the about dialog gets a null
// ioManager.
AppSettingsDialog::AppSettingsDialog(AppSettings* settings, AppSettingsKeyValues* choices, AppSettingsHost* host,
                                     float height)
    : UIDialog({WIDTH, height}, DDB_OK | DDB_Cancel, DIALOG_KIND, nullptr, POPOVER_LAYOUT),
      host_(host),
      settings_(settings),
      choices_(choices) {
  setTitle(text(TEXT_TITLE));
  setConfirmCallback([this](UIDialog*, AnyData*) {
    // Must come before dismiss: once the view is unloaded, usageModeList_ is gone and the chosen
    // mode would be lost.
    applySettings();
    dismiss({});
  });
}

AppSettingsDialog::~AppSettingsDialog() = default;

void AppSettingsDialog::createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) {
  const float W = contentSize->width;
  header_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{W, HEADER_HEIGHT});
  header_->setDebugName("appset0-1#UIView");

  aboutButton_ = headerButton(TEXT_ABOUT_APPLICATION, ABOUT_Y, W - BUTTON_SIDE_GAP);
  aboutButton_->setBackgroundColor(palette(HEADER_BUTTON_BACKGROUND), UBS_All);
  aboutButton_->onClick = [this](UIButton*, const UIEvent&) { showAbout(); };
  header_->addSubview(aboutButton_);

  // This size is provisional; fitVersionLabel sets the final one and reads both buttons, so it has
  // to wait until they exist.
  versionLabel_ = std::make_shared<UILabel>(VERSION_ORIGIN, UISize{W - BUTTON_SIDE_GAP, VERSION_HEIGHT},
                                            versionText_.c_str());
  versionLabel_->setDebugName("appset0-2#UILabel");
  versionLabel_->setWordWrap(true);
  versionLabel_->setTextColor(UIStyle::WHITE);
  versionLabel_->setTextAlignment(1);
  versionLabel_->setVerticalAlignment(0);
  header_->addSubview(versionLabel_);

  supportButton_ = headerButton(TEXT_GET_SUPPORT, SUPPORT_Y, W - BUTTON_SIDE_GAP);
  supportButton_->setDebugName("appset0-5#UIIconButton");
  // The half-transparent background lets the header show through, so the button must not count as
  // opaque.
  supportButton_->setDrawFlags(UIView::DRF_Opaque, false, UIView::DFM_Self);
  UIColor translucent = palette(HEADER_BUTTON_BACKGROUND);
  translucent.a = SUPPORT_BACKGROUND_ALPHA;
  supportButton_->setBackgroundColor(translucent, UBS_All);
  supportButton_->onClick = [this](UIButton*, const UIEvent&) { openSupport(); };
  header_->addSubview(supportButton_);
  std::shared_ptr<UIView> next = aboutButton_;
  supportButton_->setNextFirstResponder(next);
  fitVersionLabel(VERSION_BOTTOM);
  *out = header_;
}

// The label ends a gap before the buttons beside it, its bottom where it is given.
void AppSettingsDialog::fitVersionLabel(float bottom) {
  // With both buttons at x 250 the width is 250 - 10 - 20 = 220. Text that then measures 40 high,
  // with its bottom at 115, puts the label at y 75, so longer text grows upwards.
  const float buttons = std::min(supportButton_->getPosition()->x, aboutButton_->getPosition()->x);
  const float width = std::max(0.0f, buttons - VERSION_BUTTON_GAP - VERSION_ORIGIN.x);
  UIRect needed;
  versionLabel_->measureTextBounds(needed, true, width);
  const float labelHeight = needed.isEmpty() ? 0.0f : needed.height();
  versionLabel_->setSize({width, labelHeight});
  versionLabel_->setPosition({VERSION_ORIGIN.x, bottom - labelHeight});
}

void AppSettingsDialog::openSupport() {
  if (supportCallback_) {
    supportCallback_();
    return;
  }
  // The host macro has to expand to a string literal, as the parts are joined at compile time.
  sys::openURLInShell("https://" VIRESKA_SUPPORT_HOST "/support");
}

void AppSettingsDialog::buildContent(std::shared_ptr<UIView>& contentView) {
  UIFormLayouter form;
  std::shared_ptr<UIScrollView> view = form.begin({0.0f, 0.0f}, *contentView->getSize(), FORM_INSETS, LABEL_FRACTION, 0.0f);
  // Custom rows are added first and so come before the built-in ones.
  addCustomRows(form);

  // On Linux the usage mode has no platform restriction to describe.
  const char16_t* modes[3] = {text(TEXT_USAGE_MODES[0]), text(TEXT_USAGE_MODES[1]), text(TEXT_USAGE_MODES[2])};
  // viewWillAppear selects in this list by index, while applySettings stores the selected item's
  // tag, so index and tag must agree.
  usageModeList_ = form.addDropDownList(text(TEXT_USAGE_MODE), 0, FormRowInfo{}, modes, 3, 0);

  const char16_t* const* names = nullptr;
  const uint32_t count = sys::dateLocaleDisplayNames(&names, sys::currentLanguage());
  dateFormatList_ = form.addDropDownList(text(TEXT_DATE_FORMAT), 0, FormRowInfo{}, names, count, sys::dateLocaleIndex());
  dateFormatList_->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    // The tag is used as the date locale index, as in selectItemByTag; a change that leaves no
    // item is ignored.
    if (item) onDateFormatChanged(static_cast<uint32_t>(item->getTag()));
  };

  FormRowInfo clockInfo;
  clockInfo.description = text(TEXT_CLOCK_DESCRIPTION);
  clockToggle_ = form.addToggle(text(TEXT_24_HOUR_CLOCK), 0, clockInfo);
  clockToggle_->setChecked(sys::uses24HourClock(), false);
  clockToggle_->setToolTipProvider(helpOf(TEXT_CLOCK_HELP));
  clockToggle_->onChange = [this](UIToggleButton*, const UIInputEvent*) {
    showRestartNotice();
    // The user has set the clock by hand, so applySettings must store it even if no hour format
    // was stored before.
    keepClockChoice_ = false;
  };

  if (choices_) {
    resetButton_ = form.addButton(text(TEXT_HIDDEN_DIALOGS), 0, FormRowInfo{}, text(TEXT_RESET));
    resetButton_->setDebugName("appset0-6#UIButton");
    UIStyle::styleButton(resetButton_.get(), RESET_BUTTON_STYLE, RESET_FONT_CLASS);
    resetButton_->setToolTipProvider(helpOf(TEXT_RESET_HELP));
    resetButton_->onClick = [this](UIButton*, const UIEvent&) {
      // Takes effect at once, without waiting for confirmation.
      choices_->clear();
      markNoHiddenDialogs();
    };
  }
  form.end();
  contentView->setAutoresizingMask(15);
  contentView->addSubview(view);
}

void AppSettingsDialog::viewWillAppear(UIViewController* other, AnyData* data) {
  UIDialog::viewWillAppear(other, data);
  // The list stays enabled whatever the stored mode, so a saved "Automatic" can be changed again.
  if (usageModeList_) usageModeList_->selectItemAt(settings_->usageMode);
  if (dateFormatList_) dateFormatList_->selectItemByTag(sys::dateLocaleIndex());
  if (clockToggle_) clockToggle_->setChecked(sys::uses24HourClock(), false);
  restartNoticeShown_ = false;
  // A stored 0 means no explicit choice; confirming without touching the rows then stores 0 again,
  // not the clock state shown.
  keepClockChoice_ = settings_->hourFormat == 0;
  if (choices_ && choices_->isEmpty()) markNoHiddenDialogs();
  refreshCustomRows();
}

void AppSettingsDialog::onDateFormatChanged(uint32_t index) {
  // Selecting the format already in force, as viewWillAppear does when it fills the list, ends
  // here without a notice.
  if (index == sys::dateLocaleIndex()) return;
  if (sys::dateLocaleIndex() == sys::systemDateLocaleIndex()) {
    if (clockToggle_) clockToggle_->setChecked(sys::systemUses24HourClock(), false);
    keepClockChoice_ = true;
  } else {
    if (clockToggle_) clockToggle_->setChecked(sys::uses24HourClockByDefault(index), false);
    keepClockChoice_ = false;
  }
  showRestartNotice();
}

void AppSettingsDialog::applySettings() {
  if (usageModeList_) {
    if (std::shared_ptr<UIView> selected = usageModeList_->getSelectedItem()) {
      settings_->usageMode = static_cast<uint8_t>(selected->getTag());
    }
  }
  // Cleared first, so that the system's own date format is stored as an empty tag and a clock
  // without an explicit choice as 0; AppSettings::apply skips both.
  settings_->dateLocale[0] = 0;
  settings_->hourFormat = 0;
  if (dateFormatList_) {
    if (std::shared_ptr<UIView> selected = dateFormatList_->getSelectedItem()) {
      const auto tag = static_cast<uint32_t>(selected->getTag());
      if (tag != sys::systemDateLocaleIndex()) {
        // Cuts the tag at 128 characters and adds the terminating zero, so dateLocale must hold at
        // least 129 bytes.
        std::snprintf(settings_->dateLocale, DATE_LOCALE_LIMIT + 1, "%s", sys::dateLocaleTag(tag));
      }
      sys::setDateLocaleIndex(tag);
    }
    if (!keepClockChoice_ && clockToggle_) {
      // 2 stands for the 24-hour clock and 1 for the 12-hour one, as AppSettings::apply expects.
      settings_->hourFormat = clockToggle_->isChecked() ? 2 : 1;
      sys::setUses24HourClock(clockToggle_->isChecked());
    }
  }
  applyCustomSettings();
  // Comes last so that the callback sees the finished settings, after the custom ones have been
  // applied.
  if (applyCallback_) applyCallback_(settings_);
}

void AppSettingsDialog::showRestartNotice() {
  // Changes to the date format and to the clock both lead here, so several edits bring up one
  // notice; viewWillAppear clears the flag.
  if (restartNoticeShown_) return;
  auto alert = std::make_shared<UIAlertDialog>(text(TEXT_LANGUAGE_SETTINGS), text(TEXT_RESTART_MESSAGE), DDB_OK, 1,
                                               nullptr);
  alert->show(nullptr);
  restartNoticeShown_ = true;
}

void AppSettingsDialog::markNoHiddenDialogs() {
  // The button exists only if choices were given and the form has been built.
  if (!resetButton_) return;
  resetButton_->setToolTipProvider(helpOf(TEXT_NOTHING_HIDDEN));
  resetButton_->setEnabled(false);
}

void AppSettingsDialog::showAbout() {
  auto about = std::make_shared<AppAboutDialog>(host_ ? host_->ioManager : nullptr, ADM_About, ABOUT_DIALOG_HEIGHT);
  about->setHeaderText(text(TEXT_SELECT_DOCUMENT));
  for (uint32_t id : ABOUT_DOCUMENTS) about->setDocumentFlag(id, false);
  about->show(nullptr);
}

void AppSettingsDialog::viewDidResize(const UISize* size, const UISize* oldSize) {
  // 500 itself does not count as above, so a step from 500 to 700 goes on, while one from 600 to
  // 700 ends here.
  if (size->width > WIDTH && oldSize->width > WIDTH) return;
  if (!header_) return;
  const float headerWidth = header_->getSize()->width;
  const float headerHeight = header_->getSize()->height;
  const float aboutHeight = aboutButton_->getSize()->height;
  const float supportHeight = supportButton_->getSize()->height;
  if (size->width >= WIDTH) {
    // With buttons 32 high this is 35 + 32 + 32 + 2 = 101. A header of 120 gives up 19 and the
    // label moves up by as much; a header already at 101 needs no change.
    const float needed = WIDE_TOP + aboutHeight + supportHeight + BUTTON_GAP;
    if (headerHeight <= needed) return;
    setContentHeight(needed);
    const UIPoint label = *versionLabel_->getPosition();
    versionLabel_->setPosition({label.x, label.y - (headerHeight - needed)});
    supportButton_->setPosition({headerWidth - WIDE_RIGHT_GAP - supportButton_->getSize()->width, WIDE_TOP});
    aboutButton_->setPosition(
        {headerWidth - WIDE_RIGHT_GAP - aboutButton_->getSize()->width, WIDE_TOP + BUTTON_HEIGHT + BUTTON_GAP});
    // The buttons have moved, so the label is measured again for its new width, keeping its bottom
    // edge.
    fitVersionLabel(versionLabel_->getPosition()->y + versionLabel_->getSize()->height);
    return;
  }
  // From 480 to 450 this is 30 and the buttons move 30 to the left; growing makes it negative and
  // moves them right.
  const float d = oldSize->width - size->width;
  // Two buttons of 240 plus 45 make 525, more than a header width of 500, so the height must hold
  // buttons and label on top of each other. That takes 5 + 32 + 2 + 32 + 2 + 5 = 78 plus the
  // label: one 60 high needs 138, so a header of 120 grows by 18 and the label moves down by 18.
  if (2.0f * supportButton_->getSize()->width + STACK_MARGIN > headerWidth) {
    const float needed = STACK_TOP + aboutHeight + BUTTON_GAP + supportHeight + BUTTON_GAP + STACK_TOP +
                         versionLabel_->getSize()->height;
    if (needed > headerHeight) {
      setContentHeight(needed);
      const UIPoint label = *versionLabel_->getPosition();
      versionLabel_->setPosition({label.x, label.y + (needed - headerHeight)});
    }
  }
  const UIPoint support = *supportButton_->getPosition();
  const UIPoint about = *aboutButton_->getPosition();
  supportButton_->setPosition({support.x - d, STACK_TOP});
  aboutButton_->setPosition({about.x - d, STACK_TOP + BUTTON_HEIGHT + BUTTON_GAP});
}

void AppSettingsDialog::viewDidUnload() {
  UIDialog::viewDidUnload();
  // From here on applySettings finds no list and keeps the stored usage mode.
  usageModeList_.reset();
}

}  // namespace app
