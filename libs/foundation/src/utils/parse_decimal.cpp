/*
 * Turns decimal text into 32-bit integers or doubles. The wide double parser first scans the whole
 * string, rejecting bad characters and noting where the separator and exponent start, and only
 * then computes. It reads the integer part and the exponent with the integer parser and gathers
 * the fraction itself, scaling by powers of ten. Its result is set to zero before the checks, so a
 * failed call leaves 0.0 there.
 */
#include "foundation/utils/parse_decimal.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace utils {

namespace {

// Sixteen digits stay far below the int64_t limit, so the sum in parseInt cannot overflow before
// it is clamped.
constexpr int MAX_DIGITS = 16;
// Fraction digits read exactly; later ones are below the double's precision.
constexpr int MAX_FRACTION_DIGITS = 18;

template <typename Char>
int32_t parseInt(const Char* start, const Char* end) {
  if (!start) return 0;
  // A null end means the text runs to its NUL; with an end given, a NUL before it still stops the
  // parse.
  const auto more = [&](const Char* p) { return (!end || p < end) && *p != 0; };
  const Char* p = start;
  bool negative = false;
  if (more(p) && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  int64_t value = 0;
  int digits = 0;
  for (; digits < MAX_DIGITS && more(p); ++digits, ++p) {
    // A stray character makes the whole result 0, not the number read so far: "12x" gives 0.
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + (*p - '0');
  }
  if (digits == 0) return 0;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t parseWideDecimalInt(const char16_t* start, const char16_t* end) { return parseInt(start, end); }

int32_t parseDecimalInt(const char* start, const char* end) { return parseInt(start, end); }

double powerOfTen(uint32_t n) {
  static constexpr uint64_t TABLE[20] = {1ull,
                                         10ull,
                                         100ull,
                                         1000ull,
                                         10000ull,
                                         100000ull,
                                         1000000ull,
                                         10000000ull,
                                         100000000ull,
                                         1000000000ull,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull,
                                         10000000000000ull,
                                         100000000000000ull,
                                         1000000000000000ull,
                                         10000000000000000ull,
                                         100000000000000000ull,
                                         1000000000000000000ull,
                                         10000000000000000000ull};
  // 10^19 is the largest power of ten that fits in 64 bits; from 20 on, pow takes over and reaches
  // infinity above 10^308.
  if (n < 20) return static_cast<double>(TABLE[n]);
  return std::pow(10.0, static_cast<double>(n));
}

bool parseWideDecimal(const char16_t* text, double* value) {
  *value = 0.0;
  if (!text) return false;
  const char16_t* separator = nullptr;
  const char16_t* exponent = nullptr;
  bool negative = false;
  size_t i = 0;
  for (; text[i]; ++i) {
    const char16_t c = text[i];
    // True just for the character right after the 'e', the one place besides the start where a
    // sign may stand. A minus there belongs to the exponent and leaves negative alone.
    const bool afterMarker = exponent && text + i == exponent + 1;
    if (c >= u'0' && c <= u'9') continue;
    if (c == u'+') {
      if (i != 0 && !afterMarker) return false;
    } else if (c == u'-') {
      if (i == 0) {
        negative = true;
      } else if (!afterMarker) {
        return false;
      }
    } else if (c == u'.' || c == u',') {
      if (separator || exponent) return false;
      separator = text + i;
    } else if (c == u'e') {
      if (exponent || i == 0) return false;
      exponent = text + i;
    } else {
      return false;
    }
  }
  const char16_t* const terminator = text + i;
  const char16_t* integerEnd = separator ? separator : exponent ? exponent : terminator;
  // For "-2,5e1" this gives -2, the fraction makes it -2.5 and the exponent -25.
  double v = parseWideDecimalInt(text, integerEnd);
  if (separator) {
    const char16_t* fractionEnd = exponent ? exponent : terminator;
    uint64_t fraction = 0;
    uint32_t digits = 0;
    for (const char16_t* p = separator + 1; p < fractionEnd && digits < MAX_FRACTION_DIGITS; ++p, ++digits) {
      fraction = fraction * 10 + static_cast<uint64_t>(*p - u'0');
    }
    const double part = static_cast<double>(fraction) / powerOfTen(digits);
    // The sign comes from the scan, not from v: in "-0.5" the integer part is 0 and has lost it.
    v += negative ? -part : part;
  }
  if (exponent && exponent[1] != 0) {
    // Held in 64 bits so that negating the lowest int32_t value does not overflow. A bare sign
    // after the 'e' parses as 0 and leaves v unchanged.
    const int64_t k = parseWideDecimalInt(exponent + 1, nullptr);
    // Zero stays zero: an infinite power would make it NaN.
    if (v != 0.0 && k < 1) {
      v /= powerOfTen(static_cast<uint32_t>(-k));
    } else if (v != 0.0) {
      v *= powerOfTen(static_cast<uint32_t>(k));
    }
  }
  *value = v;
  return true;
}

}  // namespace utils
