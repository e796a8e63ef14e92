#include "ui/core/clipboard/clipboard.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/xvfb_display.h"
#include "foundation/platform/system_clipboard.h"

namespace {

// An X server of this test's own (display number from the process id) with SDL's video on it,
// as the window has it. Skips where Xvfb is not installed.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakes::XvfbDisplay::installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb_.start(64, 64)) << "Xvfb did not start";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // X11 serves the clipboard from a window of the program's own.
    window_ = SDL_CreateWindow("clipboard", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    Clipboard::setOwnerWindow(window_);
  }
  void TearDown() override {
    Clipboard::setOwnerWindow(nullptr);
    if (window_) SDL_DestroyWindow(window_);
    // Video is stopped but SDL is not quit: quitting unloads the X libraries it opened, and
    // LeakSanitizer could then no longer tell their process-lifetime allocations from ours.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    xvfb_.stop();
  }

  fakes::XvfbDisplay xvfb_;
  SDL_Window* window_ = nullptr;
};

TEST_F(ClipboardTest, TextRoundTripsAsUtf16) {
  const char16_t text[] = u"Kamera \U0001F4F7 1";  // a surrogate pair inside
  ASSERT_TRUE(Clipboard::setText(Clipboard::CF_UnicodeText, text, sizeof(text)));
  std::string utf8;
  ASSERT_TRUE(sys::getClipboardText(&utf8));
  EXPECT_EQ(utf8, "Kamera \xF0\x9F\x93\xB7 1");
  EXPECT_TRUE(Clipboard::hasText(Clipboard::CF_UnicodeText));
  EXPECT_FALSE(Clipboard::hasText(0));

  char16_t buffer[32];
  std::memset(buffer, 0xAB, sizeof(buffer));
  ASSERT_EQ(Clipboard::getText(Clipboard::CF_UnicodeText, buffer, sizeof(buffer)), sizeof(text));
  EXPECT_EQ(std::u16string(buffer), std::u16string(text));
  EXPECT_EQ(Clipboard::getText(0, buffer, sizeof(buffer)), 0u);
}

TEST_F(ClipboardTest, AnEmptyStringIsNoText) {
  ASSERT_TRUE(Clipboard::setText(Clipboard::CF_UnicodeText, u"", sizeof(char16_t)));
  EXPECT_FALSE(Clipboard::hasText(Clipboard::CF_UnicodeText));
}

// A short buffer ends before a character it would split in two.
TEST_F(ClipboardTest, AShortBufferKeepsCharactersWhole) {
  const char16_t text[] = u"a\U0001F4F7b";
  ASSERT_TRUE(Clipboard::setText(Clipboard::CF_UnicodeText, text, sizeof(text)));
  const struct {
    size_t capacity;
    std::u16string read;
  } cases[] = {{4, u"a"}, {6, u"a"}, {8, u"a\U0001F4F7"}, {10, u"a\U0001F4F7b"}};
  for (const auto& c : cases) {
    char16_t buffer[8];
    EXPECT_EQ(Clipboard::getText(Clipboard::CF_UnicodeText, buffer, c.capacity), (c.read.size() + 1) * 2) << c.capacity;
    EXPECT_EQ(std::u16string(buffer), c.read) << c.capacity;
  }
}

TEST_F(ClipboardTest, AShortBufferGetsWholeUnitsAndTheTerminator) {
  const char16_t text[] = u"abcdef";
  ASSERT_TRUE(Clipboard::setText(Clipboard::CF_UnicodeText, text, sizeof(text)));
  struct Case {
    size_t capacity;
    size_t written;
    std::u16string read;
  };
  const Case cases[] = {{7, 6, u"ab"}, {8, 8, u"abc"}, {2, 2, u""}, {1, 0, u""}, {14, 14, u"abcdef"}};
  for (const Case& c : cases) {
    char16_t buffer[16];
    std::memset(buffer, 0xAB, sizeof(buffer));
    EXPECT_EQ(Clipboard::getText(Clipboard::CF_UnicodeText, buffer, c.capacity), c.written) << c.capacity;
    if (c.written > 0) {
      EXPECT_EQ(std::u16string(buffer), c.read) << c.capacity;
    }
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(buffer)[c.written], 0xAB) << c.capacity;  // nothing past the end
  }
}

TEST_F(ClipboardTest, AnotherFormatLeavesTheClipboardAlone) {
  ASSERT_TRUE(Clipboard::setText(Clipboard::CF_UnicodeText, u"kept", sizeof(u"kept")));
  EXPECT_FALSE(Clipboard::setText(0, u"other", sizeof(u"other")));
  std::string utf8;
  ASSERT_TRUE(sys::getClipboardText(&utf8));
  EXPECT_EQ(utf8, "kept");
}

TEST(ClipboardWithoutDisplay, EveryCallFails) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "a display is up";
  char16_t buffer[8];
  EXPECT_FALSE(Clipboard::setText(Clipboard::CF_UnicodeText, u"x", sizeof(u"x")));
  EXPECT_FALSE(Clipboard::hasText(Clipboard::CF_UnicodeText));
  EXPECT_EQ(Clipboard::getText(Clipboard::CF_UnicodeText, buffer, sizeof(buffer)), 0u);
}

}  // namespace
