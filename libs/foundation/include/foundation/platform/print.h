#pragma once

namespace sys {

// Diagnostics go to standard output; any thread.
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sys
