/*
 * Checks a search bar that wraps a text field and reports its text to a delegate, with a flag
 * telling committed text from text still being edited. Events reach it by two paths: stray ones,
 * which no view handled, go to the bar's onEvent, and ordinary keys go straight to the field's
 * onKeyDown. The tests compare the whole ordered list of reports, so an extra or repeated report
 * fails as well as a missing one.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/label.h"
#include "ui/search_bar.h"
#include "ui/text_field.h"

namespace {

struct Reports : IUISearchBarDelegate {
  std::vector<std::pair<std::u16string, bool>> seen;
  void textChanged(const std::u16string& text, bool committed) override { seen.emplace_back(text, committed); }
};

struct SearchBarTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<UISearchBar> bar = std::make_shared<UISearchBar>(UIPoint{0, 0}, UISize{300, 30});
  Reports reports;

  SearchBarTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    bar->setDelegate(&reports);
    // The password focus loss is static state shared by all text fields. Left over from another
    // test, it would make the bar refuse stray keys here.
    UITextField::forgetPasswordFocusLoss();
  }
  bool stray(uint32_t type, uint32_t value) {
    UIInputEvent e;
    e.type = type;
    // Characters and key codes travel in different parts of the event, so the type decides which
    // one is filled.
    if (type == UET_UnhandledCharacter) {
      e.character.unit = static_cast<uint16_t>(value);
    } else {
      e.key.keyCode = value;
    }
    return bar->onEvent(&e);
  }
  bool key(uint32_t code) {
    UIInputEvent e;
    e.type = UET_KeyDown;
    e.key.keyCode = code;
    return bar->getTextField()->onKeyDown(&e);
  }
};

TEST_F(SearchBarTest, LayoutAndPlaceholder) {
  const auto& field = bar->getTextField();
  // The field starts 30 from the left and takes the remaining 270 of the 300.
  EXPECT_EQ(field->getPosition()->x, 30);
  EXPECT_EQ(field->getSize()->width, 270);
  EXPECT_EQ(field->getPlaceholder(), u"Search...");
  // A private use code unit with no standard character, so it is compared as a number.
  EXPECT_EQ(bar->getGlyph()->getText()[0], 0xE424);
}

TEST_F(SearchBarTest, StrayKeysAreTypedAtTheEnd) {
  // Passing false sets the text without a report, which is why the expected list starts with
  // "abc".
  bar->getTextField()->setText(u"ab", false);
  // The caret is put at the start to show that a stray character still goes to the end: "abc", not
  // "cab".
  bar->getTextField()->setSelection(0, 0);
  EXPECT_TRUE(stray(UET_UnhandledCharacter, 'c'));
  EXPECT_TRUE(manager.isFirstResponder(bar->getTextField().get()));
  EXPECT_EQ(std::u16string(bar->getTextField()->getText()), u"abc");
  EXPECT_TRUE(stray(UET_UnhandledKeyDown, UIK_Backspace));
  EXPECT_FALSE(stray(UET_UnhandledKeyDown, UIK_Left));
  const std::vector<std::pair<std::u16string, bool>> expected = {{u"abc", false}, {u"ab", false}};
  EXPECT_EQ(reports.seen, expected);
}

TEST_F(SearchBarTest, EnterCommitsEscapeReportsTwiceSameTextIsSilent) {
  bar->getTextField()->setText(u"cam", true);
  // The same text again adds no report, so "cam" is listed once as uncommitted before Enter
  // commits it.
  bar->getTextField()->setText(u"cam", true);
  std::shared_ptr<UIView> field = bar->getTextField();
  manager.becomeFirstResponder(field);
  EXPECT_TRUE(key(UIK_Enter));
  // The field takes the focus again so that the last check shows Escape itself giving it up.
  manager.becomeFirstResponder(field);
  EXPECT_TRUE(key(UIK_Escape));
  const std::vector<std::pair<std::u16string, bool>> expected = {
      {u"cam", false}, {u"cam", true}, {u"", false}, {u"", true}};
  EXPECT_EQ(reports.seen, expected);
  EXPECT_FALSE(manager.isFirstResponder(field.get()));
}

TEST_F(SearchBarTest, NoStrayKeysRightAfterAPasswordFieldLostTheFocus) {
  auto password = std::make_shared<UITextField>(UIPoint{}, UISize{100, 30}, UITextField::M_Password, 0, UIRect{});
  std::shared_ptr<UIView> view = password;
  std::shared_ptr<UIView> none;
  manager.becomeFirstResponder(view);
  manager.resignFirstResponder(view);
  // The field is told of the loss directly, with no successor. The next stray character is then
  // refused, so the tail of a password cannot land in the search text.
  password->didResignFirstResponder(none);
  EXPECT_FALSE(stray(UET_UnhandledCharacter, 'x'));
  EXPECT_TRUE(bar->getTextField()->isEmpty());
  EXPECT_TRUE(reports.seen.empty());
}

}  // namespace
