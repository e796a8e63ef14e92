#include "platform/message_box.h"

#include <SDL.h>

namespace sys {

namespace {
// The library never starts SDL itself: a box needs the application's display to be up.
bool displayIsUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetNumVideoDisplays() > 0; }
}  // namespace

bool askYesNoError(const char* title, const char* text) {
  if (!displayIsUp()) return false;
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
  };
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_ERROR;
  box.title = title;
  box.message = text;
  box.numbuttons = 2;
  box.buttons = buttons;
  int answer = 0;
  if (SDL_ShowMessageBox(&box, &answer) != 0) return false;
  return answer == 1;
}

bool setClipboardText(const char* text) { return displayIsUp() && SDL_SetClipboardText(text) == 0; }

}  // namespace sys
