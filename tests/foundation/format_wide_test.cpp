/*
 * Compares a printf-style formatter for UTF-16 text with the C library and pins down where it goes
 * its own way. expectSameAsSnprintf runs both engines on the same arguments and compares text and
 * return value; it serves the integer, length-modifier and floating-point tests. The remaining
 * tests state their expected text themselves, because they cover UTF-16 input, behaviour peculiar
 * to this formatter, truncation and failures.
 */
#include "foundation/utils/format_wide.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Turns each char into one unit without decoding, which is right for the ASCII text used here.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Formats with both engines: the wide one must give the C library's text, unit for unit.
template <typename... Args>
void expectSameAsSnprintf(const char* format, Args... args) {
  char narrow[512];
  const int expected = std::snprintf(narrow, sizeof(narrow), format, args...);
  // The format is widened from the narrow one, so both engines work from the same characters.
  const std::u16string wideFormat = widen(format);
  char16_t wide[512];
  const int result = utils::formatWide(wide, 512, wideFormat.c_str(), args...);
  EXPECT_EQ(result, expected) << format;
  EXPECT_EQ(std::u16string(wide), widen(narrow)) << format;
}

TEST(FormatWide, IntegersMatchTheCLibrary) {
  const char* formats[] = {"%d",  "%5d",  "%-5d|", "%05d", "%+d",  "% d",  "%.3d", "%8.3d",
                           "%-8.3d|", "%08.3d", "%.0d", "%i", "%u",  "%o",   "%#o",  "%x",
                           "%#x", "%#X",  "%#08x", "%X",  "%+05d", "%-+6d|", "% 05d", "%#.0o"};
  // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
  const int values[] = {0, 7, -7, 42, 123456, -2147483647 - 1, 2147483647};
  for (const char* format : formats) {
    for (int value : values) expectSameAsSnprintf(format, value);
  }
  expectSameAsSnprintf("%*d|%-*d|", 6, 12, 6, 12);
  // A negative width from an argument means left-aligned in its absolute value, and a negative
  // precision, as in the last line, counts as none given.
  expectSameAsSnprintf("%*d|", -6, 12);
  expectSameAsSnprintf("%.*d|", 4, 12);
  expectSameAsSnprintf("%.*d|", -1, 12);
}

TEST(FormatWide, LengthModifiersMatchTheCLibrary) {
  // The modifiers cut the values first: 300 becomes 44 in eight bits and 257 becomes 1; below,
  // 70000 becomes 4464 in sixteen.
  expectSameAsSnprintf("%hhd %hhu %hhx", 300, 300, 255 + 2);
  expectSameAsSnprintf("%hd %hu", 70000, 70000);
  expectSameAsSnprintf("%ld %lu %lx", -5000000000L, 5000000000UL, 0xfedcba9876UL);
  expectSameAsSnprintf("%lld %llu", -9223372036854775807LL - 1, 18446744073709551615ULL);
  expectSameAsSnprintf("%jd %zu %zx %td", intmax_t(-3), size_t(99), size_t(255), ptrdiff_t(-4));
}

TEST(FormatWide, FloatsMatchTheCLibrary) {
  const char* formats[] = {"%f",   "%.2f",  "%10.3f", "%-10.3f|", "%010.3f", "%+f",  "% f",
                           "%.0f", "%#.0f", "%e",     "%.3E",     "%12.4e",  "%g",   "%G",
                           "%.10g", "%#g",  "%-+12.2e|", "%.19f", "%F"};
  // Negative zero is included because its sign has to be printed.
  const double values[] = {0.0, -0.0, 1.5, -2.25, 3.14159265358979, 1e-7, 123456789.125, 1e18};
  for (const char* format : formats) {
    for (double value : values) expectSameAsSnprintf(format, value);
  }
  expectSameAsSnprintf("%Lf %Le", 2.5L, -1e300L);
}

TEST(FormatWide, OwnRules) {
  // Holds what one call produced; the field named expected is the text formatWide wrote, which
  // check compares with the wanted text.
  struct Case {
    std::u16string expected;
    int result;
  };
  char16_t out[128];
  auto run = [&](const char16_t* format, auto... args) {
    const int n = utils::formatWide(out, 128, format, args...);
    return Case{std::u16string(out), n};
  };
  // The return value has to be the length in UTF-16 units, without the terminator.
  auto check = [](const Case& got, const std::u16string& expected) {
    EXPECT_EQ(got.expected, expected);
    EXPECT_EQ(got.result, static_cast<int>(expected.size()));
  };
  // The pair D83D DE00 is one character but counts as two units, so the result here is 5.
  check(run(u"[%s]", u"\u00e4\xD83D\xDE00"), u"[\u00e4\xD83D\xDE00]");  // UTF-16 text
  check(run(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]");
  check(run(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
  check(run(u"%p", static_cast<void*>(nullptr)), u"(nil)");
  check(run(u"%c%c", int(u'\u00fc'), int(u'x')), u"\u00fcx");
  check(run(u"%f %F %e %E", INFINITY, -INFINITY, NAN, NAN), u"inf -INF nan NAN");
  check(run(u"%6f|%-6F|", INFINITY, INFINITY), u"   inf|INF   |");
  check(run(u"%a %A", 1.5, 2.25), u"1.500000 2.250000");  // %a prints like %f
  check(run(u"%.25f", 0.5), u"0.5000000000000000000");  // at most 19 digits after the point
  check(run(u"100%%"), u"100%");
  // The apostrophe flag is accepted but groups nothing.
  check(run(u"%'d", 1234567), u"1234567");

  char buffer[32];
  // The address differs from run to run, so the expected text comes from the C library.
  std::snprintf(buffer, sizeof(buffer), "%p", static_cast<void*>(out));
  check(run(u"%p", static_cast<void*>(out)), widen(buffer));

  // %n stores the units produced so far: 3 after "abc" and 6 after "abc de".
  int count = -1;
  long long longCount = -1;
  check(run(u"abc%n de%lln", &count, &longCount), u"abc de");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(longCount, 6);
}

TEST(FormatWide, TruncationKeepsCountingAndTerminates) {
  char16_t out[5] = {u'#', u'#', u'#', u'#', u'#'};
  // Room for five units means four of text and the terminator; the result is still the full length
  // of 10.
  EXPECT_EQ(utils::formatWide(out, 5, u"%s", u"0123456789"), 10);
  EXPECT_EQ(std::u16string(out), u"0123");

  // The full text is nine spaces and the digit, so the cut leaves three spaces.
  char16_t padded[4];
  EXPECT_EQ(utils::formatWide(padded, 4, u"%10d", 5), 10);
  EXPECT_EQ(std::u16string(padded), u"   ");

  // Nothing is written with capacity 0, but the length is still reported.
  EXPECT_EQ(utils::formatWide(nullptr, 0, u"%d", 12345), 5);
}

TEST(FormatWide, SnwprintfIntoTheViewsSixteenUnits) {
  struct {
    int value;
    const char16_t* width;
    int length;
    std::u16string shown;
  } cases[] = {
      {-2147483647 - 1, u"%d", 11, u"-2147483648"},
      {7, u"%15d", 15, u"              7"},
      {7, u"%16d", 16, u"               "},  // cut: the result says how long it would be
  };
  for (const auto& c : cases) {
    char16_t out[16];
    EXPECT_EQ(utils::snwprintf(out, 16, c.width, c.value), c.length) << c.value;
    EXPECT_EQ(std::u16string(out), c.shown) << c.value;
  }
}

TEST(FormatWide, Failures) {
  char16_t out[64];
  // errno is reset before each failing call, so that a value left by an earlier one cannot satisfy
  // the check.
  errno = 0;
  EXPECT_EQ(utils::formatWide(out, 64, u"x%fy", 18446744073709551616.0), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  // What came before the failing conversion stays in the buffer, terminated.
  EXPECT_EQ(std::u16string(out), u"x");
  // Just under 2^64 still prints.
  EXPECT_GT(utils::formatWide(out, 64, u"%.0f", 18446744073709549568.0), 0);
  // This is 2^64 - 2048, the largest double below the limit.
  EXPECT_EQ(std::u16string(out), u"18446744073709549568");
  // Exponent forms have no such limit.
  EXPECT_EQ(utils::formatWide(out, 64, u"%.1e", 1e300), 8);

  errno = 0;
  EXPECT_EQ(utils::formatWide(out, 64, u"%k"), -1);
  EXPECT_EQ(errno, EOVERFLOW);

  errno = 0;
  // A width as large as the largest int is refused with a different errno from the other two
  // failures.
  EXPECT_EQ(utils::formatWide(out, 64, u"%2147483647d", 1), -1);
  EXPECT_EQ(errno, ERANGE);
}

}  // namespace
