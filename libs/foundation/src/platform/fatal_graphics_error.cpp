/*
 * Reports a graphics failure on stderr and in a box, opens the help page if the user agrees, and
 * exits.
 */
#include "foundation/platform/fatal_graphics_error.h"

#include <spawn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"

// POSIX leaves this declaration to the program; it hands our environment to the opener.
extern char** environ;

namespace sys {

const char* graphicsHelpUrl() { return VIRESKA_GRAPHICS_HELP_URL; }

void fatalGraphicsError(const char* format, ...) {
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof(message), format, arguments);
  va_end(arguments);

  char box[256];
  // Cut at 255 characters like the message itself at 1023.
  if (std::snprintf(box, sizeof(box),
                "%s\nMake sure the graphics drivers and libraries of your system are installed.\n\n"
                "Do you want to open the help page?",
                message) < 0) {
    box[0] = 0;
  }
  std::fputs(box, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (askYesNoError("Vireska - Error", box)) {
    // The desktop's opener, started with an argument vector and no shell.
    char opener[] = "xdg-open";
    // argv takes mutable strings, so the constant URL is copied.
    char url[512];
    std::snprintf(url, sizeof(url), "%s", graphicsHelpUrl());
    char* argv[] = {opener, url, nullptr};
    pid_t child;
    // The child is neither waited for nor checked, since the process exits either way.
    posix_spawnp(&child, opener, nullptr, nullptr, argv, environ);
  }
  // Unlike abort, exit runs atexit handlers and static destructors.
  std::exit(-1);
}

}  // namespace sys
