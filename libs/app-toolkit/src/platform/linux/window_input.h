#pragma once

#include <SDL.h>

#include <cstdint>

// The translation of SDL's input into the toolkit's terms, apart from the window that dispatches
// the records. Pure functions; any thread.
namespace window_input {

// SDL key codes to UIKeyCode; every other key gives UIK_None.
uint32_t keyCode(SDL_Keycode key);
// SDL modifier state to the record's bits: 1 Alt, 2 Shift, 4 Ctrl.
uint32_t modifiers(uint16_t state);
// Wheel steps (one notch is 1, as 120 is one notch of the Windows wheel) to the record's delta,
// a third per notch, clamped to [-1, 1]; a flipped wheel counts the other way.
float wheelDelta(int32_t steps, bool flipped);
// Calls emit with each UTF-16 unit of the UTF-8 text that is at least 32 (control characters are
// dropped); a malformed sequence gives U+FFFD. Returns the number of units emitted.
template <typename Emit>
uint32_t textUnits(const char* text, Emit emit);
// The resize bands of a window w x h in pixels, 5 pixels wide; normal everywhere when maximised.
SDL_HitTestResult hitTest(int32_t x, int32_t y, int32_t width, int32_t height, bool maximised);
// Point conversion: pixels times view units per pixel, truncated.
int16_t toViewUnits(int32_t pixels, float dipPerPixel);

// One code point of UTF-8 at text, advancing it; 0xFFFD for a malformed sequence.
uint32_t decodeUtf8(const unsigned char*& text);

template <typename Emit>
uint32_t textUnits(const char* text, Emit emit) {
  uint32_t count = 0;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s;) {
    const uint32_t cp = decodeUtf8(s);
    if (cp < 32) continue;
    if (cp >= 0x10000) {
      emit(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      emit(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      count += 2;
    } else {
      emit(static_cast<uint16_t>(cp));
      ++count;
    }
  }
  return count;
}

}  // namespace window_input
