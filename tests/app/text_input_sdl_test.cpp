#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/utils/text_conversion.h"
#include "platform/linux/text/tsf_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/text_field.h"

namespace {

// SDL's text input and its events, with the field focused as the view manager does. Only SDL's
// event subsystem is started: text input needs no display, and events are taken with
// SDL_PeepEvents, which pumps no video driver that an earlier test of the process may have left.
class TextInputSdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    TSFManager::reset();
    ASSERT_EQ(TSFManager::instance().activate(), 0);
  }
  void TearDown() override {
    field_.reset();
    TSFManager::instance().deactivate();
    TSFManager::reset();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  void makeField(uint32_t mode) {
    field_ = std::make_shared<UITextField>(UIPoint{0, 0}, UISize{200, 30}, mode, 0, UIRect{});
    std::shared_ptr<UIView> none;
    field_->didBecomeFirstResponder(none);
  }
  void pushText(const char* text) {
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  void pushEditing(const char* text, int32_t start) {
    SDL_Event event = {};
    event.type = SDL_TEXTEDITING;
    std::strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
    event.edit.start = start;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  // The window's share: committed text becomes one character record (type 11) per UTF-16 unit of
  // 32 or more, a composition goes to the text input.
  void pump() {
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_TEXTEDITING, SDL_TEXTINPUT) == 1) {
      if (event.type == SDL_TEXTINPUT) {
        char16_t units[64] = {};
        utils::utf8ToWide(event.text.text, units, 64);
        for (char16_t* unit = units; *unit; ++unit) {
          if (*unit < 32) continue;
          UIInputEvent character;
          character.type = UET_Character;
          character.character.unit = *unit;
          field_->onCharacter(&character);
        }
      } else if (event.type == SDL_TEXTEDITING) {
        TSFManager::instance().onTextEditing(event.edit.text, event.edit.start, event.edit.length);
      }
    }
  }
  std::u16string text() const { return field_->getText(); }

  std::shared_ptr<UITextField> field_;
};

TEST_F(TextInputSdlTest, TypedAndComposedTextReachesTheFocusedField) {
  EXPECT_TRUE(SDL_IsTextInputActive());
  makeField(UITextField::M_Plain);
  pushText("ab");
  pump();
  EXPECT_EQ(text(), u"ab");

  pushEditing("ni", 2);
  pushEditing("nih", 3);
  pump();
  EXPECT_EQ(text(), u"abnih");
  pushText("\xE6\x97\xA5\xE6\x9C\xAC");
  pump();
  EXPECT_EQ(text(), u"ab\u65E5\u672C");

  pushEditing("ka", 2);
  pump();
  EXPECT_EQ(text(), u"ab\u65E5\u672Cka");
  std::shared_ptr<UIView> none;
  field_->didResignFirstResponder(none);
  EXPECT_EQ(text(), u"ab\u65E5\u672C");
  EXPECT_EQ(TSFManager::instance().getFocusedStorage(), nullptr);

  TSFManager::instance().deactivate();
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(TextInputSdlTest, PasswordFieldTakesNoComposition) {
  makeField(UITextField::M_Password);
  pushEditing("ni", 2);
  pushText("pw");
  pump();
  EXPECT_EQ(text(), u"pw");
}

}  // namespace
