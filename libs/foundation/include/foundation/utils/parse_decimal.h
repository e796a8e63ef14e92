#pragma once

#include <cstdint>

namespace utils {

// Reads an optionally signed ("+" or "-") decimal integer of at most 16 digits from start up to
// end or the terminator, whichever comes first (end may be null). Any character other than a
// digit among the first 16 after the sign gives 0, and so does a text without digits; characters
// after the 16th digit are not looked at. The digits combine in 64 bits and the result saturates
// at the 32-bit limits. Any thread.
int32_t parseWideDecimalInt(const char16_t* start, const char16_t* end);
// The same reader over 8-bit text.
int32_t parseDecimalInt(const char* start, const char* end);

// 10^n: exact below 20, std::pow above (infinity for large n, at once).
double powerOfTen(uint32_t n);

// Reads a decimal number up to the terminator: an optional sign, digits, one optional separator
// ("." or ",") before an optional lower-case "e" with an optional sign and digits. The empty text,
// a lone sign, a lone separator and an exponent marker without digits read as their digits so far
// (0, 0, 0 and the mantissa). False, with value 0, for null or any other text. Any thread.
bool parseWideDecimal(const char16_t* text, double* value);

}  // namespace utils
