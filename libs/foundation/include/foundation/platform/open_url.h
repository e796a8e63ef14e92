#pragma once

namespace sys {

// Hands an http or https address (at most 255 characters) to the desktop's default handler
// (xdg-open, started without a shell). True when the handler accepted it. Any thread; blocks until
// xdg-open returns.
bool openURLInShell(const char* url);
// Hands an absolute path of an existing directory or regular file to the desktop's default
// handler as openURLInShell does; anything else is refused (false) and reaches no handler.
bool openPathInShell(const char* path);

}  // namespace sys
