#include "foundation/utils/parse_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(ParseWideDecimalInt, Table) {
  struct Case {
    const char16_t* text;
    int32_t expected;
  } cases[] = {
      {u"0", 0},
      {u"42", 42},
      {u"+17", 17},
      {u"-17", -17},
      {u"-0", 0},
      {u"007", 7},
      {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
      // 16 digits are read and saturate at the 32-bit limits; a 17th character is not looked at.
      {u"2147483648", INT32_MAX},
      {u"-99999999999", INT32_MIN},
      {u"9999999999999999", INT32_MAX},
      {u"99999999999999999", INT32_MAX},
      {u"0000000000000123", 123},
      {u"0000000000000123x", 123},
      {u"00000000000001234", 123},
      {u"-0000000000000009z", -9},
      {u"12a", 0},
      {u"a12", 0},
      {u" 12", 0},
      {u"1 2", 0},
      {u"--1", 0},
      {u"+-1", 0},
      {u"", 0},
      {u"+", 0},
      {u"-", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utils::parseWideDecimalInt(c.text, nullptr), c.expected) << std::u16string(c.text).size();
  }
}

TEST(ParseWideDecimalInt, EndPointerStopsTheRead) {
  const char16_t* text = u"12345x";
  EXPECT_EQ(utils::parseWideDecimalInt(text, text + 3), 123);
  EXPECT_EQ(utils::parseWideDecimalInt(text, text + 5), 12345);
  EXPECT_EQ(utils::parseWideDecimalInt(text, text + 6), 0);
  EXPECT_EQ(utils::parseWideDecimalInt(text, text), 0);
  const char16_t* sign = u"-5";
  EXPECT_EQ(utils::parseWideDecimalInt(sign, sign + 1), 0);
  // The terminator ends the read before a later end pointer.
  const char16_t buffer[] = {u'4', u'2', 0, u'x'};
  EXPECT_EQ(utils::parseWideDecimalInt(buffer, buffer + 4), 42);
  EXPECT_EQ(utils::parseWideDecimalInt(nullptr, nullptr), 0);
}

TEST(ParseDecimalInt, ReadsNarrowTextAsTheWideReaderDoes) {
  const char* cases[] = {"0", "42", "+17", "-17", "007", "2147483647", "-2147483648", "-99999999999",
                         "00000000000001234", "12a", "", "-", "--1"};
  for (const char* c : cases) {
    const std::u16string wide(c, c + std::char_traits<char>::length(c));
    EXPECT_EQ(utils::parseDecimalInt(c, nullptr), utils::parseWideDecimalInt(wide.c_str(), nullptr)) << c;
  }
  const char* text = "8443/x";
  EXPECT_EQ(utils::parseDecimalInt(text, text + 4), 8443);
  EXPECT_EQ(utils::parseDecimalInt(nullptr, nullptr), 0);
}

TEST(PowerOfTen, ExactBelowTwentyAndInfinityForHugeExponents) {
  EXPECT_EQ(utils::powerOfTen(0), 1.0);
  EXPECT_EQ(utils::powerOfTen(19), 1e19);
  EXPECT_EQ(utils::powerOfTen(20), 1e20);
  EXPECT_EQ(utils::powerOfTen(308), 1e308);
  EXPECT_TRUE(std::isinf(utils::powerOfTen(999999999)));
  EXPECT_TRUE(std::isinf(utils::powerOfTen(UINT32_MAX)));
}

TEST(ParseWideDecimal, Table) {
  struct Case {
    const char16_t* text;
    bool ok;
    double value;
  } cases[] = {
      {u"12,5", true, 12.5},
      {u"12.5", true, 12.5},
      {u"-0.5", true, -0.5},
      {u"-12.25", true, -12.25},
      {u"+3", true, 3.0},
      {u"1.5e2", true, 150.0},
      {u"2e-1", true, 0.2},
      {u"1e+2", true, 100.0},
      {u"1,5e-2", true, 0.015},
      {u"", true, 0.0},
      {u"-", true, 0.0},
      {u".", true, 0.0},
      {u"1e", true, 1.0},
      {u".5", true, 0.5},
      {u"-180.000000", true, -180.0},
      {u"12345678901234567", true, 2147483647.0},   // saturates in 32 bits
      {u"0.12345678901234567", true, 0.12345678901234567},
      {u"1.2.3", false, 0.0},
      {u"1,2.3", false, 0.0},
      {u"1e2e3", false, 0.0},
      {u"1e2.5", false, 0.0},
      {u"e5", false, 0.0},
      {u"1+2", false, 0.0},
      {u"1-2", false, 0.0},
      {u"1e-+2", false, 0.0},
      {u"1E2", false, 0.0},
      {u"abc", false, 0.0},
      {u" 1", false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    double v = 99.0;
    EXPECT_EQ(utils::parseWideDecimal(c.text, &v), c.ok);
    EXPECT_NEAR(v, c.value, std::abs(c.value) * 1e-15);
  }
  double v = 99.0;
  EXPECT_FALSE(utils::parseWideDecimal(nullptr, &v));
  EXPECT_EQ(v, 0.0);
}

TEST(ParseWideDecimal, HugeExponentsGiveInfinityOrZero) {
  double v = 0.0;
  ASSERT_TRUE(utils::parseWideDecimal(u"1e999999999", &v));
  EXPECT_TRUE(std::isinf(v));
  ASSERT_TRUE(utils::parseWideDecimal(u"-1e999999999", &v));
  EXPECT_TRUE(std::isinf(v) && v < 0);
  ASSERT_TRUE(utils::parseWideDecimal(u"1e-999999999", &v));
  EXPECT_EQ(v, 0.0);
  // The exponent saturates instead of overflowing when it is negated.
  ASSERT_TRUE(utils::parseWideDecimal(u"1e-99999999999", &v));
  EXPECT_EQ(v, 0.0);
  ASSERT_TRUE(utils::parseWideDecimal(u"0e999999999", &v));
  EXPECT_EQ(v, 0.0);
}

}  // namespace
