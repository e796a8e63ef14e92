#pragma once

namespace sys {

// Shown when the graphics device cannot be made: the formatted message in a box titled
// "Vireska - Error" that offers the graphics help page (a build setting), then the process exits
// with code -1. Any thread. Never returns.
[[noreturn]] void fatalGraphicsError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The address the box opens on Yes.
const char* graphicsHelpUrl();

}  // namespace sys
