#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "text_field_fixture.h"
#include "ui/core/clipboard/clipboard.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A text field on the kit with the system clipboard of an X server of its own, as the window
// has it. Skips where Xvfb is not installed.
class TextFieldClipboard : public uitest::TextFieldFixture {
 protected:
  void SetUp() override {
    for (const char* path : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
      if (::access(path, X_OK) == 0) xvfb_ = path;
    if (xvfb_.empty()) GTEST_SKIP() << "Xvfb is not installed";
    display_ = ":" + std::to_string(100 + ::getpid() % 400);
    const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
    std::vector<std::string> args = {xvfb_, display_, "-screen", "0", "64x64x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&server_, xvfb_.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) SDL_Delay(25);
    ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start on " << display_;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("clipboard", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    Clipboard::setOwnerWindow(window_);
  }
  void TearDown() override {
    Clipboard::setOwnerWindow(nullptr);
    if (window_) SDL_DestroyWindow(window_);
    // Video stops but SDL is not quit, so LeakSanitizer can still tell the X libraries' caches.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }
  void putOnClipboard(const std::u16string& text) {
    ASSERT_TRUE(Clipboard::setText(Clipboard::CF_UnicodeText, text.c_str(), (text.size() + 1) * sizeof(char16_t)));
  }
  std::u16string clipboard() {
    char16_t buffer[1024] = {};
    Clipboard::getText(Clipboard::CF_UnicodeText, buffer, sizeof(buffer));
    return buffer;
  }

  std::string xvfb_;
  std::string display_;
  pid_t server_ = 0;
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
  field->setMaxTextLength(600);
  field->setText(std::u16string(600, u'q').c_str(), false);
  focus();
  EXPECT_TRUE(press(UIK_C, UIInputEvent::M_Ctrl));
  EXPECT_EQ(clipboard(), std::u16string(511, u'q'));
  field->setText(u"cut me", false);
  field->setSelection(0, 3);
  EXPECT_TRUE(press(UIK_X, UIInputEvent::M_Ctrl));
  EXPECT_EQ(clipboard(), u"cut");
  EXPECT_EQ(value(), u" me");
}

TEST_F(TextFieldClipboard, PasswordFieldsKeepTheClipboardAsItWas) {
  make(UITextField::M_Password);
  field->setText(u"secret", false);
  focus();
  putOnClipboard(u"before");
  EXPECT_FALSE(press(UIK_C, UIInputEvent::M_Ctrl));
  EXPECT_FALSE(press(UIK_X, UIInputEvent::M_Ctrl));
  EXPECT_EQ(clipboard(), u"before");
  EXPECT_EQ(value(), u"secret");
}

}  // namespace
