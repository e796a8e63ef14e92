/*
 * Checks the translations from SDL input to the UI's own terms: key codes, modifier bits, wheel
 * deltas, typed text and window border hits. The tests walk tables of cases and label a failure
 * with the row's key, text or name. No test creates a window, since the functions work on plain
 * values.
 */
#include "platform/linux/window_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/core/event/ui_key_code.h"

namespace {

TEST(WindowInputTest, KeyCodesModifiersAndWheel) {
  // A key without a UI code must give UIK_None, as b, F13 and left Shift do here, while Return and
  // keypad Enter share one code.
  const struct {
    SDL_Keycode key;
    uint32_t code;
  } keys[] = {{SDLK_BACKSPACE, UIK_Backspace}, {SDLK_TAB, UIK_Tab},     {SDLK_RETURN, UIK_Enter},
              {SDLK_KP_ENTER, UIK_Enter},      {SDLK_ESCAPE, UIK_Escape}, {SDLK_SPACE, UIK_Space},
              {SDLK_END, UIK_End},             {SDLK_HOME, UIK_Home},   {SDLK_LEFT, UIK_Left},
              {SDLK_UP, UIK_Up},               {SDLK_RIGHT, UIK_Right}, {SDLK_DOWN, UIK_Down},
              {SDLK_DELETE, UIK_Delete},       {SDLK_a, UIK_A},         {SDLK_c, UIK_C},
              {SDLK_v, UIK_V},                 {SDLK_x, UIK_X},         {SDLK_F1, UIK_F1},
              {SDLK_F11, 27},                  {SDLK_F12, UIK_F12},     {SDLK_b, UIK_None},
              {SDLK_PAGEUP, UIK_PageUp},      {SDLK_PAGEDOWN, UIK_PageDown}, {SDLK_F13, UIK_None},            {SDLK_LSHIFT, UIK_None}};
  for (const auto& k : keys) EXPECT_EQ(window_input::keyCode(k.key), k.code) << SDL_GetKeyName(k.key);

  EXPECT_EQ(window_input::modifiers(KMOD_NONE), 0u);
  // Three different modifiers fill three bits, 7 in all. The next check shows that Ctrl is the 4,
  // on either side of the keyboard, and that Num Lock adds nothing.
  EXPECT_EQ(window_input::modifiers(KMOD_LALT | KMOD_RSHIFT | KMOD_LCTRL), 7u);
  EXPECT_EQ(window_input::modifiers(KMOD_RCTRL | KMOD_NUM), 4u);

  // One step is a third of the full delta and the result is clamped to the range -1 to 1: four
  // steps would be 4/3 but give 1. A flipped wheel reverses the sign.
  const struct {
    int32_t steps;
    bool flipped;
    float delta;
  } wheels[] = {{1, false, 1.0f / 3}, {4, false, 1.0f}, {-2, false, -2.0f / 3}, {-9, false, -1.0f},
                {1, true, -1.0f / 3}};
  for (const auto& w : wheels) EXPECT_FLOAT_EQ(window_input::wheelDelta(w.steps, w.flipped), w.delta) << w.steps;
}

TEST(WindowInputTest, TextBecomesUnitsWithoutControlCharacters) {
  // The units are UTF-16, so a character beyond U+FFFF arrives as two and counts as two. Tab,
  // newline and escape vanish. Each byte of the overlong form gives its own U+FFFD, but a sequence
  // cut short gives a single one.
  const struct {
    const char* text;
    std::vector<uint16_t> units;
  } cases[] = {
      {"ab", {'a', 'b'}},
      {"\xC3\xA4\xE2\x82\xAC", {0xE4, 0x20AC}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},  // a surrogate pair
      {"a\tb\n\x1b", {'a', 'b'}},
      {"\xC0\xAF" "x", {0xFFFD, 0xFFFD, 'x'}},  // an overlong form is no character
      {"\xE2\x82", {0xFFFD}},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> units;
    const uint32_t count = window_input::textUnits(c.text, [&](uint16_t u) { units.push_back(u); });
    EXPECT_EQ(units, c.units) << c.text;
    EXPECT_EQ(count, units.size());
  }
}

TEST(WindowInputTest, HitTestBands) {
  // The bands are 5 px wide in a window of 1024 x 600: x 4 is still the left edge and 5 is not,
  // while the right one starts at 1019 and the bottom one at 595.
  const struct {
    const char* name;
    int32_t x, y;
    bool maximised;
    SDL_HitTestResult result;
  } cases[] = {
      {"3 px below the top", 500, 3, false, SDL_HITTEST_RESIZE_TOP},
      {"the top-left corner", 2, 2, false, SDL_HITTEST_RESIZE_TOPLEFT},
      {"the top-right corner", 1020, 0, false, SDL_HITTEST_RESIZE_TOPRIGHT},
      {"the left edge", 4, 300, false, SDL_HITTEST_RESIZE_LEFT},
      {"just inside the left band", 5, 300, false, SDL_HITTEST_NORMAL},
      {"the right edge", 1019, 300, false, SDL_HITTEST_RESIZE_RIGHT},
      {"the bottom-left corner", 0, 599, false, SDL_HITTEST_RESIZE_BOTTOMLEFT},
      {"the bottom", 500, 595, false, SDL_HITTEST_RESIZE_BOTTOM},
      {"the bottom-right corner", 1023, 599, false, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
      {"the middle", 500, 300, false, SDL_HITTEST_NORMAL},
      {"a corner of a maximised window", 2, 2, true, SDL_HITTEST_NORMAL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_input::hitTest(c.x, c.y, 1024, 600, c.maximised), c.result) << c.name;
  }
}

}  // namespace
