#pragma once

#include <cstdarg>
#include <cstdint>

namespace utils {

// printf into a UTF-16 buffer: the C conversions with flags, width, precision and length
// modifiers; %s and %c take UTF-16 (char16_t) text and units. Output beyond capacity - 1 units is
// dropped but counted; the output is terminated when capacity is not 0. Returns the length of the
// whole output, or -1 (errno ERANGE when it would reach 2^31 - 1, EOVERFLOW for a conversion that
// cannot be printed, such as a fixed-notation value of 2^64 or more).
int vformatWide(char16_t* destination, uint64_t capacity, const char16_t* format, va_list args);
int formatWide(char16_t* destination, uint64_t capacity, const char16_t* format, ...);
// formatWide under the name the views use: count units of room, always terminated when count is
// not 0; a result of count or more means the text was cut.
int snwprintf(char16_t* destination, uint64_t count, const char16_t* format, ...);

}  // namespace utils
