#include "foundation/platform/system_clipboard.h"

#include <SDL.h>

namespace sys {

namespace {

// The library never starts SDL itself: the clipboard needs the application's display.
bool displayIsUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

bool clipboardHasText() { return displayIsUp() && SDL_HasClipboardText() == SDL_TRUE; }

bool getClipboardText(std::string* out) {
  out->clear();
  if (!displayIsUp() || SDL_HasClipboardText() != SDL_TRUE) return false;
  char* text = SDL_GetClipboardText();
  if (!text) return false;
  out->assign(text);
  SDL_free(text);
  return true;
}

bool putClipboardText(const char* text) { return displayIsUp() && SDL_SetClipboardText(text) == 0; }

}  // namespace sys
