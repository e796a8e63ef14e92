#pragma once

namespace sys {

// Hands an http or https address (at most 255 characters) to the desktop's default handler
// (xdg-open, started without a shell). True when xdg-open was started. Any thread; returns once it
// started and never waits for it (it may run the handler until the user closes that).
bool openURLInShell(const char* url);
// Hands an absolute path of an existing directory or regular file to the desktop's default
// handler as openURLInShell does; anything else is refused (false) and reaches no handler.
bool openPathInShell(const char* path);

}  // namespace sys
