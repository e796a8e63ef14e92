#pragma once

#include <string>

namespace apptest {

// Input as the X server's own devices give it (the XTEST extension), to the display DISPLAY
// names: what a user's mouse and keyboard send to whichever window is under the pointer or has the
// focus. False when the server has no XTEST or the window is gone.
bool xClick(unsigned long window, int x, int y);
// Letters (capitals with Shift), digits and '.', typed one key after the other.
bool xType(const std::string& text);
// The left button pressed at (x0, y0), moved in steps to (x1, y1) and released there: a drag.
bool xDrag(unsigned long window, int x0, int y0, int x1, int y1);
// One press of the key that the keysym name (e.g. "Return") names.
bool xKey(const char* keysymName);
// Wheel notches with the pointer at the window's point: down for positive, up for negative.
bool xScroll(unsigned long window, int x, int y, int notches);

}  // namespace apptest
