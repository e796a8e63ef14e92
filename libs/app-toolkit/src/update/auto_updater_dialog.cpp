/*
 * Shows an available update: its version, description and highlights, and later the progress of
 * its download. The views that carry the update's text are made in the constructor, so
 * setUpdateInfo can fill them before buildContent places and measures them. The confirm button
 * starts the download through the updater, and showProgress then swaps the notes for a progress
 * page. A footer toggle writes the automatic check setting through a pointer that the dialog does
 * not own.
 */
#include "app/update/auto_updater_dialog.h"

#include "app/update/auto_updater.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/progress_bar.h"
#include "ui/scrollview.h"
#include "ui/text_box.h"
#include "ui/toggle_button.h"

namespace app {

namespace {

constexpr uint32_t TEXT_CHECK_ON_START = 445;
constexpr uint32_t TEXT_UPDATE_TITLE = 449;
constexpr uint32_t TEXT_UPDATE_BUTTON = 457;
constexpr uint32_t TEXT_HIGHLIGHTS = 458;

// The dialog's geometry and colours.
constexpr UISize DIALOG_SIZE{500.0f, 450.0f};
constexpr uint32_t DIALOG_KIND = 1;
constexpr uint32_t POPOVER_LAYOUT = 2;
constexpr float DESCRIPTION_HEIGHT = 50.0f;
constexpr int32_t DESCRIPTION_COLOR = 37;
constexpr uint32_t HIGHLIGHTS_FONT_CLASS = 2;
constexpr UISize NOTES_SIZE{500.0f, 300.0f};
constexpr UISize BAR_SIZE{200.0f, 4.0f};
constexpr float BAR_BOTTOM_GAP = 60.0f;
constexpr int32_t BAR_COLOR = 25;
constexpr int32_t BAR_BACKGROUND = 16;
constexpr uint32_t BAR_MASK = 35;
constexpr float ICON_SIDE = 100.0f;
constexpr EIcon DOWNLOAD_ICON = static_cast<EIcon>(49);
constexpr int32_t ICON_COLOR = 7;
constexpr uint32_t ICON_FONT_CLASS = 6;
constexpr uint32_t ICON_MASK = 63;
constexpr uint32_t NOTES_MASK = 15;
constexpr float NOTES_INSET = 10.0f;
constexpr float HEADING_HEIGHT = 20.0f;
constexpr int32_t HEADING_COLOR = 22;
constexpr float HIGHLIGHTS_Y = 45.0f;
constexpr float NOTES_BOTTOM = 50.0f;
constexpr float TOGGLE_SIDE = 34.0f;
constexpr UIPoint FOOTER_ORIGIN{0.0f, 3.0f};
constexpr UISize FOOTER_SIZE{180.0f, 40.0f};
constexpr uint32_t FOOTER_MASK = 28;
constexpr UIPoint FOOTER_LABEL_ORIGIN{40.0f, 0.0f};
constexpr UISize FOOTER_LABEL_SIZE{140.0f, 40.0f};
constexpr uint32_t FOOTER_LABEL_MASK = 12;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

}  // namespace

// Both pointers are kept as given and used later by the callbacks, so the updater and the flag
// must outlive the dialog.
AutoUpdaterDialog::AutoUpdaterDialog(AutoUpdater* updater, uint8_t* autoUpdate)
    : UIDialog(DIALOG_SIZE, DDB_OK | DDB_Cancel, DIALOG_KIND, nullptr, POPOVER_LAYOUT),
      updater_(updater),
      autoUpdate_(autoUpdate) {
  setTitle(text(TEXT_UPDATE_TITLE));
  descriptionBox_ = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f}, UISize{DIALOG_SIZE.width, DESCRIPTION_HEIGHT}, u"");
  descriptionBox_->setDebugName("autoup1-C#UITextBox");
  descriptionBox_->getLabel()->setTextAlignment(2);
  descriptionBox_->getLabel()->setTextColor(palette(DESCRIPTION_COLOR));
  // The size here is provisional; buildContent sets the real one once the text can be measured.
  highlightsLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{40.0f, 40.0f}, u"");
  highlightsLabel_->setDebugName("autoup0-2#UILabel");
  highlightsLabel_->setWordWrap(true);
  highlightsLabel_->setFont(HIGHLIGHTS_FONT_CLASS, 0.0f);
  notesView_ = std::make_shared<UIScrollView>(UIPoint{0.0f, 0.0f}, NOTES_SIZE);
  notesView_->setDebugName("autoup0-3#UIScrollView");
  setCancelCallback([this](UIDialog*, AnyData*) {
    updater_->cancelUpdate();
    setOKButtonEnabled(true);
  });
  setConfirmCallback([this](UIDialog*, AnyData*) {
    // Disabled before the start so that a second press cannot restart the download. When
    // startUpdate returns false no new download is under way, so the button is given back at once.
    setOKButtonEnabled(false);
    if (!updater_->startUpdate()) setOKButtonEnabled(true);
  });
}

AutoUpdaterDialog::~AutoUpdaterDialog() = default;

void AutoUpdaterDialog::setUpdateInfo(const UpdateInfo& info) {
  setTitle((std::u16string(text(TEXT_UPDATE_TITLE)) + u" " + info.version).c_str());
  descriptionBox_->setText(info.description);
  // An update without highlights hides the label and leaves its old text in place, which is why
  // the other path has to show it again.
  if (info.highlights.empty()) {
    highlightsLabel_->setHidden(true);
    return;
  }
  std::u16string lines;
  for (const std::u16string& highlight : info.highlights) {
    // The break goes before each entry but the first, so two highlights give two bulleted lines
    // with no empty line at the end.
    if (!lines.empty()) lines += u'\n';
    lines += u"\u2022 ";
    lines += highlight;
  }
  highlightsLabel_->setText(lines);
  highlightsLabel_->setHidden(false);
}

void AutoUpdaterDialog::createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) {
  descriptionBox_->setSize({contentSize->width, DESCRIPTION_HEIGHT});
  relayoutContent();
  *out = descriptionBox_;
}

void AutoUpdaterDialog::buildContent(std::shared_ptr<UIView>& contentView) {
  const float W = contentView->getSize()->width;
  const float H = contentView->getSize()->height;

  progressPage_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{W, H});
  progressPage_->setDebugName("autoup0-5#UIView");
  // The progress page starts hidden and shares the content area with the notes; showProgress
  // switches from one to the other.
  progressPage_->setHidden(true);
  contentView->addSubview(progressPage_);

  // Centred across and measured up from the bottom edge: in a view of 500 by 300 the bar starts at
  // x 150 and y 240.
  progressBar_ = std::make_shared<UIProgressBar>(UIPoint{(W - BAR_SIZE.width) / 2.0f, H - BAR_BOTTOM_GAP}, BAR_SIZE,
                                                 UIProgressBar::PS_Bar);
  progressBar_->setDebugName("autoup0-6#UIProgressBar");
  progressBar_->setBarColor(palette(BAR_COLOR));
  progressBar_->setBackgroundColor(palette(BAR_BACKGROUND));
  progressBar_->setAutoresizingMask(BAR_MASK);
  progressPage_->addSubview(progressBar_);

  auto icon = std::make_shared<UILabel>(UIPoint{(W - ICON_SIDE) / 2.0f, (H - ICON_SIDE) / 2.0f},
                                        UISize{ICON_SIDE, ICON_SIDE}, iconGlyph(DOWNLOAD_ICON));
  icon->setDebugName("autoup0-7#UILabel");
  icon->setAutoresizingMask(ICON_MASK);
  icon->setTextColor(palette(ICON_COLOR));
  icon->setFont(ICON_FONT_CLASS, 0.0f);
  icon->setTextAlignment(2);
  icon->setVerticalAlignment(2);
  progressPage_->addSubview(icon);

  notesView_->setSize({W, H});
  notesView_->setAutoresizingMask(NOTES_MASK);
  notesView_->setVerticalScrollEnabled(true);
  contentView->addSubview(notesView_);

  auto heading = std::make_shared<UILabel>(UIPoint{NOTES_INSET, NOTES_INSET},
                                           UISize{W - 2.0f * NOTES_INSET, HEADING_HEIGHT}, text(TEXT_HIGHLIGHTS));
  heading->setDebugName("autoup0-8#UILabel");
  heading->setTextColor(palette(HEADING_COLOR));
  notesView_->addSubview(heading);

  const float width = W - 2.0f * NOTES_INSET;
  UIRect needed;
  // The height depends on how the text wraps at this width, 480 for a 500 wide view. It is taken
  // once, so setUpdateInfo must have filled the label before this runs.
  highlightsLabel_->measureTextBounds(needed, true, width);
  const float height = needed.isEmpty() ? 0.0f : needed.height();
  highlightsLabel_->setPosition({NOTES_INSET, HIGHLIGHTS_Y});
  highlightsLabel_->setSize({width, height});
  notesView_->addSubview(highlightsLabel_);
  // The label starts at 45 and the content ends 50 past the label's height, which leaves 5 below
  // the text: a label 200 high ends at 245 in content 250 high.
  notesView_->setContentSize({W, height + NOTES_BOTTOM});

  setButtonTitle(DDB_OK, text(TEXT_UPDATE_BUTTON));

  // Made here but placed by getAccessoryView. Its offset centres it in the footer, (40 - 34) / 2 =
  // 3 from the top.
  toggle_ = std::make_shared<UIToggleButton>(UIPoint{0.0f, (FOOTER_SIZE.height - TOGGLE_SIDE) / 2.0f},
                                             UISize{TOGGLE_SIDE, TOGGLE_SIDE}, 0u);
  toggle_->setDebugName("autoup0-9#UIToggleButton");
  toggle_->setTitleVerticalAlignment(2);
  toggle_->setChecked(*autoUpdate_ != 0, false);
  // The setting changes at the moment of the click, whether the dialog is later confirmed or
  // cancelled.
  toggle_->onChange = [this](UIToggleButton* toggle, const UIInputEvent*) { *autoUpdate_ = toggle->isChecked() ? 1 : 0; };
}

void AutoUpdaterDialog::getAccessoryView(std::shared_ptr<UIView>* out, uint32_t) {
  // The footer is built on the first call and the same view is handed out afterwards; only its
  // visibility is worked out anew each time.
  if (!footer_) {
    footer_ = std::make_shared<UIView>(FOOTER_ORIGIN, FOOTER_SIZE);
    footer_->setDebugName("autoup0-A#UIView");
    footer_->setAutoresizingMask(FOOTER_MASK);
    // The toggle exists once buildContent has run, so that has to come before the first request
    // for the footer, which is the one time it can be added.
    if (toggle_) footer_->addSubview(toggle_);
    auto label = std::make_shared<UILabel>(FOOTER_LABEL_ORIGIN, FOOTER_LABEL_SIZE, text(TEXT_CHECK_ON_START));
    label->setDebugName("autoup0-B#UILabel");
    label->setTextAlignment(2);
    label->setVerticalAlignment(2);
    label->setAutoresizingMask(FOOTER_LABEL_MASK);
    footer_->addSubview(label);
  }
  footer_->setHidden(!automatic_);
  *out = footer_;
}

void AutoUpdaterDialog::showProgress(float fraction) {
  // Progress can be reported before the content is built; there is no page to show then, and the
  // report is dropped.
  if (!progressPage_) return;
  notesView_->setHidden(true);
  progressPage_->setHidden(false);
  progressBar_->setProgress(fraction);
}

}  // namespace app
