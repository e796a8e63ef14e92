/*
 * Wraps the C library's string length and comparison, reducing the comparison to -1, 0 or 1.
 */
#include "foundation/utils/strings.h"

#include <cstring>

namespace utils {

int stringLength(const char* text) { return static_cast<int>(std::strlen(text)); }

int compareStrings(const char* a, const char* b) {
  const int c = std::strcmp(a, b);
  return (c > 0) - (c < 0);
}

}  // namespace utils
