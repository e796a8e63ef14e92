/*
 * Forwards a format and its arguments to standard output through vprintf.
 */
#include "foundation/platform/print.h"

#include <cstdarg>
#include <cstdio>

namespace sys {

void printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

}  // namespace sys
