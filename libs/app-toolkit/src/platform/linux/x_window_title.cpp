#include "platform/linux/x_window_title.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>

namespace {

// The UTF-8 text as Latin-1 bytes; false when a character has no Latin-1 form or the text is no
// well-formed UTF-8.
bool toLatin1(const char* utf8, std::string* out) {
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8); *s;) {
    if (*s < 0x80) {
      out->push_back(static_cast<char>(*s++));
    } else if ((*s & 0xFE) == 0xC2 && (s[1] & 0xC0) == 0x80) {
      out->push_back(static_cast<char>(((*s & 0x03) << 6) | (s[1] & 0x3F)));
      s += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void setXWindowTitle(SDL_Window* window, const char* utf8Title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!utf8Title || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window xWindow = info.info.x11.window;
  const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
  // Written directly rather than through Xlib's locale conversion, which depends on the
  // process's locale and the X locale files.
  std::string latin1;
  const bool plain = toLatin1(utf8Title, &latin1);
  const std::string& name = plain ? latin1 : std::string(utf8Title);
  XChangeProperty(display, xWindow, XA_WM_NAME, plain ? XA_STRING : utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  XChangeProperty(display, xWindow, netWmName, utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8Title), static_cast<int>(std::strlen(utf8Title)));
  XFlush(display);
}
