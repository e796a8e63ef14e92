/*
 * Tests the popup that goes with a text field's selection: a row of command buttons after
 * update(false), a magnified view of the text around the caret after update(true). A test binds
 * the shared helper to a focused field, calls update, then reads button states, the popup anchor
 * or the recorded drawing. The last tests cover lifetime: the helper does not keep its field
 * alive, and it must give its layouts back while the text context still exists.
 */
#include <gtest/gtest.h>

#include <string>

#include "text_field_fixture.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/text/i_ui_text_field_storage.h"
#include "ui/toolkit_shutdown.h"
#include "ui/utils/onscreenkeyboard.h"

namespace {

using uitest::RecordingDrawContext;

// The helper is a shared instance. This member's reference goes before the base destructor runs,
// which then releases the instance itself.
struct SelectionHelper : uitest::TextFieldFixture {
  std::shared_ptr<UITextFieldSelectionHelper> helper = UITextFieldSelectionHelper::instance();
  // The selection is set after focus(), which would otherwise replace it with the whole text. Each
  // call makes a new field, so one test can bind several times.
  void bindTo(const char16_t* text, uint32_t mode, uint32_t start, uint32_t end) {
    make(mode);
    field->setText(text, false);
    focus();
    field->setSelection(start, end);
    helper->bind(field);
  }
  // Gives one character per button, in the order Select all, Paste, Copy, Cut, with '-' for a
  // hidden one. "S-CX" means that only Paste is hidden.
  std::string visible() const {
    std::string out;
    for (UIButton* b : {helper->getSelectAllButton(), helper->getPasteButton(), helper->getCopyButton(),
                        helper->getCutButton()}) {
      // The first letter tells Select all; the second tells Paste ('a') from Copy ('o'), and what
      // remains is Cut.
      out += b->isHidden() ? '-' : b->getTitle()[0] == u'S' ? 'S' : b->getTitle()[1] == u'a' ? 'P' : b->getTitle()[1] == u'o' ? 'C' : 'X';
    }
    return out;
  }
};

// Without a display the clipboard holds nothing, so Paste stays hidden here.
TEST_F(SelectionHelper, ButtonVisibility) {
  struct Case {
    const char16_t* text;
    uint32_t mode;
    uint32_t start;
    uint32_t end;
    bool shows;
    const char* buttons;
  } cases[] = {
      {u"", 0, 0, 0, false, "----"},
      {u"hello", 0, 2, 2, true, "S---"},
      {u"hello", 0, 1, 3, true, "S-CX"},
      {u"hello", 0, 0, 5, true, "--CX"},
      {u"hello", UITextField::M_Password, 1, 3, true, "S---"},
  };
  for (const Case& c : cases) {
    bindTo(c.text, c.mode, c.start, c.end);
    EXPECT_EQ(helper->update(false), c.shows) << c.buttons;
    EXPECT_EQ(visible(), c.buttons);
  }
  EXPECT_EQ(helper->getSelectAllButton()->getTitle(), u"Select all");
  EXPECT_EQ(helper->getCutButton()->getTitle(), u"Cut");
  EXPECT_GE(helper->getCopyButton()->getSize()->width, 40.0f);
  EXPECT_EQ(helper->getCopyButton()->getSize()->height, 40.0f);
}

TEST_F(SelectionHelper, AnchorIsClampedToTheTextAreaAndTenAboveTheCaret) {
  bindTo(u"hello", 0, 5, 5);
  helper->update(true);  // the loupe: 140 x 40
  // Caret x 40 + inset 4 = 44, minus half the width; y = caret y + 4 - 50.
  float x, y, h;
  field->getCaretCache(&x, &y, &h);
  // That is -26: the popup may start left of the field, since the clamp applies to the caret and
  // not to the popup's edge.
  EXPECT_EQ(helper->getPopupAnchor().x, 44 - 70);
  EXPECT_EQ(helper->getPopupAnchor().y, y + 4 - 50);
  bindTo(std::u16string(40, u'm').c_str(), 0, 40, 40);
  field->setSelection(0, 0);
  helper->update(true);
  EXPECT_EQ(helper->getPopupAnchor().x, 4 - 70);  // clamped to the left inset
}

TEST_F(SelectionHelper, LoupeSplitsAtTheCaret) {
  bindTo(u"abcdef", 0, 1, 4);  // caret at 4, the other end 1
  helper->update(true);
  ctx.clear();
  text.drawn();
  // The list keeps growing, so the count taken here marks where the loupe's own entries begin.
  const size_t before = text.drawn().size();
  ctx.beginFrame(200, 100, 1.0f);
  ctx.setSize({140, 40});
  helper->onDraw(&ctx);
  ASSERT_EQ(text.drawn().size(), before + 2);
  // Class 0 is 12 a character: "abcd" is 48 wide and ends 2 left of the caret bar.
  EXPECT_EQ(text.drawn()[before].text, u"abcd");
  EXPECT_EQ(text.drawn()[before].origin.x, 68 - 48);
  EXPECT_EQ(text.drawn()[before + 1].text, u"ef");
  EXPECT_EQ(text.drawn()[before + 1].origin.x, 72);
  // The selection starts at character 1, so its left edge is one character of 12 into "abcd": 20 +
  // 12 = 32. It ends at the caret side, 68.
  EXPECT_EQ(helper->getHighlight().left, 70 - 2 - 48 + 12);
  EXPECT_EQ(helper->getHighlight().right, 70 - 2);
  const auto fills = ctx.callsOf(RecordingDrawContext::Op_FillRect);
  bool caretBar = false;
  for (const auto& f : fills) caretBar = caretBar || f.rect == UITextFieldSelectionHelper::kCaretBar;
  EXPECT_TRUE(caretBar);
}

TEST_F(SelectionHelper, PasswordLoupeShowsMasks) {
  bindTo(u"pw", UITextField::M_Password, 2, 2);
  helper->update(true);
  const size_t before = text.drawn().size();
  ctx.beginFrame(200, 100, 1.0f);
  ctx.setSize({140, 40});
  helper->onDraw(&ctx);
  ASSERT_GT(text.drawn().size(), before);
  // The caret is at the end, so both characters lie before it and appear in the first piece, one
  // mask each.
  EXPECT_EQ(text.drawn()[before].text, u"\xE411\xE411");
}

TEST_F(SelectionHelper, CommandsNeedTheField) {
  bindTo(u"hello", 0, 1, 3);
  helper->update(false);
  // Drops the fixture's reference while the helper is still bound; update has to notice and return
  // false.
  field.reset();
  EXPECT_FALSE(helper->update(false));
  auto cut = helper->getCutButton();
  UIInputEvent up;
  cut->onClick(cut, UIEvent(up));  // the field is gone: nothing happens
}

// The helper's layouts belong to the text context: shut-down gives them back while it lives.
TEST_F(SelectionHelper, ShutdownReleasesTheHelperBeforeTheTextContext) {
  bindTo(u"abcdef", 0, 1, 4);
  helper->update(true);
  ctx.beginFrame(200, 100, 1.0f);
  ctx.setSize({140, 40});
  helper->onDraw(&ctx);
  // The field gives its layouts back first, so those counted next are not its own.
  field->releaseResources();
  ASSERT_GT(text.liveCount(), 0u);  // the loupe's and the buttons' layouts
  // The address serves only as a non-null value, so that its clearing can be seen below.
  OnScreenKeyboard::instance()->attachWindow(this);
  std::weak_ptr<UITextFieldSelectionHelper> held = helper;
  // The test's own reference has to go before shut-down, or the weak pointer could not expire.
  helper.reset();
  ui::shutdownToolkit();
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(text.liveCount(), 0u);
  EXPECT_EQ(OnScreenKeyboard::instance()->getWindow(), nullptr);
  OnScreenKeyboard::releaseInstance();
}

}  // namespace
