#pragma once

namespace sys {

// The platform's error box with Yes and No. Shown when the application's display is up; without
// one the text goes to standard error and the answer is No. Any thread.
bool askYesNoError(const char* title, const char* text);
// Puts plain text on the clipboard when the display is up; false otherwise.
bool setClipboardText(const char* text);

}  // namespace sys
