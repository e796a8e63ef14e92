#include "foundation/utils/parse_decimal.h"

#include <gtest/gtest.h>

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
      // 16 digits are read (and wrap in 32 bits); a 17th character is not looked at.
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

}  // namespace
