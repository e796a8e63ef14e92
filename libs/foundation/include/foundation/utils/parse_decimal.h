#pragma once

#include <cstdint>

namespace utils {

// Reads an optionally signed ("+" or "-") decimal integer of at most 16 digits from start up to
// end or the terminator, whichever comes first (end may be null). Any character other than a
// digit among the first 16 after the sign gives 0, and so does a text without digits; characters
// after the 16th digit are not looked at. The digits combine in 32-bit arithmetic and wrap
// modulo 2^32 when the number does not fit. Any thread.
int32_t parseWideDecimalInt(const char16_t* start, const char16_t* end);

}  // namespace utils
