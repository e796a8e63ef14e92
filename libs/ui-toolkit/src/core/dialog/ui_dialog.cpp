/*
 * Builds a modal dialog from a title bar, an optional header, a content area and a button row, and
 * shows it in a popover. The constructor makes the buttons and the option, because the option's
 * width enters size_; loadView later creates the other views and places everything. Clicks and
 * keys meet in onButtonPressed, which runs the callbacks and closes the dialog through dismiss.
 * show and dismiss share popover_, a weak link to the popover, and dismissed_, which blocks
 * further presses until the next show.
 */
#include "ui/core/dialog/ui_dialog.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/dialog/ui_dialog_event_handler.h"
#include "ui/core/dialog/ui_dialog_style.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/popover_style.h"
#include "ui/popovercontroller.h"
#include "ui/text_box.h"
#include "ui/toggle_button.h"

namespace {

// Colours and icon of each dialog kind; numbers past the table look like kind 1.
struct KindLook {
  int32_t barColor;
  int32_t headerColor;
  EIcon icon;
};
constexpr KindLook KIND_LOOKS[] = {
    {8, 7, ICON_DialogError},    {8, 7, ICON_DialogError},    {11, 10, ICON_DialogInfo},
    {14, 13, ICON_DialogInfo},   {8, 7, ICON_DialogQuestion}, {8, 7, ICON_DialogWarning},
};
// The bound 6 has to match the number of rows in KIND_LOOKS: with fewer rows a kind below 6 could
// read past the table, with more the new ones would never be reached.
const KindLook& lookOf(uint32_t kind) { return KIND_LOOKS[kind < 6 ? kind : 1]; }

// Localised texts of the buttons and the option.
constexpr uint32_t TEXT_CANCEL = 55;
constexpr uint32_t TEXT_OK = 143;
constexpr uint32_t TEXT_DO_NOT_SHOW_AGAIN = 141;
constexpr uint32_t TEXT_REMEMBER_DECISION = 142;

// Bar and layout metrics.
constexpr float TITLE_X = 40.0f;
constexpr float TITLE_RIGHT_GAP = 5.0f;
constexpr uint32_t TITLE_FONT_CLASS = 4;
constexpr uint32_t ICON_FONT_CLASS = 8;
constexpr uint32_t BUTTON_FONT_CLASS = 1;
constexpr uint32_t OPTION_FONT_CLASS = 2;
constexpr uint32_t CANCEL_BUTTON_STYLE = 6;
constexpr uint32_t OK_BUTTON_STYLE = 7;
constexpr float WATERMARK_HEIGHT = 183.0f;
constexpr float WATERMARK_WIDTH_FACTOR = 1.25f;
constexpr uint32_t WATERMARK_FONT_CLASS = 5;
constexpr uint32_t WATERMARK_CACHE_MODE = 0x30001;
constexpr float TEXT_BOX_MIN_HEIGHT = 50.0f;
constexpr float TEXT_BOX_MAX_HEIGHT = 100.0f;
// Popover shadow: inset and radius.
constexpr float POPOVER_SHADOW_INSET = 4.0f;
constexpr float POPOVER_SHADOW_RADIUS = 7.0f;

// The colour is returned by value, so nothing points at the local c after the call.
UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

float titleWidth(const UIButton& button) {
  UIRect bounds;
  button.getContentBounds(&bounds);
  return bounds.isEmpty() ? 0.0f : bounds.width();
}

float textWidth(UILabel& label) {
  UIRect bounds;
  label.measureTextBounds(bounds, false, 0.0f);
  return bounds.isEmpty() ? 0.0f : bounds.width();
}

// The title gets one metric20 margin on each side, and the result never falls below the style's
// minimum. With a margin of 20 and a minimum of 80, a title 30 wide gives 80 and one 60 wide gives
// 100.
float buttonWidth(const UIButton& button) {
  return std::max(titleWidth(button) + 2.0f * UIStyle::metric20(), UIDialog::getStyle().minimumButtonWidth);
}

}  // namespace

EIcon UIDialog::iconForKind(uint32_t kind) { return lookOf(kind).icon; }

// Built on the first call and shared by every dialog from then on, so the metrics and the colour
// are read only once.
const UIDialogStyle& UIDialog::getStyle() {
  static const UIDialogStyle style{4, palette(17), 1.0f, UIStyle::metric68(), UIStyle::metric80(),
                                   UIStyle::metric32()};
  return style;
}

UIDialog::UIDialog(const UISize& size, uint32_t buttonMask, uint32_t kind, const UIDialogOptionKey* option,
                   uint32_t popoverLayout)
    : UINavigationController(UINavigationBar::NBS_None),
      size_(size),
      buttonMask_(buttonMask),
      kind_(kind),
      popoverLayout_(popoverLayout) {
  // The insets keep the content view clear of the title bar above and the button row below;
  // loadView uses the same two heights for those parts.
  setContentInsets({0.0f, UIStyle::metric46(), 0.0f, getStyle().rowHeight});
  setBarColor(palette(lookOf(kind).barColor));
  setBarHeight(UIStyle::metric46());
  // The buttons exist before the view does, so getButton, setButtonTitle and setOKButtonEnabled
  // work on a dialog not yet loaded. Their 40 by 40 size is provisional: layoutButtons measures
  // the titles and replaces it.
  if (buttonMask & DDB_Cancel) {
    cancelButton_ = std::make_shared<UIButton>(text(TEXT_CANCEL), UIPoint{0.0f, 0.0f}, UISize{40.0f, 40.0f}, 0);
    cancelButton_->setDebugName("dialog0-1#UIButton");
  }
  if (buttonMask & DDB_OK) {
    okButton_ = std::make_shared<UIButton>(text(TEXT_OK), UIPoint{0.0f, 0.0f}, UISize{40.0f, 40.0f}, 0);
    okButton_->setDebugName("dialog0-2#UIButton");
  }
  if (option) {
    hasOption_ = true;
    optionToggle_ = std::make_shared<UIToggleButton>(UIPoint{0.0f, 0.0f}, UISize{30.0f, 40.0f}, 0u);
    optionToggle_->setDebugName("dialog0-3#UIToggleButton");
    // True only if every bit of DDB_Default is in the mask; it selects both the option's text and
    // the width added below.
    const bool both = (buttonMask & DDB_Default) == DDB_Default;
    optionLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{0.0f, 0.0f},
                                             text(both ? TEXT_REMEMBER_DECISION : TEXT_DO_NOT_SHOW_AGAIN));
    optionLabel_->setDebugName("dialog0-4#UILabel");
    // The font has to be set before textWidth measures the label, or size_ would be worked out
    // from another font.
    optionLabel_->setFont(OPTION_FONT_CLASS, 0.0f);
    // The label takes room in the row; without a second button it takes that button's.
    size_.width += textWidth(*optionLabel_) - (both ? 0.0f : getStyle().minimumButtonWidth);
  }
  eventHandler_ = std::make_shared<UIDialogEventHandler>(this);
}

UIDialog::~UIDialog() {
  // The root view may outlive the dialog; its handler goes with the dialog.
  std::shared_ptr<UIView> root;
  if (isViewLoaded()) {
    getView(&root);
    // Only the dialog's own handler is taken off; one that other code has set in the meantime
    // stays.
    if (root->getEventHandler() == eventHandler_.get()) root->setEventHandler(nullptr);
  }
}

// The base class creates the root view, and this method fills it from the top bar down to the row.
// It reads size_, so the option's width must be in it by now, which the constructor sees to.
void UIDialog::loadView(std::shared_ptr<UIView>* out) {
  const UIDialogStyle& style = getStyle();
  const float W = size_.width;
  const float H = size_.height;
  const float B = UIStyle::metric46();
  const float R = style.rowHeight;

  UINavigationController::loadView(out);
  std::shared_ptr<UIView> root = *out;
  root->setClipsToBounds(true);
  root->setSize(size_);
  // The root gets a bare pointer while eventHandler_ keeps the ownership, which is why the
  // destructor has to unhook it.
  root->setEventHandler(eventHandler_.get());
  root->setBackgroundColor(palette(4));

  backButton_ = std::make_shared<UIButton>(iconGlyph(ICON_DialogBack), UIPoint{1.0f, 1.0f},
                                           UISize{B - 2.0f, B - 2.0f}, 0);
  backButton_->setDebugName("dialog0-5#UIButton");
  // The back button and the icon label share the left corner of the bar; updateNavigationBar shows
  // one and hides the other.
  backButton_->setHidden(true);
  UIStyle::styleButton(backButton_.get(), 0, ICON_FONT_CLASS);
  backButton_->setTitleColor(UIStyle::WHITE, UBS_Normal);
  backButton_->setBackgroundColor(palette(8), UBS_All);
  backButton_->onClick = [this](UIButton*, const UIEvent&) { goBack(); };
  root->addSubview(backButton_);

  iconLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{B, B}, iconGlyph(iconForKind(kind_)));
  iconLabel_->setDebugName("dialog0-6#UILabel");
  iconLabel_->setTextColor(UIStyle::WHITE);
  iconLabel_->setFont(ICON_FONT_CLASS, 0.0f);
  iconLabel_->setTextAlignment(2);
  iconLabel_->setVerticalAlignment(2);
  root->addSubview(iconLabel_);

  // The title starts right of the icon and ends 5 before the edge: a dialog 400 wide leaves it 400
  // - 40 - 5 = 355.
  titleLabel_ = std::make_shared<UILabel>(UIPoint{TITLE_X, 0.0f}, UISize{W - TITLE_X - TITLE_RIGHT_GAP, B},
                                          getTitle().c_str());
  titleLabel_->setDebugName("dialog0-7#UILabel");
  titleLabel_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  titleLabel_->setTextAlignment(2);
  titleLabel_->setVerticalAlignment(2);
  titleLabel_->setTextColor(UIStyle::WHITE);
  titleLabel_->setFont(TITLE_FONT_CLASS, 0.0f);
  root->addSubview(titleLabel_);

  std::shared_ptr<UIView> content = getContentView();
  content->setBackgroundColor(palette(6));

  auto row = std::make_shared<UIView>(UIPoint{0.0f, H - R}, UISize{W, R});
  row->setDebugName("dialog0-8#UIView");
  row->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_BottomFixed);
  row->setBackgroundColor(palette(16));
  row->setBorder(style.rowBorderEdges, style.rowBorderColor, style.rowBorderWidth);
  root->addSubview(row);
  layoutButtons(row);

  // The header comes before the content, because addHeader moves and shrinks the content view;
  // buildContent then finds the size that is really left.
  addHeader(root);
  buildContent(content);

  const float M = UIStyle::metric20();
  // Accessories are lined up from the left, each keeping its width but taking the buttons' height.
  // With a margin of 20 and widths of 30 and 50 they land at x = 20 and 70. A null accessory is
  // skipped and takes no room.
  float x = M;
  for (uint32_t i = 0, count = getAccessoryViewCount(); i < count; ++i) {
    std::shared_ptr<UIView> accessory;
    getAccessoryView(&accessory, i);
    if (!accessory) continue;
    const float width = accessory->getSize()->width;
    accessory->setSize({width, style.buttonHeight});
    accessory->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_BottomFixed);
    accessory->setPosition({x, (R - style.buttonHeight) / 2.0f});
    row->addSubview(accessory);
    x += width + M;
  }
}

// Buttons are placed from the right edge inwards, Cancel first, so OK stands to its left. In a row
// 400 wide with a margin of 20 and two buttons of 80, Cancel lands at x = 300 and OK at 200.
void UIDialog::layoutButtons(const std::shared_ptr<UIView>& row) {
  const UIDialogStyle& style = getStyle();
  const float M = UIStyle::metric20();
  const float y = (style.rowHeight - style.buttonHeight) / 2.0f;
  float x = size_.width;
  const auto place = [&](const std::shared_ptr<UIButton>& button, uint32_t buttonStyle, uint32_t which) {
    // Styling must precede buttonWidth, since it sets the font class the title is measured with.
    UIStyle::styleButton(button.get(), buttonStyle, BUTTON_FONT_CLASS);
    const float width = buttonWidth(*button);
    x -= width + M;
    button->setPosition({x, y});
    button->setSize({width, style.buttonHeight});
    button->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_BottomFixed);
    // A click carries no data and is not forced, so onButtonPressed still checks it against
    // buttonMask_.
    button->onClick = [this, which](UIButton*, const UIEvent&) { onButtonPressed(which, nullptr, false); };
    row->addSubview(button);
  };
  if (cancelButton_) place(cancelButton_, CANCEL_BUTTON_STYLE, DDB_Cancel);
  if (okButton_) place(okButton_, OK_BUTTON_STYLE, DDB_OK);
  // OK is linked to Cancel as the next view in the focus order.
  if (okButton_ && cancelButton_) {
    std::shared_ptr<UIView> next = cancelButton_;
    okButton_->setNextFirstResponder(next);
  } else if (std::shared_ptr<UIView> single = okButton_ ? okButton_ : cancelButton_) {
    // A chain of its own: a link set to itself would mark it as a successor, which neither Tab
    // nor the dialog's appearance can then focus.
    single->resetNextFirstResponder();
  }

  // hasOption_ is set only where the toggle and its label are made, so past this test neither
  // pointer is null.
  if (!hasOption_) return;
  const float toggleWidth = optionToggle_->getSize()->width;
  optionToggle_->setSize({toggleWidth, style.buttonHeight});
  optionToggle_->setPosition({M, y});
  optionToggle_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_BottomFixed);
  optionToggle_->setTitleAlignment(2);
  // The label is measured again for its final frame and begins exactly where the toggle ends.
  optionLabel_->setSize({textWidth(*optionLabel_), style.buttonHeight});
  optionLabel_->setPosition({M + toggleWidth, y});
  optionLabel_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_BottomFixed);
  optionLabel_->setTextAlignment(2);
  optionLabel_->setVerticalAlignment(2);
  row->addSubview(optionToggle_);
  row->addSubview(optionLabel_);
  optionToggle_->attachLabel(optionLabel_);
}

// Lets createContentView supply a header and takes its height off the top of the content view.
// With content at y = 46 and 300 high, a header of 80 moves the content to y = 126 and leaves it
// 220. Without a header, headerFrame_ stays null and setContentHeight does nothing.
void UIDialog::addHeader(const std::shared_ptr<UIView>& root) {
  std::shared_ptr<UIView> content = getContentView();
  const UISize contentSize = *content->getSize();
  std::shared_ptr<UIView> header;
  createContentView(&header, &contentSize);
  if (!header) return;
  const float w = contentSize.width;
  const float h = header->getSize()->height;
  const UIPoint at = *content->getPosition();
  headerFrame_ = std::make_shared<UIView>(at, UISize{w, h});
  headerFrame_->setDebugName("dialog0-9#UIView");
  const UIColor headerColour = palette(lookOf(kind_).headerColor);
  headerFrame_->setBackgroundColor(headerColour);
  headerFrame_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  root->addSubview(headerFrame_);
  headerFrame_->moveAbove(content);
  // A message in the header reads on every kind's colour (the red one takes a dark text).
  if (auto* box = dynamic_cast<UITextBox*>(header.get())) {
    UILabel* label = box->getLabel();
    // The colour is chosen against headerColour, the background just given to the frame, starting
    // from the label's present colour.
    label->setTextColor(UIContrast::readableOn(headerColour, *label->getTextColor()));
  }
  headerView_ = std::move(header);
  headerView_->setPosition({0.0f, 0.0f});
  headerView_->setSize({w, h});
  headerView_->setAutoresizingMask(15);
  headerFrame_->addSubview(headerView_);
  content->setPosition({at.x, at.y + h});
  content->setSize({w, contentSize.height - h});
  // Kind 0 has a header but no watermark, so watermarkLabel_ may be null even when headerFrame_ is
  // not.
  if (kind_ == 0) return;
  // The large icon ends at the frame's bottom edge and reaches above its top. For a frame of 400
  // by 80 and a metric46 of 46, x = 400 - 46 - 80 = 274, y = 80 - 183 = -103 and the width is 500,
  // beyond the right edge.
  watermarkLabel_ = std::make_shared<UILabel>(UIPoint{w - UIStyle::metric46() - h, h - WATERMARK_HEIGHT},
                                              UISize{WATERMARK_WIDTH_FACTOR * w, WATERMARK_HEIGHT},
                                              iconGlyph(iconForKind(kind_)));
  watermarkLabel_->setDebugName("dialog0-A#UILabel");
  watermarkLabel_->setFont(WATERMARK_FONT_CLASS, 0.0f);
  watermarkLabel_->setTextColor({1.0f, 1.0f, 1.0f, 30.0f / 255.0f});
  watermarkLabel_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  watermarkLabel_->setCacheMode(WATERMARK_CACHE_MODE);
  headerFrame_->addSubview(watermarkLabel_);
}

// May run while no view is loaded, so the labels are tested first. Leaving without a back button
// also protects iconLabel_, which loadView creates after it.
void UIDialog::updateNavigationBar(UIViewController* top) {
  UINavigationController::updateNavigationBar(top);
  if (top && titleLabel_) titleLabel_->setText(top->getTitle());
  if (!backButton_) return;
  // From two controllers on there is something to go back to, and the back button takes the icon's
  // place; with one the icon shows.
  const bool back = getPendingCount() >= 2;
  backButton_->setHidden(!back);
  iconLabel_->setHidden(back);
}

void UIDialog::titleChanged(const char16_t* title) {
  UINavigationController::titleChanged(title);
  // Before the view is loaded there is no label to update; loadView reads getTitle() when it makes
  // one.
  if (titleLabel_) titleLabel_->setText(title);
}

// Gives the focus to OK, or to Cancel if there is no OK, but only if nothing has it yet, so a
// field in the content that took it first keeps it. show clears the earlier focus, which would
// otherwise count as taken here.
void UIDialog::viewDidAppear() {
  UINavigationController::viewDidAppear();
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager || manager->getFirstResponder()) return;
  if (std::shared_ptr<UIButton> button = okButton_ ? okButton_ : cancelButton_) button->becomeFirstResponder();
}

// A new width can wrap the header's text into more or fewer lines, so its height is fitted again.
void UIDialog::viewDidResize(const UISize* size, const UISize*) { fitTextBoxHeight(size->width); }

// The buttons are not released here: the constructor made them, and a later loadView would not
// create them again. With popover_ empty, dismiss does nothing until the next show.
void UIDialog::viewDidUnload() {
  popover_.reset();
  backButton_.reset();
  titleLabel_.reset();
}

// DDB_Default is refused because it names no single button. The result is null for a button the
// mask left out and for any other number.
std::shared_ptr<UIButton> UIDialog::getButton(uint32_t button) {
  FATAL_ASSERT(button != DDB_Default);
  if (button == DDB_OK) return okButton_;
  if (button == DDB_Cancel) return cancelButton_;
  return nullptr;
}

// Returns true if the press was acted on. The mask decides which buttons count, while force lets a
// press through without its button, as Escape needs. OK with a confirm callback leaves the dialog
// open, so closing it is up to the callback; Cancel closes it in every case.
bool UIDialog::onButtonPressed(uint32_t button, AnyData* data, bool force) {
  if (!(buttonMask_ & button) && !force) return false;
  // A second Return or click while the dialog fades out would run the action again.
  if (dismissed_) return false;
  // A callback may let go of the dialog's last outside owner.
  std::shared_ptr<UIViewController> self = weak_from_this().lock();
  // The action runs from a copy: it may replace the dialog's callbacks, its own among them.
  if (button == DDB_OK) {
    if (confirmCallback_) {
      reportButtonToOption(DDB_OK);
      // The copy is taken after the option's report, because that callback may have replaced or
      // cleared confirmCallback_; hence the second test as well.
      const ButtonCallback confirm = confirmCallback_;
      if (confirm) confirm(this, data);
    } else {
      dismiss({});
    }
    return true;
  }
  if (button == DDB_Cancel) {
    if (cancelCallback_) {
      reportButtonToOption(DDB_Cancel);
      const ButtonCallback cancel = cancelCallback_;
      if (cancel) cancel(this, data);
    }
    // Runs after the callback, and also when there is none, so Cancel needs no callback to close
    // the dialog.
    dismiss({});
    return true;
  }
  return false;
}

// Tells the option callback which button was used, but only if the toggle is checked. hasOption_
// is tested first, since optionToggle_ is null without an option. The callback runs from a copy,
// so it may replace itself.
void UIDialog::reportButtonToOption(uint32_t button) {
  if (!hasOption_ || !optionToggle_->isChecked() || !optionCallback_) return;
  const OptionCallback report = optionCallback_;
  report(this, button);
}

void UIDialog::show(AnyData* data) {
  // Up already: a second popover would take the dialog's view and leave the first one empty on
  // the screen, a modal that nothing closes.
  if (std::shared_ptr<UIPopoverController> shown = popover_.lock()) {
    if (shown->isPresented()) return;
  }
  IUIViewManager* manager = UIViewManager::instance();
  if (manager) {
    std::shared_ptr<UIView> current;
    // Frees the focus from the view beneath, so that viewDidAppear can give it to one of the
    // buttons.
    manager->resignFirstResponder(current);
  }
  // A dialog shown a second time has to accept presses again.
  dismissed_ = false;
  updateButtonStates();
  // The dialog must already be owned by a shared_ptr here; shared_from_this fails on one that is
  // not.
  std::shared_ptr<UIViewController> self = shared_from_this();
  UIPopoverStyle style;
  // Both sizes are the same, so the popover is asked for no less than the dialog's full size_,
  // option included.
  style.preferredSize = size_;
  style.minimumSize = size_;
  style.backgroundColor = UIStyle::CLEAR;
  style.permittedArrowDirections = UIPopoverStyle::AD_NoArrow;
  style.shadowInset = POPOVER_SHADOW_INSET;
  style.shadowRadius = POPOVER_SHADOW_RADIUS;
  style.modal = 1;
  style.transition = static_cast<int32_t>(popoverEntrance_);
  style.layoutMode = static_cast<int32_t>(popoverLayout_);
  auto popover = std::make_shared<UIPopoverController>();
  popover->setContentViewController(self, &style);
  // Stored before present, so that code running during the call can already dismiss the dialog.
  // The link is weak, so the dialog does not keep its popover alive.
  popover_ = popover;
  popover->present(data);
}

// Without a live popover nothing happens, and the completion is not run either. An empty
// completion leaves one from an earlier call in place.
void UIDialog::dismiss(const Completion& completion) {
  std::shared_ptr<UIPopoverController> popover = popover_.lock();
  if (!popover) return;
  // The completion runs once the popover has closed, after its fade-out, and only once.
  if (completion) {
    // The completion sits behind a shared pointer, so all copies of the callback see it emptied.
    // It is emptied before it runs, so a nested call finds nothing left to do.
    auto held = std::make_shared<Completion>(completion);
    popover->didDisappearCallback_ = [held] {
      if (!*held) return;
      const Completion run = *held;
      *held = {};
      run();
    };
  }
  popover->dismiss(0);
  // A popover under another modal stays open, and so do its buttons.
  if (!popover->isPresented()) dismissed_ = true;
}

void UIDialog::setButtonTitle(uint32_t button, const char16_t* title) {
  if (button == DDB_Cancel && cancelButton_) {
    cancelButton_->setTitle(title);
  } else if (button == DDB_OK && okButton_) {
    // The right edge is kept and the button grows to the left, away from Cancel. At x = 200 and 80
    // wide the edge is 280; a new width of 120 moves x to 160.
    const float right = okButton_->getPosition()->x + okButton_->getSize()->width;
    okButton_->setTitle(title);
    const float width = buttonWidth(*okButton_);
    okButton_->setSize({width, okButton_->getSize()->height});
    okButton_->setPosition({right - width, okButton_->getPosition()->y});
  }
}

void UIDialog::setOKButtonEnabled(bool enabled) {
  if (okButton_) okButton_->setEnabled(enabled);
}

void UIDialog::setIcon(EIcon icon) {
  // The label exists only once the view is loaded, and loadView starts it with the icon of kind_.
  if (iconLabel_) iconLabel_->setText(iconGlyph(icon));
}

// Moves the border between header and content while their total height stays the same. Going from
// 50 to 80, delta is 30: content at y = 96 and 300 high becomes y = 126 and 270 high. The
// watermark grows by the same delta, so its bottom stays on the frame's bottom edge.
void UIDialog::setContentHeight(float height) {
  if (!headerFrame_) return;
  const float old = headerFrame_->getSize()->height;
  const float delta = height - old;
  headerFrame_->setSize({headerFrame_->getSize()->width, height});
  headerView_->setSize({headerView_->getSize()->width, height});
  if (watermarkLabel_) {
    const UISize mark = *watermarkLabel_->getSize();
    watermarkLabel_->setSize({mark.width, mark.height + delta});
  }
  std::shared_ptr<UIView> content = getContentView();
  const UIPoint at = *content->getPosition();
  const UISize size = *content->getSize();
  content->setPosition({at.x, at.y + delta});
  content->setSize({size.width, size.height - delta});
}

// Fits the header again at its present width, for a change of text that comes without a resize.
void UIDialog::relayoutContent() {
  if (headerView_) fitTextBoxHeight(headerView_->getSize()->width);
}

// Does nothing unless the header is a text box; the cast also yields null when there is no header.
// The new width is set before the content is measured, because line wrapping depends on it. The
// height is then held between 50 and 100: text 30 high gives 50, 70 stays 70, and 180 gives 100.
void UIDialog::fitTextBoxHeight(float width) {
  auto* box = dynamic_cast<UITextBox*>(headerView_.get());
  if (!box) return;
  box->setSize({width, TEXT_BOX_MIN_HEIGHT});
  const float height = std::clamp(box->getContentSize().height, TEXT_BOX_MIN_HEIGHT, TEXT_BOX_MAX_HEIGHT);
  setContentHeight(height);
}
