/*
 * Formats printf-style directives into a buffer of UTF-16 units. The main loop copies literal
 * text, parses a directive into flags, width, precision and length, reads the matching argument
 * and hands it to an emitter for its kind. The emitters write through one shared cursor, which
 * stores what fits and counts the rest, so the result is the full length even when the output is
 * cut. Only floating-point digits are left to the C library; sign and padding are added here.
 */
#include "foundation/utils/format_wide.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace utils {

namespace {

// The largest int. A count that reaches it is an error, so the returned length fits the int
// result.
constexpr uint64_t MAX_RESULT = 0x7FFFFFFF;
// Digits after the point are capped; a longer precision prints no more.
constexpr int MAX_FRACTION_DIGITS = 19;

// One parsed directive. A precision of -1 means none was given, which differs from 0. The length
// field starts zeroed and takes at most two letters, so it stays terminated for strcmp.
struct Directive {
  bool left = false;
  bool plus = false;
  bool blank = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  char length[3] = {};  // "hh", "h", "l", "ll", "j", "z", "t", "L" or empty
};

// The output cursor: writes what fits, counts everything.
class Sink {
 public:
  Sink(char16_t* destination, uint64_t capacity) : destination_(destination), capacity_(capacity) {}

  // The last unit is kept for the terminator: a capacity of 4 stores 3 units. Adding to the count
  // rather than subtracting from the capacity keeps a capacity of 0 from wrapping.
  void put(char16_t unit) {
    if (count_ + 1 < capacity_) destination_[count_] = unit;
    ++count_;
  }
  void repeat(char16_t unit, uint64_t n) {
    // With capacity 8 and 5 units counted, room is 2: indexes 5 and 6 are filled and 7 stays for
    // the terminator. The loop is bound by the room, so a huge width costs no time beyond the
    // buffer.
    const uint64_t room = count_ + 1 < capacity_ ? capacity_ - 1 - count_ : 0;
    const uint64_t stored = n < room ? n : room;
    for (uint64_t i = 0; i < stored; ++i) destination_[count_ + i] = unit;
    count_ += n;  // units past the capacity are only counted
  }
  void putAscii(const char* text, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) put(static_cast<unsigned char>(text[i]));
  }
  // Ends the text after the last stored unit, or in the last place if the output was cut. With
  // capacity 0 nothing is written, so the destination is not touched at all.
  void terminate() {
    if (capacity_) destination_[count_ < capacity_ - 1 ? count_ : capacity_ - 1] = 0;
  }
  uint64_t count() const { return count_; }
  bool tooLong() const { return count_ >= MAX_RESULT; }

 private:
  char16_t* destination_;
  uint64_t capacity_;
  uint64_t count_ = 0;
};

bool isLength(const Directive& directive, const char* name) { return std::strcmp(directive.length, name) == 0; }

// Pads body parts to the width: prefix (sign, "0x") and digits, with zeros between them when the
// zero flag applies.
void emitPadded(Sink& sink, const Directive& directive, const char* prefix, uint64_t prefixLength,
                uint64_t leadingZeros, const char* digits, uint64_t digitCount, bool zeroPad) {
  // Zero padding goes after the prefix, spaces before it: -42 at width 6 gives "-00042" or "
  // -42". Left alignment wins over zero padding, as zeros on the right would change the number.
  const uint64_t body = prefixLength + leadingZeros + digitCount;
  const uint64_t pad = directive.width > 0 && static_cast<uint64_t>(directive.width) > body ? directive.width - body : 0;
  if (!directive.left && !zeroPad) sink.repeat(u' ', pad);
  sink.putAscii(prefix, prefixLength);
  if (!directive.left && zeroPad) sink.repeat(u'0', pad);
  sink.repeat(u'0', leadingZeros);
  sink.putAscii(digits, digitCount);
  if (directive.left) sink.repeat(u' ', pad);
}

void emitInteger(Sink& sink, const Directive& directive, char conversion, uintmax_t magnitude, bool negative) {
  const bool isSigned = conversion == 'd' || conversion == 'i';
  const unsigned base = (conversion == 'o') ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  const char* alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[64];
  uint64_t n = 0;
  // Digits are filled in from the back of the buffer. Zero yields no digits here; its single "0"
  // comes from the minimum digit count below, which is why a precision of 0 prints nothing for it.
  for (uintmax_t v = magnitude; v; v /= base) digits[sizeof(digits) - 1 - n++] = alphabet[v % base];
  const char* first = digits + sizeof(digits) - n;

  char prefix[3];
  uint64_t prefixLength = 0;
  if (isSigned) {
    if (negative) {
      prefix[prefixLength++] = '-';
    } else if (directive.plus) {
      prefix[prefixLength++] = '+';
    } else if (directive.blank) {
      prefix[prefixLength++] = ' ';
    }
  }
  // Zero gets no "0x". Signs belong to the decimal conversions only, so sign and "0x" do not meet
  // in the prefix.
  if (directive.alternate && base == 16 && magnitude) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = conversion;
  }
  // "%.5d" of 42 has two digits and needs five, so three zeros lead: "00042".
  const uint64_t minimumDigits = directive.precision < 0 ? 1 : static_cast<uint64_t>(directive.precision);
  uint64_t zeros = minimumDigits > n ? minimumDigits - n : 0;
  // "#o" makes the first digit a 0.
  if (directive.alternate && base == 8 && zeros == 0 && (n == 0 || *first != '0')) zeros = 1;
  // An explicit precision switches the zero flag off: "%08.3d" of 5 gives five spaces and "005".
  emitPadded(sink, directive, prefix, prefixLength, zeros, first, n, directive.zero && directive.precision < 0);
}

void emitText(Sink& sink, const Directive& directive, const char16_t* text) {
  static const char16_t NULL_TEXT[] = u"(null)";
  // The replacement text obeys width and precision like any other: "%.3s" of null prints "(nu".
  if (!text) text = NULL_TEXT;
  uint64_t n = 0;
  while (text[n] && (directive.precision < 0 || n < static_cast<uint64_t>(directive.precision))) ++n;
  const uint64_t pad = directive.width > 0 && static_cast<uint64_t>(directive.width) > n ? directive.width - n : 0;
  if (!directive.left) sink.repeat(u' ', pad);
  for (uint64_t i = 0; i < n; ++i) sink.put(text[i]);
  if (directive.left) sink.repeat(u' ', pad);
}

// False when the value cannot be printed in fixed notation.
bool emitFloat(Sink& sink, const Directive& directive, char conversion, long double value) {
  const bool upper = conversion >= 'A' && conversion <= 'Z';
  // From here on these two are fixed decimal notation, so the 2^64 limit below holds for them as
  // well.
  if (conversion == 'a') conversion = 'f';
  if (conversion == 'A') conversion = 'F';
  // The sign bit also marks negative zero, which prints as "-0.000000". For a NaN it is ignored
  // below.
  const bool negative = std::signbit(value);
  char sign[1];
  uint64_t signLength = 0;
  if (negative && !std::isnan(value)) {
    sign[signLength++] = '-';
  } else if (directive.plus) {
    sign[signLength++] = '+';
  } else if (directive.blank) {
    sign[signLength++] = ' ';
  }
  if (std::isinf(value) || std::isnan(value)) {
    const char* word = std::isinf(value) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
    // Infinity and NaN are padded with spaces even under the zero flag, since zeros in front of a
    // word would make no sense.
    emitPadded(sink, directive, sign, signLength, 0, word, 3, false);
    return true;
  }
  const long double magnitude = std::fabs(value);
  // Below 2^64 there are at most 20 integer digits; with the point and 19 decimals that makes 40
  // characters, well inside the 64-byte buffer. Exponent forms stay short at any magnitude.
  if ((conversion == 'f' || conversion == 'F') && magnitude >= 18446744073709551616.0L) return false;

  int precision = directive.precision < 0 ? 6 : directive.precision;
  if (precision > MAX_FRACTION_DIGITS) precision = MAX_FRACTION_DIGITS;
  // Builds a format such as "%#.*Lf" for the C library. Width and sign are left out because
  // emitPadded adds them, and the value passed is the magnitude.
  char format[16];
  char* f = format;
  *f++ = '%';
  if (directive.alternate) *f++ = '#';
  *f++ = '.';
  *f++ = '*';
  *f++ = 'L';
  *f++ = conversion;
  *f = 0;
  // Fixed notation below 2^64 with at most 19 decimals, or exponent forms: always short.
  char digits[64];
  const int n = std::snprintf(digits, sizeof(digits), format, precision, magnitude);
  if (n < 0 || n >= static_cast<int>(sizeof(digits))) return false;
  emitPadded(sink, directive, sign, signLength, 0, digits, static_cast<uint64_t>(n),
             directive.zero && !directive.left);
  return true;
}

void emitPointer(Sink& sink, const Directive& directive, const void* pointer) {
  if (!pointer) {
    static const char16_t NIL[] = u"(nil)";
    Directive plain = directive;
    // Without this a precision such as 2 would cut the text to "(n". Width and alignment still
    // apply.
    plain.precision = -1;
    emitText(sink, plain, NIL);
    return;
  }
  Directive hex = directive;
  hex.alternate = true;
  emitInteger(sink, hex, 'x', reinterpret_cast<uintptr_t>(pointer), false);
}

// Stores the units counted so far, including those that did not fit the buffer. The list comes by
// reference so that reading the pointer also advances the caller's list; the two argument readers
// below rely on the same.
void storeCount(const Directive& directive, va_list& args, uint64_t count) {
  if (isLength(directive, "hh")) {
    *va_arg(args, signed char*) = static_cast<signed char>(count);
  } else if (isLength(directive, "h")) {
    *va_arg(args, short*) = static_cast<short>(count);
  } else if (isLength(directive, "l")) {
    *va_arg(args, long*) = static_cast<long>(count);
  } else if (isLength(directive, "ll") || isLength(directive, "L")) {
    *va_arg(args, long long*) = static_cast<long long>(count);
  } else if (isLength(directive, "j")) {
    *va_arg(args, intmax_t*) = static_cast<intmax_t>(count);
  } else if (isLength(directive, "z")) {
    *va_arg(args, size_t*) = static_cast<size_t>(count);
  } else if (isLength(directive, "t")) {
    *va_arg(args, ptrdiff_t*) = static_cast<ptrdiff_t>(count);
  } else {
    *va_arg(args, int*) = static_cast<int>(count);
  }
}

intmax_t signedArgument(const Directive& directive, va_list& args) {
  // Variadic arguments narrower than int arrive as int, so they are read as int and then narrowed:
  // "%hhd" of 300 prints 44.
  if (isLength(directive, "hh")) return static_cast<signed char>(va_arg(args, int));
  if (isLength(directive, "h")) return static_cast<short>(va_arg(args, int));
  if (isLength(directive, "l")) return va_arg(args, long);
  if (isLength(directive, "ll") || isLength(directive, "L")) return va_arg(args, long long);
  if (isLength(directive, "j")) return va_arg(args, intmax_t);
  if (isLength(directive, "z")) return static_cast<intmax_t>(va_arg(args, size_t));
  if (isLength(directive, "t")) return va_arg(args, ptrdiff_t);
  return va_arg(args, int);
}

uintmax_t unsignedArgument(const Directive& directive, va_list& args) {
  if (isLength(directive, "hh")) return static_cast<unsigned char>(va_arg(args, unsigned));
  // The narrowing drops the extended sign bits: "%hu" of -1 prints 65535.
  if (isLength(directive, "h")) return static_cast<unsigned short>(va_arg(args, unsigned));
  if (isLength(directive, "l")) return va_arg(args, unsigned long);
  if (isLength(directive, "ll") || isLength(directive, "L")) return va_arg(args, unsigned long long);
  if (isLength(directive, "j")) return va_arg(args, uintmax_t);
  if (isLength(directive, "z")) return va_arg(args, size_t);
  if (isLength(directive, "t")) return static_cast<uintmax_t>(va_arg(args, ptrdiff_t));
  return va_arg(args, unsigned);
}

// Moves p past the digits and returns 0 if there are none, so "%.f" means precision 0. Growth
// stops once the limit is reached, which keeps the 64-bit value from overflowing, but the
// remaining digits are still skipped.
int readNumber(const char16_t*& p) {
  uint64_t value = 0;
  while (*p >= u'0' && *p <= u'9') {
    if (value < MAX_RESULT) value = value * 10 + (*p - u'0');
    ++p;
  }
  return static_cast<int>(value < MAX_RESULT ? value : MAX_RESULT);
}

}  // namespace

// Returns the length of the complete output without its terminator, so a result not below the
// capacity tells that the text was cut. On failure it returns -1 and sets errno, and the
// destination holds what was written up to there, terminated.
int vformatWide(char16_t* destination, uint64_t capacity, const char16_t* format, va_list argsIn) {
  Sink sink(destination, capacity);
  va_list args;
  // Works on a copy, so the caller's list is not advanced. Each way out has to end the copy: fail
  // does so, and so does the end of the loop.
  va_copy(args, argsIn);
  auto fail = [&](int code) {
    va_end(args);
    sink.terminate();
    errno = code;
    return -1;
  };
  for (const char16_t* p = format; *p;) {
    if (sink.tooLong()) return fail(ERANGE);
    if (*p != u'%') {
      sink.put(*p++);
      continue;
    }
    ++p;
    Directive directive;
    for (;; ++p) {
      if (*p == u'-') {
        directive.left = true;
      } else if (*p == u'+') {
        directive.plus = true;
      } else if (*p == u' ') {
        directive.blank = true;
      } else if (*p == u'#') {
        directive.alternate = true;
      } else if (*p == u'0') {
        directive.zero = true;
      } else if (*p != u'\'') {  // grouping: the C locale groups nothing
        break;
      }
    }
    if (*p == u'*') {
      ++p;
      const int width = va_arg(args, int);
      if (width < 0) directive.left = true;
      // A negative width means left alignment. The smallest int has no positive counterpart, so it
      // becomes the largest one and fails the length check below.
      directive.width = width < 0 ? (width == INT32_MIN ? INT32_MAX : -width) : width;
    } else {
      directive.width = readNumber(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        const int precision = va_arg(args, int);
        // A negative precision argument counts as none given.
        directive.precision = precision < 0 ? -1 : precision;
      } else {
        directive.precision = readNumber(p);
      }
    }
    if ((*p == u'h' || *p == u'l') && p[1] == *p) {
      directive.length[0] = directive.length[1] = static_cast<char>(*p);
      p += 2;
    } else if (*p == u'h' || *p == u'l' || *p == u'j' || *p == u'z' || *p == u't' || *p == u'L') {
      directive.length[0] = static_cast<char>(*p++);
    }
    // Refuses an excessive width before any argument is read. Precision is not checked here; its
    // zeros are merely counted, and tooLong catches them afterwards.
    if (sink.count() + static_cast<uint64_t>(directive.width) >= MAX_RESULT) return fail(ERANGE);
    // A format that ends inside a directive gives NUL here without stepping past the terminator,
    // and lands in the default case.
    const char16_t conversion = *p ? *p++ : u'\0';
    switch (conversion) {
      case u'd':
      case u'i': {
        const intmax_t value = signedArgument(directive, args);
        // Negating as unsigned is defined for the smallest value too: -2^63 gives the magnitude
        // 2^63.
        const uintmax_t magnitude = value < 0 ? uintmax_t(0) - static_cast<uintmax_t>(value)
                                              : static_cast<uintmax_t>(value);
        emitInteger(sink, directive, static_cast<char>(conversion), magnitude, value < 0);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X':
        emitInteger(sink, directive, static_cast<char>(conversion), unsignedArgument(directive, args), false);
        break;
      case u'c': {
        const char16_t unit[2] = {static_cast<char16_t>(va_arg(args, int)), 0};
        Directive one = directive;
        // Any precision in the format is overridden, so "%.0c" still prints its unit.
        one.precision = 1;
        if (unit[0] == 0) {
          // A NUL unit is output like any other.
          const uint64_t pad = directive.width > 1 ? directive.width - 1 : 0;
          if (!directive.left) sink.repeat(u' ', pad);
          sink.put(0);
          if (directive.left) sink.repeat(u' ', pad);
        } else {
          emitText(sink, one, unit);
        }
        break;
      }
      case u's':
        // The argument is a UTF-16 string whatever the length letters say: "%s", "%ls" and "%hs"
        // read the same type.
        emitText(sink, directive, va_arg(args, const char16_t*));
        break;
      case u'p':
        emitPointer(sink, directive, va_arg(args, const void*));
        break;
      case u'n':
        storeCount(directive, args, sink.count());
        break;
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        // A float argument arrives as double, and widening that to long double keeps its value.
        const long double value = isLength(directive, "L") ? va_arg(args, long double)
                                                      : static_cast<long double>(va_arg(args, double));
        if (!emitFloat(sink, directive, static_cast<char>(conversion), value)) return fail(EOVERFLOW);
        break;
      }
      case u'%':
        sink.put(u'%');
        break;
      default:
        // The argument type of an unknown conversion is not known, so the arguments after it could
        // not be read correctly; formatting ends here.
        return fail(EOVERFLOW);
    }
  }
  va_end(args);
  // The last item may have crossed the limit after the check at the loop's top. The fail helper
  // cannot be used here, because it would end the argument list a second time.
  if (sink.tooLong()) {
    sink.terminate();
    errno = ERANGE;
    return -1;
  }
  sink.terminate();
  return static_cast<int>(sink.count());
}

// The result is held in a variable so that the list is ended before returning. Capacity counts
// char16_t units, not bytes, and includes the terminator.
int formatWide(char16_t* destination, uint64_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vformatWide(destination, capacity, format, args);
  va_end(args);
  return result;
}

// Unlike the standard swprintf, which returns a negative value when the buffer is too small, this
// returns the full length, as formatWide does.
int snwprintf(char16_t* destination, uint64_t count, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vformatWide(destination, count, format, args);
  va_end(args);
  return result;
}

}  // namespace utils
