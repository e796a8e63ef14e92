/*
 * Runs copy, cut and paste of a text field against a real system clipboard, on a private X server
 * with a hidden SDL window as the clipboard's owner. Tests put text on the clipboard or in the
 * field, send Ctrl key presses through the fixture, then compare both sides. Refused commands are
 * checked to leave the field and the clipboard unchanged.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/xvfb_display.h"
#include "text_field_fixture.h"
#include "ui/core/clipboard/clipboard.h"

namespace {

// A text field on the kit with the system clipboard of an X server of its own, as the window
// has it. Skips where Xvfb is not installed.
class TextFieldClipboard : public uitest::TextFieldFixture {
 protected:
  // The X server has to be up before SDL_Init, which connects to a display. A skip or failed
  // assertion returns from here, and the test body is then not run.
  void SetUp() override {
    if (!fakes::XvfbDisplay::installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb_.start(64, 64)) << "Xvfb did not start";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("clipboard", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    Clipboard::setOwnerWindow(window_);
  }
  // GoogleTest calls this even after a skipped or failed SetUp, so window_ may still be null. The
  // clipboard lets go of the window before it is destroyed, and the server stops last because
  // SDL's video uses it until then.
  void TearDown() override {
    Clipboard::setOwnerWindow(nullptr);
    if (window_) SDL_DestroyWindow(window_);
    // Video stops but SDL is not quit, so LeakSanitizer can still tell the X libraries' caches.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    xvfb_.stop();
  }
  void putOnClipboard(const std::u16string& text) {
    // The size is in bytes and counts the terminator: "before" is (6 + 1) x 2 = 14.
    ASSERT_TRUE(Clipboard::setText(Clipboard::CF_UnicodeText, text.c_str(), (text.size() + 1) * sizeof(char16_t)));
  }
  std::u16string clipboard() {
    // Zeroed, so a read that writes nothing gives an empty string. It has room for more than 600
    // characters, so a result of 511 is not this buffer's limit.
    char16_t buffer[1024] = {};
    Clipboard::getText(Clipboard::CF_UnicodeText, buffer, sizeof(buffer));
    return buffer;
  }

  fakes::XvfbDisplay xvfb_;
  SDL_Window* window_ = nullptr;
};

TEST_F(TextFieldClipboard, PasteDropsTabsAndLineBreaks) {
  make();
  focus();
  int changes = 0;
  field->onChange = [&changes](UITextField*) { ++changes; };
  putOnClipboard(u"a\tb\rc\nd");
  EXPECT_TRUE(press(UIK_V, UIInputEvent::M_Ctrl));
  EXPECT_EQ(value(), u"abcd");
  EXPECT_GE(changes, 1);
}

TEST_F(TextFieldClipboard, CopyAndCutTake511CharactersAndCutOnlyWhatWasCopied) {
  make();
  // Raised because a field otherwise stops at 256 characters, short of the 511 under test.
  field->setMaxTextLength(600);
  field->setText(std::u16string(600, u'q').c_str(), false);
  focus();
  // Focusing selected all 600 characters, so the copy is cut short by its own limit.
  EXPECT_TRUE(press(UIK_C, UIInputEvent::M_Ctrl));
  EXPECT_EQ(clipboard(), std::u16string(511, u'q'));
  field->setText(u"cut me", false);
  field->setSelection(0, 3);
  EXPECT_TRUE(press(UIK_X, UIInputEvent::M_Ctrl));
  EXPECT_EQ(clipboard(), u"cut");
  EXPECT_EQ(value(), u" me");
}

TEST_F(TextFieldClipboard, CopyAndCutWithNothingSelectedLoseNothing) {
  make();
  field->setText(u"keep", false);
  focus();
  // Must come after focus(), which selects the whole text; this collapses the selection to a
  // caret.
  field->setSelection(2, 2);
  putOnClipboard(u"before");
  for (const uint32_t key : {UIK_C, UIK_X}) {
    EXPECT_FALSE(press(key, UIInputEvent::M_Ctrl));
    EXPECT_EQ(field->copySelectionToClipboard(nullptr, UITextField::kClipboardUnits, key == UIK_X), 0u);
    EXPECT_EQ(clipboard(), u"before");
    EXPECT_EQ(value(), u"keep");
  }
}

TEST_F(TextFieldClipboard, PasteTakes511Characters) {
  make();
  field->setMaxTextLength(600);
  focus();
  putOnClipboard(std::u16string(600, u'p'));
  EXPECT_TRUE(press(UIK_V, UIInputEvent::M_Ctrl));
  EXPECT_EQ(value(), std::u16string(511, u'p'));
}

TEST_F(TextFieldClipboard, PasswordFieldsKeepTheClipboardAsItWas) {
  make(UITextField::M_Password);
  field->setText(u"secret", false);
  focus();
  putOnClipboard(u"before");
  // Focus has selected the whole password, so the refusal comes from the mode and not from an
  // empty selection.
  EXPECT_FALSE(press(UIK_C, UIInputEvent::M_Ctrl));
  EXPECT_FALSE(press(UIK_X, UIInputEvent::M_Ctrl));
  EXPECT_EQ(clipboard(), u"before");
  EXPECT_EQ(value(), u"secret");
}

}  // namespace
