/*
 * Exercises the message dialog and the log-on dialog through a fake view manager, from
 * construction over showing to the answer. The tests look at texts and frames, then send key and
 * character events straight to the text fields or call the button handler, and count what the
 * confirm callback receives. The alert's part is mostly about its height, which follows the
 * wrapped message; the log-on part is about focus, confirming with the keyboard and confirming
 * just once. All dialogs of a test share the fixture's manager, so a loop answers one dialog
 * before it shows the next.
 */
#include "ui/commondialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "ui/button.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/text/i_ui_text_field_storage.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/popover_style.h"
#include "ui/popovercontroller.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"

namespace {

struct CommonDialogsTest : ::testing::Test {
  CommonDialogsTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    // The modal layer is a child of the content layer and equally large, so both belong to one
    // view tree of 1024 x 600.
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.contentLayer->addSubview(manager.modalLayer);
  }
  // Lets go of popups, the shared selection helper, modal requests and views while the manager,
  // graphics and text fakes are still alive, since members are destroyed after this body. The
  // selection helper is a shared instance and would otherwise carry over into the next test.
  ~CommonDialogsTest() override {
    manager.shownPopup.reset();
    manager.popupOwner.reset();
    UITextFieldSelectionHelper::releaseInstance();
    manager.modalRequests.clear();
    manager.modalLayer->removeAllSubviews(true);
    manager.contentLayer->removeAllSubviews(true);
  }
  // getView hands the view out through its argument. A test that keeps the returned pointer can
  // look at the view's size again after show() has changed it.
  static std::shared_ptr<UIView> load(UIViewController& controller) {
    std::shared_ptr<UIView> root;
    controller.getView(&root);
    return root;
  }
  // Calls the field directly, so the event does not pass through the manager's focus handling; a
  // test that depends on focus has to set it first. The result is the field's own answer on
  // whether it handled the key.
  static bool key(UITextField& field, uint32_t code) {
    UIInputEvent e;
    e.type = UET_KeyDown;
    e.key.keyCode = code;
    e.key.modifiers = 0;
    return field.onKeyDown(&e);
  }
  // Sends one event for each UTF-16 unit, so a character outside the basic plane would arrive as
  // two events.
  static void type(UITextField& field, const std::u16string& s) {
    for (char16_t c : s) {
      UIInputEvent e;
      e.type = UET_Character;
      e.character.unit = c;
      field.onCharacter(&e);
    }
  }

  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::ManualClock clock;
};

TEST_F(CommonDialogsTest, AlertTakesItsSizeSlidesInAndShowsTheMessageCentredInWhite) {
  // The two button arguments are the set of buttons and then the default one, which is why
  // getDefaultButton() is DDB_Cancel below.
  auto alert = std::make_shared<UIAlertDialog>(u"Title", u"Message", DDB_OK, DDB_Cancel, nullptr);
  EXPECT_EQ(alert->getSize(), (UISize{350, 200}));
  EXPECT_EQ(alert->getTitle(), u"Title");
  EXPECT_EQ(alert->getDefaultButton(), DDB_Cancel);
  load(*alert);
  EXPECT_EQ(alert->getHeaderView(), alert->getMessageBox());
  UILabel* label = alert->getMessageBox()->getLabel();
  EXPECT_EQ(label->getText(), u"Message");
  EXPECT_EQ(label->getTextAlignment(), 2u);
  EXPECT_EQ(*label->getTextColor(), UIStyle::WHITE);
  alert->show(nullptr);
  ASSERT_NE(alert->getPopover(), nullptr);
  EXPECT_EQ(alert->getPopover()->getStyle().transition, 1);

  // A null title is allowed and gives an empty string.
  auto untitled = std::make_shared<UIAlertDialog>(nullptr, u"Message", DDB_OK, DDB_OK, nullptr);
  EXPECT_TRUE(untitled->getTitle().empty());
}

TEST_F(CommonDialogsTest, AlertHeightFollowsTheMessageAndIsAlwaysOdd) {
  // The fake's class-0 font: the longer text wraps to several lines in the 350-wide box.
  const std::u16string longMessage(600, u'w');
  struct Case {
    const char* name;
    std::u16string message;
  } cases[] = {{"short", u"Short"}, {"empty", u""}, {"long", longMessage}};
  float shortHeight = 0.0f;
  for (const Case& c : cases) {
    auto alert = std::make_shared<UIAlertDialog>(u"Title", c.message.c_str(), DDB_OK, DDB_OK, nullptr);
    std::shared_ptr<UIView> root = load(*alert);
    alert->show(nullptr);
    const float h = alert->getShownHeight();
    // The fraction is cut off before the parity test, so it is the whole part of the height that
    // has to be odd.
    EXPECT_EQ(static_cast<int64_t>(h) % 2, 1) << c.name;
    UIRect bounds;
    alert->getMessageBox()->getContentBounds(&bounds);
    // The message counts for at least 40 units. A text that ends within them gives 40 + 40 + 68 +
    // 46 = 194, which is even and becomes 195 on the next line.
    float expected = std::max(40.0f, bounds.bottom) + 40.0f + 68.0f + 46.0f;
    if (static_cast<int64_t>(expected) % 2 == 0) expected += 1.0f;
    EXPECT_FLOAT_EQ(h, expected) << c.name;
    // The popover and the dialog's view take that height; the width stays.
    EXPECT_EQ(alert->getPopover()->getStyle().preferredSize, (UISize{350, h})) << c.name;
    EXPECT_EQ(*root->getSize(), (UISize{350, h})) << c.name;
    // The long case compares itself with this height, so the short case has to come before it in
    // the table.
    if (c.message == u"Short") shortHeight = h;
    if (c.message == longMessage) {
      EXPECT_GT(h, shortHeight + 40.0f) << c.name;
    }
    // Each round answers its alert before the next one is shown on the same manager.
    alert->onButtonPressed(DDB_OK, nullptr, false);
  }
}

TEST_F(CommonDialogsTest, ALongAlertShowsItsWholeMessageDownToTheButtons) {
  const std::u16string message(600, u'w');
  auto alert = std::make_shared<UIAlertDialog>(u"Title", message.c_str(), DDB_OK, DDB_OK, nullptr);
  std::shared_ptr<UIView> root = load(*alert);
  alert->show(nullptr);
  // The frames compared below come from layout, so it is brought up to date after show() has set
  // the final height.
  root->updateLayout(false);
  const std::shared_ptr<UITextBox>& box = alert->getMessageBox();
  const float width = box->getSize()->width;
  EXPECT_EQ(width, 350.0f);  // the dialog's width, not the box's first 400
  // The height comes from the text as wrapped at the box's own width.
  UIRect text;
  // The local rectangle hides the fixture's text context of the same name. The wrapping width is
  // the box's 350 less one inset on either side.
  box->getLabel()->measureTextBounds(text, true, width - 2.0f * UITextBox::kInset);
  float expected = std::max(40.0f, text.bottom) + 40.0f + UIStyle::metric68() + UIStyle::metric46();
  if (static_cast<int64_t>(expected) % 2 == 0) expected += 1.0f;
  EXPECT_FLOAT_EQ(alert->getShownHeight(), expected);
  // The box reaches the button row and holds the whole text with its margins.
  const UIView* row = alert->getButton(DDB_OK)->getParentView();
  const UIView& frame = *alert->getHeaderFrame();
  // Frame and row positions are compared as they are: where the frame ends, the row must begin,
  // with neither a gap nor an overlap.
  EXPECT_FLOAT_EQ(frame.getPosition()->y + frame.getSize()->height, row->getPosition()->y);
  EXPECT_GE(box->getSize()->height, text.height() + 2.0f * UITextBox::kInset);
  EXPECT_EQ(box->getContentSize().height, box->getSize()->height);  // nothing to scroll
  alert->onButtonPressed(DDB_OK, nullptr, false);
}

TEST_F(CommonDialogsTest, AccessDeniedAlertHasTheRightsTexts) {
  // This dialog is neither loaded nor shown: the title and the message label are there from
  // construction, and setMessage() works at that stage too.
  UIAlertDialog alert(UIAlertDialog::AK_AccessDenied, DDB_OK, DDB_OK, nullptr);
  EXPECT_EQ(alert.getTitle(), u"Access denied");
  EXPECT_EQ(alert.getMessageBox()->getLabel()->getText(),
            u"Your current user rights are not sufficient for this functionality. Log on as user with elevated "
            u"rights to gain access.");
  alert.setMessage(u"Other");
  EXPECT_EQ(alert.getMessageBox()->getLabel()->getText(), u"Other");
}

TEST_F(CommonDialogsTest, UnknownAlertKindIsFatal) {
  // 7 is not a known kind. The constructor runs in a child process, which must end with this text
  // in its error output, so the test program itself goes on.
  EXPECT_DEATH(UIAlertDialog(7, DDB_OK, DDB_OK, nullptr), "Invalid type");
}

TEST_F(CommonDialogsTest, LogOnLayout) {
  auto dialog = std::make_shared<UIAuthenticationDialog>();
  EXPECT_EQ(dialog->getSize(), (UISize{400, 300}));
  EXPECT_EQ(dialog->getButtonMask(), static_cast<uint32_t>(DDB_Default));
  EXPECT_EQ(dialog->getTitle(), u"Authentication");
  load(*dialog);
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Log on");
  auto prompt = std::dynamic_pointer_cast<UITextBox>(dialog->getHeaderView());
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->getLabel()->getText(), u"Provide user name and password to gain access.");
  UIColor promptColor;
  EXPECT_EQ(*prompt->getLabel()->getTextColor(), *UIStyle::color(&promptColor, 37));

  UITextField& user = *dialog->getUserNameField();
  UITextField& password = *dialog->getPasswordField();
  UIView* content = user.getParentView();
  ASSERT_NE(content, nullptr);
  const float W = content->getSize()->width;
  EXPECT_EQ(*user.getPosition(), (UIPoint{160, 20}));
  // The field starts at 160 and leaves 20 units on the right, hence the width less 180.
  EXPECT_EQ(*user.getSize(), (UISize{W - 180, 32}));
  // The second row starts one field height and one gap further down: 20 + 32 + 20 = 72.
  EXPECT_EQ(*password.getPosition(), (UIPoint{160, 72}));
  EXPECT_EQ(user.getAutoresizingMask(), 7u);
  EXPECT_FALSE(user.isPasswordField());
  EXPECT_TRUE(password.isPasswordField());
  EXPECT_NE(user.getClearButton(), nullptr);
  // The two row labels, left of their fields.
  std::u16string labels;
  // Subviews that are not labels, such as the fields, are passed over. The names are joined in
  // subview order, so the final comparison checks number, order and text of the labels at once.
  for (const auto& entry : content->getSubviews()) {
    auto label = std::dynamic_pointer_cast<UILabel>(entry.view);
    if (!label) continue;
    EXPECT_EQ(label->getPosition()->x, 20.0f);
    // A label covers 20 to 140, which leaves a gap of 20 before the field at 160.
    EXPECT_EQ(*label->getSize(), (UISize{120, 32}));
    EXPECT_EQ(label->getAutoresizingMask(), 5u);
    labels += label->getText() + u"|";
  }
  EXPECT_EQ(labels, u"User name|Password|");
  // Tab goes from the user name to the password.
  std::shared_ptr<UIView> next;
  user.getNextFirstResponder(&next);
  EXPECT_EQ(next.get(), &password);
}

TEST_F(CommonDialogsTest, LogOnStartsInTheRightField) {
  // The password is set in both rounds, so the user name alone decides which field gets the focus.
  for (const bool remembered : {false, true}) {
    auto dialog = std::make_shared<UIAuthenticationDialog>();
    if (remembered) dialog->setUserName(u"admin");
    dialog->setPassword(u"secret");
    dialog->show(nullptr);
    UITextField& user = *dialog->getUserNameField();
    UITextField& password = *dialog->getPasswordField();
    ASSERT_EQ(dialog->getCurrentState(), UIViewController::AS_DidAppear);
    if (remembered) {
      EXPECT_EQ(manager.getFirstResponder(), &password);
      uint32_t start = 99, end = 99;
      start = password.getStorage()->getSelectionStart();
      end = password.getStorage()->getSelectionEnd();
      EXPECT_EQ(start, 0u);
      // All six characters of "secret" are selected, so typing replaces the remembered password.
      // The starting values of 99 cannot pass for a real selection here.
      EXPECT_EQ(end, 6u);
    } else {
      EXPECT_EQ(manager.getFirstResponder(), &user);
    }
    dialog->onButtonPressed(DDB_Cancel, nullptr, false);
  }
}

TEST_F(CommonDialogsTest, EnterInEitherFieldConfirmsAndThePasswordIsKeptAsTyped) {
  for (const bool inPassword : {false, true}) {
    auto dialog = std::make_shared<UIAuthenticationDialog>();
    dialog->show(nullptr);
    std::u16string seenUser, seenPassword;
    int confirmed = 0;
    // This callback leaves the dialog open, unlike the one in the next test, so that the same
    // dialog can be used for the Escape check.
    dialog->setConfirmCallback([&](UIDialog* d, AnyData*) {
      auto* auth = static_cast<UIAuthenticationDialog*>(d);
      seenUser = auth->getUserName();
      seenPassword = auth->getPassword();
      ++confirmed;
    });
    UITextField& user = *dialog->getUserNameField();
    UITextField& password = *dialog->getPasswordField();
    // No focus call is needed here: without a user name the dialog opens with this field as first
    // responder.
    type(user, u"operator");
    password.becomeFirstResponder();
    // The blanks at the start, in the middle and at the end must all reach the callback; a trimmed
    // password would be a different one.
    type(password, u"  pass word ");
    UITextField& target = inPassword ? password : user;
    target.becomeFirstResponder();
    EXPECT_TRUE(key(target, UIK_Enter));
    EXPECT_EQ(confirmed, 1) << inPassword;
    EXPECT_EQ(seenUser, u"operator");
    EXPECT_EQ(seenPassword, u"  pass word ");
    // Escape only ends the editing there.
    target.becomeFirstResponder();
    EXPECT_TRUE(key(target, UIK_Escape));
    EXPECT_EQ(confirmed, 1);
    EXPECT_NE(manager.getFirstResponder(), &target);
    EXPECT_EQ(dialog->getCurrentState(), UIViewController::AS_DidAppear);
    dialog->onButtonPressed(DDB_Cancel, nullptr, false);
  }
}

// Every caller dismisses the dialog from its confirm action; a second Return during the popover's
// fade-out, in either field, must not log on again.
TEST_F(CommonDialogsTest, ReturnPressedTwiceConfirmsOnce) {
  for (const bool inPassword : {false, true}) {
    auto dialog = std::make_shared<UIAuthenticationDialog>();
    dialog->setUserName(u"operator");
    int confirmed = 0;
    dialog->setConfirmCallback([&](UIDialog* d, AnyData*) {
      ++confirmed;
      d->dismiss({});
    });
    dialog->show(nullptr);
    // With a user name set, the dialog opens in the password field, so the field under test is
    // given the focus explicitly.
    UITextField& target = inPassword ? *dialog->getPasswordField() : *dialog->getUserNameField();
    target.becomeFirstResponder();
    key(target, UIK_Enter);
    key(target, UIK_Enter);
    EXPECT_EQ(confirmed, 1) << inPassword;
    // The button handler is a second way to confirm besides the keyboard, and it must count as
    // already answered too.
    dialog->onButtonPressed(DDB_OK, nullptr, false);
    EXPECT_EQ(confirmed, 1) << "the OK button after the dismissal";
  }
}

}  // namespace
