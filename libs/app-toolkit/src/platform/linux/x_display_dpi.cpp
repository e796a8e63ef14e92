/*
 * Scans the X resource string line by line for the first Xft.dpi entry; a null string, as when no
 * resources are set, gives 0.
 */
#include "platform/linux/x_display_dpi.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

float xftDpi(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0.0f;
  const char* resources = XResourceManagerString(info.info.x11.display);
  for (const char* line = resources; line && *line;) {
    // strtof skips the blanks after the colon, so a value of 144 reads as 144.
    if (std::strncmp(line, "Xft.dpi:", 8) == 0) return std::strtof(line + 8, nullptr);
    const char* next = std::strchr(line, '\n');
    line = next ? next + 1 : nullptr;
  }
  return 0.0f;
}
