/*
 * Builds two ready-made dialogs on top of UIDialog: an alert that grows to fit its message, and a
 * log-on form with a user name and a password field. The alert measures its text in
 * updateButtonStates, keeps the result in shownHeight_ and applies it to the root view and the
 * popover in viewWillAppear; viewDidResize then gives the message box the height that the insets
 * leave. The log-on form creates its fields in the constructor, so their text can be set and read
 * before buildContent places them. Fixed wording comes from the localized text table.
 */
#include "ui/commondialogs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/text_box.h"
#include "ui/text_field.h"

namespace {

constexpr UISize ALERT_SIZE{350.0f, 200.0f};
constexpr UISize MESSAGE_BOX_SIZE{400.0f, 300.0f};
constexpr UISize AUTHENTICATION_SIZE{400.0f, 300.0f};
// The look of the dialog frame; the alert's own kinds are something else.
constexpr uint32_t DIALOG_LOOK = 1;
// The popover comes in from above the window.
constexpr uint32_t SLIDE_FROM_ABOVE = 1;
// Floor for the measured text height, so a short or empty message still gets a box of reasonable
// size.
constexpr float MIN_MESSAGE_HEIGHT = 40.0f;
constexpr float MESSAGE_MARGIN = 40.0f;

constexpr uint32_t TEXT_RIGHTS_MESSAGE = 50;
constexpr uint32_t TEXT_ACCESS_DENIED = 51;
constexpr uint32_t TEXT_AUTHENTICATION = 287;
constexpr uint32_t TEXT_LOG_ON = 288;
constexpr uint32_t TEXT_USER_NAME = 74;
constexpr uint32_t TEXT_PASSWORD = 66;
constexpr uint32_t TEXT_PROVIDE_CREDENTIALS = 45;

constexpr float LABEL_X = 20.0f;
constexpr float LABEL_WIDTH = 120.0f;
constexpr float FIELD_X = 160.0f;
// Covers FIELD_X on the left plus 20 on the right: in a view 400 wide the field is 220 wide and
// ends at 380.
constexpr float FIELD_RIGHT_GAP = 180.0f;
constexpr float FIRST_ROW_Y = 20.0f;
// Added to one row height to place the second row: with rows of 30 it starts at 70, which is 20
// below the end of the first.
constexpr float SECOND_ROW_GAP = 40.0f;
constexpr float PROMPT_HEIGHT = 50.0f;
constexpr int32_t PROMPT_COLOR = 37;
constexpr uint32_t LABEL_MASK = UIView::AR_LeftFixed | UIView::AR_TopFixed;
// With both side margins fixed a field stretches with the dialog, while the labels keep their
// width.
constexpr uint32_t FIELD_MASK = UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// Runs while the arguments of the delegating constructor are evaluated, so an unsupported kind
// stops here, before the dialog is built.
const char16_t* predefinedTitle(uint32_t kind) {
  FATAL_ASSERT_MSG(kind == UIAlertDialog::AK_AccessDenied, "Invalid type");
  return text(TEXT_ACCESS_DENIED);
}

const char16_t* predefinedMessage(uint32_t kind) {
  FATAL_ASSERT_MSG(kind == UIAlertDialog::AK_AccessDenied, "Invalid type");
  return text(TEXT_RIGHTS_MESSAGE);
}

// The position and size are placeholders; buildContent sets the real ones once the content width
// is known.
std::shared_ptr<UITextField> makeField(uint32_t mode) {
  return std::make_shared<UITextField>(UIPoint{0.0f, 0.0f}, UISize{100.0f, 30.0f}, mode, UITextField::B_Clear,
                                       UIRect{0.0f, 0.0f, 0.0f, 0.0f});
}

std::shared_ptr<UILabel> makeRowLabel(const char16_t* title, float y, float height) {
  auto label = std::make_shared<UILabel>(UIPoint{LABEL_X, y}, UISize{LABEL_WIDTH, height}, title);
  label->setVerticalAlignment(2);
  label->setAutoresizingMask(LABEL_MASK);
  return label;
}

}  // namespace

UIAlertDialog::UIAlertDialog(const char16_t* title, const char16_t* message, uint32_t buttonMask,
                             uint32_t defaultButton, const UIDialogOptionKey* option)
    : UIDialog(ALERT_SIZE, buttonMask, DIALOG_LOOK, option, 0),
      defaultButton_(defaultButton),
      shownHeight_(ALERT_SIZE.height) {
  setPopoverEntrance(SLIDE_FROM_ABOVE);
  if (title) setTitle(title);
  // Made here and not in createContentView, so that setMessage works before the view is loaded.
  // The size is provisional as well: createContentView replaces it with the content size.
  messageBox_ = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f}, MESSAGE_BOX_SIZE, message);
  messageBox_->setDebugName("commondialogs0-1#UITextBox");
  messageBox_->setHorizontalScrollEnabled(false);
}

UIAlertDialog::UIAlertDialog(uint32_t kind, uint32_t buttonMask, uint32_t defaultButton,
                             const UIDialogOptionKey* option)
    : UIAlertDialog(predefinedTitle(kind), predefinedMessage(kind), buttonMask, defaultButton, option) {}

UIAlertDialog::~UIAlertDialog() = default;

void UIAlertDialog::createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) {
  UILabel* label = messageBox_->getLabel();
  label->setTextColor(UIStyle::WHITE);
  label->setTextAlignment(2);
  messageBox_->setSize(*contentSize);
  *out = messageBox_;
}

void UIAlertDialog::updateButtonStates() {
  // Measured as shown: the loaded view gives the box the content width, and the label wraps there.
  std::shared_ptr<UIView> root;
  // Called for its effect: it loads the view if that has not happened yet. The root itself is not
  // used.
  getView(&root);
  messageBox_->updateLayout();
  UIRect bounds;
  messageBox_->getContentBounds(&bounds);
  // A message 25 high counts as 40; with the margin of 40 and, say, 100 for the two style metrics
  // together, the height is 180.
  float height = std::max(MIN_MESSAGE_HEIGHT, bounds.bottom) + MESSAGE_MARGIN + UIStyle::metric68() +
                 UIStyle::metric46();
  // Keeps the whole part of the height odd: 180.5 becomes 181.5, while 181.5 stays as it is.
  if (static_cast<int64_t>(height) % 2 == 0) height += 1.0f;
  shownHeight_ = height;
}

void UIAlertDialog::viewWillAppear(UIViewController* other, AnyData* data) {
  UIDialog::viewWillAppear(other, data);
  // The base dialog is shown at its constructed size; the popover and the root view take the
  // height the message needs.
  const UISize size{getSize().width, shownHeight_};
  // getView would load a missing view, so it is called only when there is one to resize.
  if (isViewLoaded()) {
    std::shared_ptr<UIView> root;
    getView(&root);
    root->setSize(size);
  }
  if (std::shared_ptr<UIPopoverController> popover = getPopover()) popover->setContentSize(size);
}

void UIAlertDialog::viewDidResize(const UISize* size, const UISize*) {
  // The message box is the whole content, from the title bar to the button row, past the
  // header's limit of a text box; where the window is too small for the message, it scrolls.
  if (!getHeaderFrame()) return;
  const UIRect& insets = getContentInsets();
  // Insets larger than the dialog would give a negative height, hence the floor of 0.
  setContentHeight(std::max(size->height - insets.top - insets.bottom, 0.0f));
}

// Changes the text only; shownHeight_ follows when updateButtonStates measures again.
void UIAlertDialog::setMessage(const std::u16string& message) { messageBox_->setText(message); }

UIAuthenticationDialog::UIAuthenticationDialog() : UIDialog(AUTHENTICATION_SIZE, DDB_Default, DIALOG_LOOK, nullptr, 0) {
  setTitle(text(TEXT_AUTHENTICATION));
  userNameField_ = makeField(UITextField::M_Plain);
  userNameField_->setDebugName("commondialogs0-2#UITextField");
  passwordField_ = makeField(UITextField::M_Password);
  passwordField_->setDebugName("commondialogs0-3#UITextField");
}

UIAuthenticationDialog::~UIAuthenticationDialog() = default;

// Supplies just the prompt; buildContent adds the labels and fields as subviews.
void UIAuthenticationDialog::createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) {
  auto prompt = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f}, UISize{contentSize->width, PROMPT_HEIGHT},
                                            text(TEXT_PROVIDE_CREDENTIALS));
  prompt->setDebugName("commondialogs0-4#UITextBox");
  UILabel* label = prompt->getLabel();
  label->setVerticalAlignment(2);
  UIColor color;
  label->setTextColor(*UIStyle::color(&color, PROMPT_COLOR));
  *out = prompt;
}

void UIAuthenticationDialog::buildContent(std::shared_ptr<UIView>& contentView) {
  const float W = contentView->getSize()->width;
  const float R = UIStyle::metric32();
  setButtonTitle(DDB_OK, text(TEXT_LOG_ON));

  // Shared by both fields. It captures a plain this, because a shared pointer stored in a field
  // that the dialog holds would keep the dialog alive in a cycle. Keys other than Enter, and
  // events without a raw form, trigger nothing here but still return true.
  const auto confirmOnEnter = [this](UITextField*, const UIEvent& event) {
    const UIInputEvent* form = event.rawForm;
    if (form && form->type == UET_KeyDown && form->key.keyCode == UIK_Enter) {
      // The press may close the dialog and let go of it.
      std::shared_ptr<UIViewController> keep = weak_from_this().lock();
      onButtonPressed(DDB_OK, nullptr, false);
    }
    return true;
  };

  auto userLabel = makeRowLabel(text(TEXT_USER_NAME), FIRST_ROW_Y, R);
  userLabel->setDebugName("commondialogs0-5#UILabel");
  contentView->addSubview(userLabel);
  userNameField_->setPosition({FIELD_X, FIRST_ROW_Y});
  userNameField_->setSize({W - FIELD_RIGHT_GAP, R});
  userNameField_->setAutoresizingMask(FIELD_MASK);
  userNameField_->onReturn = confirmOnEnter;
  contentView->addSubview(userNameField_);

  auto passwordLabel = makeRowLabel(text(TEXT_PASSWORD), R + SECOND_ROW_GAP, R);
  passwordLabel->setDebugName("commondialogs0-6#UILabel");
  contentView->addSubview(passwordLabel);
  passwordField_->setPosition({FIELD_X, R + SECOND_ROW_GAP});
  passwordField_->setSize({W - FIELD_RIGHT_GAP, R});
  passwordField_->setAutoresizingMask(FIELD_MASK);
  passwordField_->onReturn = confirmOnEnter;
  contentView->addSubview(passwordField_);

  std::shared_ptr<UIView> next = passwordField_;
  userNameField_->setNextFirstResponder(next);
}

void UIAuthenticationDialog::viewDidAppear() {
  UIDialog::viewDidAppear();
  // With a name already filled in, only the password is left to type, so that field gets the focus
  // with its text selected, ready to be replaced.
  if (!userNameField_->isEmpty()) {
    passwordField_->becomeFirstResponder();
    passwordField_->setSelection(0, std::numeric_limits<uint32_t>::max());
  } else {
    userNameField_->becomeFirstResponder();
  }
}

// The getters pass on the field's pointer and make no copy of the text here.
const char16_t* UIAuthenticationDialog::getUserName() const { return userNameField_->getText(); }
const char16_t* UIAuthenticationDialog::getPassword() const { return passwordField_->getText(); }
void UIAuthenticationDialog::setUserName(const char16_t* name) { userNameField_->setText(name, false); }
void UIAuthenticationDialog::setPassword(const char16_t* password) { passwordField_->setText(password, false); }
