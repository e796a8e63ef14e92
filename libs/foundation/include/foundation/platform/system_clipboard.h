#pragma once

#include <string>

namespace sys {

// The system clipboard's text as UTF-8, through the application's display; without a display
// every call fails. Main thread (the clipboard belongs to the window's thread).
bool clipboardHasText();
// False without a display or without text.
bool getClipboardText(std::string* out);
bool putClipboardText(const char* text);

}  // namespace sys
