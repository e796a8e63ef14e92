#pragma once

namespace utils {

// Length of an 8-bit text before its terminator.
int stringLength(const char* text);
// Byte-order comparison: -1, 0 or 1.
int compareStrings(const char* a, const char* b);

}  // namespace utils
