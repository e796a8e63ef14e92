/*
 * Turns SDL's input values into the toolkit's: key codes, modifier flags, wheel movement, resize
 * zones, view units and code points. The functions share no changing state and don't call one
 * another, so they can be used in any order.
 */
#include "platform/linux/window_input.h"

#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"

namespace window_input {

namespace {

constexpr int32_t BAND = 5;

}  // namespace

uint32_t keyCode(SDL_Keycode key) {
  // Relies on F1 to F12 being consecutive in both sets: F5 gives UIK_F1 + 4.
  if (key >= SDLK_F1 && key <= SDLK_F12) return UIK_F1 + static_cast<uint32_t>(key - SDLK_F1);
  switch (key) {
    case SDLK_BACKSPACE: return UIK_Backspace;
    case SDLK_TAB: return UIK_Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return UIK_Enter;
    case SDLK_ESCAPE: return UIK_Escape;
    case SDLK_SPACE: return UIK_Space;
    case SDLK_END: return UIK_End;
    case SDLK_HOME: return UIK_Home;
    case SDLK_PAGEUP: return UIK_PageUp;
    case SDLK_PAGEDOWN: return UIK_PageDown;
    case SDLK_LEFT: return UIK_Left;
    case SDLK_UP: return UIK_Up;
    case SDLK_RIGHT: return UIK_Right;
    case SDLK_DOWN: return UIK_Down;
    case SDLK_DELETE: return UIK_Delete;
    case SDLK_a: return UIK_A;
    case SDLK_c: return UIK_C;
    case SDLK_v: return UIK_V;
    case SDLK_x: return UIK_X;
    default: return UIK_None;
  }
}

uint32_t modifiers(uint16_t state) {
  uint32_t flags = 0;
  if (state & KMOD_ALT) flags |= UIInputEvent::M_Alt;
  if (state & KMOD_SHIFT) flags |= UIInputEvent::M_Shift;
  if (state & KMOD_CTRL) flags |= UIInputEvent::M_Ctrl;
  return flags;
}

float wheelDelta(int32_t steps, bool flipped) {
  // Three steps make a full delta of 1; five are clamped to 1 as well.
  float delta = static_cast<float>(flipped ? -steps : steps) / 3.0f;
  if (delta > 1.0f) delta = 1.0f;
  if (delta < -1.0f) delta = -1.0f;
  return delta;
}

SDL_HitTestResult hitTest(int32_t x, int32_t y, int32_t width, int32_t height, bool maximised) {
  if (maximised) return SDL_HITTEST_NORMAL;
  const bool top = y >= 0 && y < BAND;
  // Top wins over bottom, and left over right, in a window too small for both bands.
  const bool bottom = !top && y >= height - BAND && y < height;
  const bool left = x >= 0 && x < BAND;
  const bool right = !left && x >= width - BAND && x < width;
  if (top) return left ? SDL_HITTEST_RESIZE_TOPLEFT : right ? SDL_HITTEST_RESIZE_TOPRIGHT : SDL_HITTEST_RESIZE_TOP;
  if (bottom) {
    return left ? SDL_HITTEST_RESIZE_BOTTOMLEFT : right ? SDL_HITTEST_RESIZE_BOTTOMRIGHT : SDL_HITTEST_RESIZE_BOTTOM;
  }
  if (left) return SDL_HITTEST_RESIZE_LEFT;
  if (right) return SDL_HITTEST_RESIZE_RIGHT;
  return SDL_HITTEST_NORMAL;
}

int16_t toViewUnits(int32_t pixels, float dipPerPixel) {
  return static_cast<int16_t>(static_cast<int32_t>(static_cast<float>(pixels) * dipPerPixel));
}

uint32_t decodeUtf8(const unsigned char*& s) {
  const uint32_t lead = *s++;
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
  // The chain above gives such a lead two extra bytes; this rejects it.
  if (lead >= 0xF5) extra = -1;
  if (extra < 0) return 0xFFFD;
  uint32_t cp = lead & (0x3Fu >> extra);
  for (int i = 0; i < extra; ++i) {
    // The offending byte is not consumed, so decoding resumes there and a terminating zero is
    // never passed. E2 82 AC gives 0x20AC.
    if ((*s & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (*s++ & 0x3F);
  }
  const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values beyond Unicode: E0 80 80 decodes to 0, below the
  // minimum 0x800.
  if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

}  // namespace window_input
