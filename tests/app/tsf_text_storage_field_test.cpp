/*
 * Runs the text storage inside real text fields, where an edit goes from the storage through the
 * field to its change callback, and the callback may edit the same text again. The cases set up
 * text, focus and caret first, install the callback, make one edit and then check the text.
 * Compositions arrive through the shared input manager, so the field must have the focus before
 * one is sent. The last test adds a search bar, whose delegate clears it while it is still
 * reporting a change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/text/tsf_manager.h"
#include "platform/linux/text/tsf_text_store_acp.h"
#include "text_field_fixture.h"
#include "ui/core/text/i_ui_text_field_storage.h"
#include "ui/core/text/tsf_text_storage.h"
#include "ui/search_bar.h"
#include "ui/text_field.h"

namespace {

// The storage as the text field makes it.
TEST(TextStorageOfAField, SlotsOnARealField) {
  auto field = std::make_shared<UITextField>(UIPoint{0, 0}, UISize{200, 30}, UITextField::M_Plain,
                                             0, UIRect{});
  IUITextFieldStorage* storage = field->getStorage();
  ASSERT_NE(storage, nullptr);
  EXPECT_TRUE(storage->setText(u"0123456789", true));
  EXPECT_EQ(std::u16string(field->getText()), u"0123456789");

  EXPECT_FALSE(storage->handleKey(TEC_InsertCharacter, 13, false));
  EXPECT_EQ(storage->getLength(), 10u);
  storage->setSelection(3, 3);
  // 42 is no known command, so the character that comes with it is inserted at the caret.
  EXPECT_TRUE(storage->handleKey(42, u'x', false));
  EXPECT_EQ(std::u16string(field->getText()), u"012x3456789");
  storage->handleKey(TEC_Backspace, 0, false);

  // An end before the start collapses the selection to that end, so 5 and 2 give a caret at 2; an
  // end past the text is cut to its length.
  storage->setSelection(5, 2);
  EXPECT_EQ(storage->getSelectionStart(), 2u);
  EXPECT_EQ(storage->getSelectionEnd(), 2u);
  storage->setSelection(3, 99);
  EXPECT_EQ(storage->getSelectionStart(), 3u);
  EXPECT_EQ(storage->getSelectionEnd(), 10u);

  // Units 1 to 6 hold "12345", but a buffer of 4 takes only three of them and the terminator.
  storage->setSelection(1, 6);
  char16_t buffer[4];
  uint32_t length = 0;
  EXPECT_TRUE(storage->getSelectedText(buffer, 4, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::u16string(buffer), u"123");

  storage->setSelection(5, 5);
  storage->handleKey(TEC_MoveLeft, 0, true);
  EXPECT_EQ(storage->getCaretPosition(), 4u);
  TSFTextStorage::destroy(nullptr);
}

// A field's change callback that edits the text again, as a form's does.
enum Refusal { R_ClearAll, R_DigitsOnly };

// R_ClearAll empties the text first, which leaves the digit filter nothing to do. The text is
// written back while the edit that called the callback has not yet returned to its caller.
void refuse(UITextField* field, Refusal refusal) {
  std::u16string text = field->getText();
  if (refusal == R_ClearAll) text.clear();
  std::erase_if(text, [](char16_t c) { return c < u'0' || c > u'9'; });
  field->setText(text.c_str(), true);
}

struct RealStorageField : uitest::TextFieldFixture {
  // The manager is shared between tests, so it is reset lest the next one start with this one's
  // state.
  ~RealStorageField() override { TSFManager::reset(); }
  void compose(const char* utf8) { TSFManager::instance().onTextEditing(utf8, 1, 0); }
};

// Every edit path of the real storage reaches the callback only once its edit is complete; each
// case starts from "12" with the caret between the digits.
TEST_F(RealStorageField, ChangeCallbacksEditTheTextAgain) {
  using Edit = std::function<void(RealStorageField&)>;
  struct Case {
    const char* name;
    Refusal refusal;
    Edit edit;
    std::u16string expected;
  };
  // From "12", typing a gives "1a2", which the digit filter turns back into "12"; pasting 4x5
  // gives "14x52" and then "1452".
  const Case cases[] = {
      {"typed, cleared", R_ClearAll, [](auto& f) { f.type(u"a"); }, u""},
      {"typed, refused", R_DigitsOnly, [](auto& f) { f.type(u"a"); }, u"12"},
      {"typed, kept", R_DigitsOnly, [](auto& f) { f.type(u"3"); }, u"132"},
      {"pasted, refused in part", R_DigitsOnly, [](auto& f) { f.field->getStorage()->insertText(u"4x5"); }, u"1452"},
      {"backspace, cleared", R_ClearAll, [](auto& f) { f.press(UIK_Backspace); }, u""},
      {"delete, cleared", R_ClearAll, [](auto& f) { f.press(UIK_Delete); }, u""},
      {"composition, refused", R_DigitsOnly, [](auto& f) { f.compose("x"); }, u"12"},
      {"composition, cleared", R_ClearAll, [](auto& f) { f.compose("xy"); }, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    field->setText(u"12", false);
    focus();  // selects all
    // Undoes the selection made by focusing; otherwise the edit would replace both digits.
    field->setSelection(1, 1);
    const Refusal refusal = c.refusal;
    field->onChange = [refusal](UITextField* f) { refuse(f, refusal); };
    c.edit(*this);
    EXPECT_EQ(value(), c.expected);
    IUITextFieldStorage* storage = field->getStorage();
    // The callback may have shortened the text after the edit placed the caret, so the selection
    // must have been pulled in with it.
    EXPECT_LE(storage->getSelectionEnd(), storage->getLength());
    field->onChange = {};
    blur();
  }
}

// Losing the focus takes the uncommitted composition away, and with it the callback may clear
// the field; trimming does not commit the composition first.
TEST_F(RealStorageField, LosingTheFocusDropsTheComposition) {
  for (const bool trimmed : {false, true}) {
    SCOPED_TRACE(trimmed ? "trimming changes the text" : "nothing to trim");
    make();
    field->setText(trimmed ? u" ab " : u"ab", false);
    focus();
    field->setSelection(trimmed ? 2 : 1, trimmed ? 2 : 1);
    compose("xy");
    EXPECT_EQ(value(), trimmed ? u" axyb " : u"axyb");
    int changes = 0;
    field->onChange = [&changes](UITextField* f) {
      ++changes;
      f->setText(u"", true);
    };
    blur();
    EXPECT_EQ(value(), u"");
    EXPECT_GE(changes, 1);
    // The callback holds a reference to a counter that ends with this round.
    field->onChange = {};
  }
  // Without a callback the order shows in the result: "xy" goes first, then " ab " is trimmed to
  // "ab". A commit before trimming would have left "axyb".
  make();
  field->setText(u" ab ", false);
  focus();
  field->setSelection(2, 2);
  compose("xy");
  blur();
  EXPECT_EQ(value(), u"ab");
}

// A search bar whose delegate starts over, clearing the bar, on every text it is told of.
TEST_F(RealStorageField, ASearchBarClearedByItsDelegate) {
  struct StartOver : IUISearchBarDelegate {
    UISearchBar* bar = nullptr;
    std::vector<std::u16string> seen;
    void textChanged(const std::u16string& text, bool) override {
      seen.push_back(text);
      // Clearing is itself reported, with an empty text, and this condition ends the recursion
      // there.
      if (!text.empty()) bar->clear();
    }
  } delegate;
  auto bar = std::make_shared<UISearchBar>(UIPoint{0, 0}, UISize{300, 30});
  delegate.bar = bar.get();
  bar->setDelegate(&delegate);
  UITextField::forgetPasswordFocusLoss();
  bar->getTextField()->setText(u"ab", false);
  // The character is given to the bar and not to its field; the bar has to pass it on, where it
  // lands after "ab".
  UIInputEvent stray;
  stray.type = UET_UnhandledCharacter;
  stray.character.unit = u'c';
  EXPECT_TRUE(bar->onEvent(&stray));
  EXPECT_EQ(std::u16string(bar->getTextField()->getText()), u"");
  ASSERT_FALSE(delegate.seen.empty());
  EXPECT_EQ(delegate.seen.front(), u"abc");
  EXPECT_EQ(delegate.seen.back(), u"");
  bar->setDelegate(nullptr);
}

}  // namespace
