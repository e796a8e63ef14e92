#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace apptest {

// The X server's pixels of the window as 0xRRGGBB rows, after the server has done every request
// sent before; empty when the window is not on X11.
std::vector<uint32_t> xServerImage(SDL_Window* window, int* width, int* height);

// A viewable top-level window of that name on the display DISPLAY names; 0 when there is none.
unsigned long findTopLevelWindow(const char* name);
// The pixels of a window of the display DISPLAY names, as above.
std::vector<uint32_t> xWindowImage(unsigned long window, int* width, int* height);
// The window's names as X clients read them: XFetchName's (empty unless WM_NAME is STRING),
// WM_NAME's type and _NET_WM_NAME with its type's name.
struct WindowNames {
  std::string fetched;
  std::string wmNameType;
  std::string netWmName;
  std::string netWmNameType;
};
WindowNames xWindowNames(unsigned long window);
// The CLIPBOARD selection as UTF-8, asked of its owner by a window of the caller's own; empty when
// nobody owns it or the owner does not answer within 4 s.
std::string xClipboardText();
// The size of the first icon in the window's _NET_WM_ICON; false when it has none.
bool xWindowIconSize(unsigned long window, unsigned long* width, unsigned long* height);

}  // namespace apptest
