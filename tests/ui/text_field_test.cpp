#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kit/kit_text_storage.h"
#include "text_field_fixture.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/core/text/i_ui_text_field_storage.h"

namespace {

using uitest::RecordingDrawContext;
using Op = RecordingDrawContext::Op;
constexpr uint32_t kMouse = UIInputEvent::DK_Mouse;
constexpr uint32_t kTouch = 2;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

struct TextField : uitest::TextFieldFixture {};

TEST_F(TextField, AFullFieldRefusesThe257thCharacterAndFlashesForEightTenthsOfASecond) {
  make();
  focus();
  type(std::u16string(256, u'x'));
  EXPECT_EQ(field->getTextLength(), 256u);
  EXPECT_EQ(field->getFlash(), 0.0f);
  type(u"y");
  EXPECT_EQ(value(), std::u16string(256, u'x'));
  EXPECT_EQ(field->getFlash(), 1.0f);
  // Frames of 0.1 s: the frame is stroked just outside the field in palette 23 while it lasts.
  int flashed = 0;
  for (int i = 0; i < 10; ++i) {
    ctx.clear();
    draw(0.1f);
    for (const auto& call : ctx.callsOf(Op::Op_StrokeRect)) {
      EXPECT_EQ(call.paint.color, palette(23));
      EXPECT_LE(call.paint.width, 0.0f);
      ++flashed;
    }
  }
  EXPECT_EQ(flashed, 8);
  EXPECT_LE(field->getFlash(), 0.0f);
}

TEST_F(TextField, LineBreaksAreRefusedAndNotHandled) {
  make();
  focus();
  for (char16_t c : {u'\n', u'\r'}) {
    const UIInputEvent e = character(c);
    EXPECT_FALSE(field->onCharacter(&e));
  }
  EXPECT_TRUE(field->isEmpty());
}

TEST_F(TextField, TrimOnEndEditing) {
  struct Case {
    uint32_t mode;
    bool trim;
    std::u16string expected;
  } cases[] = {
      {UITextField::M_Plain, true, u"ab  c"},
      {UITextField::M_Plain, false, u"  a\tb  c  "},
      // A password is kept as typed.
      {UITextField::M_Password, true, u"  a\tb  c  "},
  };
  for (const Case& c : cases) {
    make(c.mode);
    int changes = 0;
    field->onChange = [&changes](UITextField*) { ++changes; };
    field->setTrimOnEndEditing(c.trim);
    field->setText(u"  a\tb  c  ", false);
    focus();
    blur();
    EXPECT_EQ(value(), c.expected) << c.mode << c.trim;
    EXPECT_EQ(changes, 0);
  }
}

// Without a callback Return is left to the dialog around the field (its default button).
TEST_F(TextField, EnterAndEscapeAskOnReturnWhetherToResign) {
  struct Case {
    uint32_t key;
    int callback;  // -1 none, 0 returns false, 1 returns true
    bool resigns;
    bool taken;
  } cases[] = {
      {UIK_Enter, -1, true, false}, {UIK_Enter, 0, false, true}, {UIK_Enter, 1, true, true},
      {UIK_Escape, -1, true, true}, {UIK_Escape, 0, false, true},
  };
  for (const Case& c : cases) {
    make();
    int calls = 0;
    if (c.callback >= 0) {
      const bool answer = c.callback == 1;
      field->onReturn = [&calls, answer](UITextField*, const UIEvent&) {
        ++calls;
        return answer;
      };
    }
    focus();
    manager.resigned.clear();
    EXPECT_EQ(press(c.key), c.taken) << c.key << " " << c.callback;
    EXPECT_EQ(calls, c.callback >= 0 ? 1 : 0);
    EXPECT_EQ(manager.isFirstResponder(field.get()), !c.resigns) << c.key << " " << c.callback;
  }
}

TEST_F(TextField, KeysMoveAndEditThroughTheStorage) {
  make();
  focus();
  type(u"abcd");
  press(UIK_Left);
  press(UIK_Left, UIInputEvent::M_Shift);
  EXPECT_EQ(field->getStorage()->getSelectionStart(), 2u);
  EXPECT_EQ(field->getStorage()->getSelectionEnd(), 3u);
  press(UIK_Backspace);
  EXPECT_EQ(value(), u"abd");
  press(UIK_Home);
  press(UIK_Delete);
  EXPECT_EQ(value(), u"bd");
  // Ctrl+A only with Ctrl alone; Alt+Ctrl+A is not ours.
  EXPECT_FALSE(press(UIK_A, UIInputEvent::M_Ctrl | UIInputEvent::M_Alt));
  EXPECT_TRUE(press(UIK_A, UIInputEvent::M_Ctrl));
  EXPECT_EQ(field->getStorage()->getSelectionEnd(), 2u);
  EXPECT_FALSE(press(UIK_Up));
  EXPECT_FALSE(press(UIK_Tab));
}

// Text area 192 wide, so a = 187; 8 units per character.
TEST_F(TextField, ScrollToCaret) {
  struct Case {
    uint32_t length;
    uint32_t caret;
    float before;
    float expected;
  } cases[] = {
      {10, 10, 0, 0},       // fits: never scrolls
      {10, 5, 0, 0},
      {40, 40, 0, 133},     // caret 320 past the right edge: 320 - 187
      {40, 5, 133, 40},     // caret left of the offset
      {40, 30, 133, 133},   // inside the visible part
  };
  for (const Case& c : cases) {
    make();
    focus();
    field->setText(std::u16string(c.length, u'm').c_str(), false);
    field->updateTextLayout(false);
    // Reach the starting offset through the caret at the far end, then move.
    if (c.before > 0) {
      field->getStorage()->setSelection(c.length, c.length);
      field->scrollToCaret(false);
      ASSERT_EQ(field->getScrollOffset(), 133.0f);
      if (c.before != 133) {
        field->getStorage()->setSelection(c.before / 8, c.before / 8);
        field->scrollToCaret(false);
      }
      ASSERT_EQ(field->getScrollOffset(), c.before);
    }
    field->getStorage()->setSelection(c.caret, c.caret);
    field->scrollToCaret(false);
    EXPECT_EQ(field->getScrollOffset(), c.expected) << c.length << " " << c.caret;
  }
}

TEST_F(TextField, PlaceholderColourFollowsFocus) {
  make();
  field->setPlaceholder(u"Name");
  draw();
  ASSERT_EQ(text.drawn().size(), 1u);
  EXPECT_EQ(text.drawn().back().text, u"Name");
  // The secondary grey, and the focused text's accent blue while focused: both read on white (the
  // light grey and the focus ring's light blue stood 3.3:1 and 2.2:1).
  EXPECT_EQ(text.drawn().back().color, palette(28));
  EXPECT_GE(UIContrast::ratio(text.drawn().back().color, UIStyle::WHITE), 4.5f);
  focus();
  draw();
  EXPECT_EQ(text.drawn().back().color, palette(22));
  EXPECT_GE(UIContrast::ratio(text.drawn().back().color, UIStyle::WHITE), 4.5f);
  type(u"x");
  draw();
  EXPECT_EQ(text.drawn().back().text, u"x");
}

TEST_F(TextField, PasswordFieldShowsMaskGlyphsAndSelectsByTaps) {
  make(UITextField::M_Password, UITextField::B_ShowPassword);
  auto* storage = static_cast<uitest::KitTextStorage*>(field->getStorage());
  EXPECT_EQ(storage->getInputMode(), 3);
  field->setText(u"pw\xD83D\xDE00", false);  // a surrogate pair is two masks
  draw();
  const std::u16string mask(1, iconGlyph(static_cast<EIcon>(76))[0]);
  ASSERT_FALSE(text.drawn().empty());
  EXPECT_EQ(text.drawn().back().text, mask + mask + mask + mask);
  EXPECT_EQ(text.drawn().back().fontClass, 8u);
  EXPECT_EQ(mask[0], 0xE411);

  // Focusing selects everything; a tap puts the caret at the end, a second tap selects all.
  focus();
  EXPECT_EQ(storage->getSelectionEnd() - storage->getSelectionStart(), 4u);
  const float x = field->getInsets().left + 12;
  down(x, kTouch);
  up(x, kTouch);
  EXPECT_EQ(storage->getSelectionStart(), 4u);
  EXPECT_EQ(storage->getCaretPosition(), 4u);
  down(x, kTouch);
  up(x, kTouch);
  EXPECT_EQ(storage->getSelectionStart(), 0u);
  EXPECT_EQ(storage->getSelectionEnd(), 4u);

  // Revealing lasts until the focus goes.
  auto reveal = field->getShowPasswordButton();
  ASSERT_TRUE(reveal);
  reveal->onClick(reveal.get(), UIEvent(pointer(UET_PointerUp, 5, 5, kMouse)));
  EXPECT_EQ(field->getMode(), UITextField::M_Plain);
  EXPECT_EQ(reveal->getTitle(), u"\xE457");
  EXPECT_EQ(field->copySelectionToClipboard(nullptr, 512, false), 0u);
  blur();
  EXPECT_EQ(field->getMode(), UITextField::M_Password);
  EXPECT_EQ(reveal->getTitle(), u"\xE459");
  EXPECT_EQ(value(), u"pw\xD83D\xDE00");
}

TEST_F(TextField, MaskedRangeDrawsBulletsWhileTheTextKeepsIt) {
  make();
  // The part between the first ':' and a later '@', as an address with credentials has it.
  field->maskedRange = [](const char16_t* text, uint32_t length, uint32_t* start, uint32_t* end) {
    const std::u16string_view view(text, length);
    const size_t colon = view.find(u':');
    const size_t at = view.rfind(u'@');
    if (colon == std::u16string_view::npos || at == std::u16string_view::npos || at < colon) return false;
    *start = static_cast<uint32_t>(colon + 1);
    *end = static_cast<uint32_t>(at);
    return true;
  };
  struct Case {
    const char16_t* text;
    const char16_t* drawn;
  } cases[] = {
      {u"admin:secret@10.0.0.5", u"admin:\u2022\u2022\u2022\u2022\u2022\u2022@10.0.0.5"},
      {u"admin:@10.0.0.5", u"admin:@10.0.0.5"},
      {u"10.0.0.5:8443", u"10.0.0.5:8443"},
  };
  for (const Case& c : cases) {
    field->setText(c.text, false);
    draw();
    ASSERT_FALSE(text.drawn().empty());
    EXPECT_EQ(text.drawn().back().text, c.drawn);
    EXPECT_EQ(value(), c.text);
  }
  // Typing inside the masked part keeps it masked and the typed character in the text.
  field->setText(u"a:b@h", false);
  focus();
  press(UIK_Home);
  for (int i = 0; i < 3; ++i) press(UIK_Right);
  type(u"c");
  EXPECT_EQ(value(), u"a:bc@h");
  draw();
  EXPECT_EQ(text.drawn().back().text, u"a:\u2022\u2022@h");
}

TEST_F(TextField, CopyAndCutAreRefusedInPasswordModeAndTextStays) {
  make(UITextField::M_Password);
  field->setText(u"secret", false);
  focus();
  EXPECT_FALSE(press(UIK_C, UIInputEvent::M_Ctrl));
  EXPECT_FALSE(press(UIK_X, UIInputEvent::M_Ctrl));
  EXPECT_EQ(value(), u"secret");
}

// Without a display the clipboard takes nothing: the selection must stay in the field.
TEST_F(TextField, CutKeepsTheTextWhenTheClipboardRefusesIt) {
  make();
  field->setText(u"keep me", false);
  focus();
  field->setSelection(0, 4);
  EXPECT_EQ(field->copySelectionToClipboard(nullptr, 512, true), 0u);
  EXPECT_FALSE(press(UIK_X, UIInputEvent::M_Ctrl));
  EXPECT_EQ(value(), u"keep me");
}

TEST_F(TextField, MouseDoubleClickSelectsTheWholeText) {
  make();
  field->setText(u"two words ", false);
  down(30, kMouse, 2);
  up(30, kMouse);
  EXPECT_EQ(field->getStorage()->getSelectionStart(), 0u);
  EXPECT_EQ(field->getStorage()->getSelectionEnd(), 10u);
}

TEST_F(TextField, MousePressPlacesTheCaretAndDragSelects) {
  make();
  field->setText(u"abcdefgh", false);
  down(4 + 16, kMouse);  // between b and c
  EXPECT_EQ(field->getGestureState(), UITextField::GS_Select);
  EXPECT_EQ(field->getStorage()->getCaretPosition(), 2u);
  drag(4 + 48, kMouse);
  up(4 + 48, kMouse);
  EXPECT_EQ(field->getStorage()->getSelectionStart(), 2u);
  EXPECT_EQ(field->getStorage()->getSelectionEnd(), 6u);
  EXPECT_EQ(field->getGestureState(), UITextField::GS_None);
}

TEST_F(TextField, AutoscrollLeftOfTheTextRunsAtAQuarterPixelPerMillisecond) {
  make();
  focus();
  field->setText(std::u16string(40, u'm').c_str(), false);
  field->moveCaretToEnd();
  ASSERT_EQ(field->getScrollOffset(), 133.0f);
  down(100, kMouse);
  drag(1, kMouse);  // left of the text area
  ASSERT_EQ(manager.runLoop.size(), 1u);
  manager.runLoop.tick(100, 100);
  EXPECT_FLOAT_EQ(field->getScrollOffset(), 108.0f);
  manager.runLoop.tick(400, 500);
  EXPECT_FLOAT_EQ(field->getScrollOffset(), 8.0f);
  manager.runLoop.tick(100, 600);
  EXPECT_EQ(field->getScrollOffset(), 0.0f);
  EXPECT_EQ(manager.runLoop.size(), 1u);
  manager.runLoop.tick(16, 616);  // at the start: the item leaves
  EXPECT_EQ(manager.runLoop.size(), 0u);
  EXPECT_EQ(field->getStorage()->getCaretPosition(), 0u);
  up(1, kMouse);
}

// The focus taken away during a selection drag with no release reaching the field (another
// button pressed over nothing): the drag ends there, and the autoscroll selects no more.
TEST_F(TextField, LosingTheFocusDuringASelectionDragEndsIt) {
  make();
  focus();
  field->setText(std::u16string(40, u'm').c_str(), false);
  down(100, kMouse);
  drag(199, kMouse);  // right of the text area: autoscroll
  ASSERT_EQ(manager.runLoop.size(), 1u);
  manager.runLoop.tick(100, 100);
  ASSERT_GT(field->getScrollOffset(), 0.0f);
  blur();
  EXPECT_EQ(field->getGestureState(), UITextField::GS_None);
  EXPECT_EQ(field->getScrollOffset(), 0.0f);
  manager.runLoop.tick(100, 200);
  manager.runLoop.tick(100, 300);
  EXPECT_EQ(manager.runLoop.size(), 0u);
  EXPECT_EQ(field->getScrollOffset(), 0.0f);
  EXPECT_EQ(field->getStorage()->getSelectionStart(), 0u);
  EXPECT_EQ(field->getStorage()->getSelectionEnd(), 0u);
}

TEST_F(TextField, TouchPendingDecidesAfterSevenAndAHalfUnits) {
  struct Case {
    const char16_t* text;
    uint32_t selStart;
    uint32_t selEnd;
    float pressX;
    float dragX;
    uint32_t expected;
  } cases[] = {
      // Short text, no selection: the caret is dragged.
      {u"abcdef", 6, 6, 20, 30, UITextField::GS_CaretDrag},
      // Far from both ends of a selection in a long text: scroll.
      {u"mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", 0, 2, 150, 160, UITextField::GS_Scroll},
      // Near the end of a selection (the text is scrolled by 16 to show its caret at 2): that
      // end is dragged (state 1).
      {u"mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", 0, 2, 4, 12, UITextField::GS_Select},
      // Not yet 7.5 units: still pending.
      {u"abcdef", 6, 6, 20, 27, UITextField::GS_Pending},
  };
  for (const Case& c : cases) {
    make();
    field->setText(c.text, false);
    focus();
    field->setSelection(c.selStart, c.selEnd);
    down(c.pressX, kTouch);
    EXPECT_EQ(field->getGestureState(), UITextField::GS_Pending);
    drag(c.dragX, kTouch);
    EXPECT_EQ(field->getGestureState(), c.expected) << c.pressX << " " << c.dragX;
    up(c.dragX, kTouch);
    EXPECT_EQ(field->getGestureState(), UITextField::GS_None);
  }
}

TEST_F(TextField, TouchScrollFollowsTheFingerWithinTheText) {
  make();
  field->setText(std::u16string(40, u'm').c_str(), false);
  focus();
  field->setSelection(0, 0);
  down(150, kTouch);
  drag(140, kTouch);
  ASSERT_EQ(field->getGestureState(), UITextField::GS_Scroll);
  drag(100, kTouch);
  EXPECT_EQ(field->getScrollOffset(), 40.0f);
  drag(-100, kTouch);  // limited so that the end stays at the right edge
  EXPECT_EQ(field->getScrollOffset(), 133.0f);
  drag(300, kTouch);
  EXPECT_EQ(field->getScrollOffset(), 0.0f);
}

TEST_F(TextField, TapPlacesTheCaretAtTheNearerWordEdgeAndASecondTapSelectsTheWord) {
  make();
  field->setText(u"ab cdef\tgh", false);
  focus();
  field->setSelection(0, 0);
  // On the leading half of 'f' in "cdef" (3..7), nearer the word's end.
  const float x = 4 + 6.3f * 8;
  down(x, kTouch);
  up(x, kTouch);
  EXPECT_EQ(field->getStorage()->getCaretPosition(), 7u);
  EXPECT_FALSE(manager.shownPopup);
  down(x, kTouch);
  up(x, kTouch);
  EXPECT_EQ(field->getStorage()->getSelectionStart(), 3u);
  EXPECT_EQ(field->getStorage()->getSelectionEnd(), 7u);
  EXPECT_TRUE(manager.shownPopup);
  // Nearer the start of "ab".
  down(4 + 2, kTouch);
  up(4 + 2, kTouch);
  EXPECT_EQ(field->getStorage()->getCaretPosition(), 0u);
}

TEST_F(TextField, FocusByPressKeepsTheCaretAndByKeyboardSelectsAll) {
  make();
  field->setText(u"hello", false);
  down(4 + 16, kMouse);
  EXPECT_EQ(field->getStorage()->getSelectionStart(), 2u);
  EXPECT_EQ(field->getStorage()->getSelectionEnd(), 2u);
  up(4 + 16, kMouse);
  blur();
  focus();
  EXPECT_EQ(field->getStorage()->getSelectionStart(), 0u);
  EXPECT_EQ(field->getStorage()->getSelectionEnd(), 5u);
}

TEST_F(TextField, ClearButtonEmptiesAndFocuses) {
  make(UITextField::M_Plain, UITextField::B_Clear);
  int changes = 0;
  field->onChange = [&changes](UITextField*) { ++changes; };
  field->setText(u"abc", false);
  EXPECT_EQ(field->getInsets().right, 34.0f);
  auto clear = field->getClearButton();
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->getPosition()->x, 200 - 30 - 4 + 1);
  clear->onClick(clear.get(), UIEvent(pointer(UET_PointerUp, 180, 5, kMouse)));
  EXPECT_TRUE(field->isEmpty());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(manager.isFirstResponder(field.get()));
}

TEST_F(TextField, FocusedFieldDrawsSelectionAndCaret) {
  make();
  field->setText(u"abcdef", false);
  focus();
  field->setSelection(1, 3);
  ctx.clear();
  draw();
  const auto fills = ctx.callsOf(Op::Op_FillRect);
  ASSERT_FALSE(fills.empty());
  const auto& selection = fills.back();
  EXPECT_EQ(selection.rect.left, 4 + 8);
  EXPECT_EQ(selection.rect.right, 4 + 24);
  EXPECT_EQ(selection.paint.color, palette(21));
  const auto lines = ctx.callsOf(Op::Op_StrokeLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].from.x, 4 + 24);
  EXPECT_EQ(ctx.clipDepth(), 0);
  EXPECT_EQ(field->getCacheMode(), 0u);
  blur();
  EXPECT_EQ(field->getCacheMode(), UIView::CRM_ResizeKind);
}

TEST_F(TextField, RangeBoundsAndHitTestsForTheStorage) {
  make();
  field->setText(u"abcd", false);
  UIRect out{1, 2, 3, 4};
  bool clipped = true;
  EXPECT_FALSE(field->getTextRangeBounds(0, 1, &out, &clipped));  // no layout yet
  field->updateTextLayout(false);
  EXPECT_TRUE(field->getTextRangeBounds(1, 2, &out, &clipped));
  EXPECT_FALSE(clipped);
  EXPECT_EQ(out.left, 4 + 8);
  EXPECT_EQ(out.right, 4 + 24);  // the range is end - start + 1 long
  uint32_t s = 9;
  uint32_t e = 9;
  EXPECT_TRUE(field->hitTestTextRange({9, 0, 20, 0}, &s, &e));
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(e, 3u);
  // Past the text within the area: the length; left of it: a miss.
  EXPECT_TRUE(field->hitTestTextRange({100, 0, 100, 0}, &s, &e));
  EXPECT_EQ(s, 4u);
  EXPECT_FALSE(field->hitTestTextRange({-5, 0, -5, 0}, &s, &e));
  EXPECT_EQ(s, 0u);
}

}  // namespace
