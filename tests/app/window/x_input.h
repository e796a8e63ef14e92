#pragma once

#include <string>

namespace apptest {

// Input as the X server's own devices give it (the XTEST extension), to the display DISPLAY
// names: what a user's mouse and keyboard send to whichever window is under the pointer or has the
// focus. False when the server has no XTEST or the window is gone.
bool xClick(unsigned long window, int x, int y);
// Letters, digits and '.', typed one key after the other.
bool xType(const std::string& text);

}  // namespace apptest
