#include "foundation/utils/text_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string toUtf8(const std::u16string& text, int* error, uint64_t capacity = 64) {
  std::vector<char> out(capacity);
  const uint64_t n = utils::utf16ToUtf8(text.data(), 2 * text.size(), out.data(), out.size(), error);
  return std::string(out.data(), n);
}

std::u16string toUtf16(const std::string& text, int* error, uint64_t capacityUnits = 64) {
  std::vector<char16_t> out(capacityUnits);
  const uint64_t n = utils::utf8ToUtf16(text.data(), text.size(), out.data(), 2 * out.size(), error);
  return std::u16string(out.data(), n / 2);
}

TEST(TextConversion, Utf16ToUtf8Cases) {
  struct Case {
    std::u16string input;
    std::string expected;
    int error;
  };
  const Case cases[] = {
      {u"abc", "abc", utils::TE_None},
      {u"\u00e4\u20ac", "\xC3\xA4\xE2\x82\xAC", utils::TE_None},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", utils::TE_None},            // surrogate pair
      {u"a\xD83D", "a\xEF\xBF\xBD", utils::TE_InvalidInput},           // lone high at the end
      {u"\xD83Dx", "\xEF\xBF\xBDx", utils::TE_InvalidInput},           // high then no low
      {u"\xDE00z", "\xEF\xBF\xBDz", utils::TE_InvalidInput},           // lone low
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", utils::TE_InvalidInput},  // reversed pair
  };
  for (const Case& c : cases) {
    int error = 99;
    EXPECT_EQ(toUtf8(c.input, &error), c.expected);
    EXPECT_EQ(error, c.error);
  }
}

TEST(TextConversion, Utf16ToUtf8EdgesOfBuffers) {
  int error = 0;
  // An odd last byte becomes U+FFFD.
  const char16_t text[] = u"ab";
  char out[16];
  EXPECT_EQ(utils::utf16ToUtf8(text, 3, out, sizeof(out), &error), 4u);
  EXPECT_EQ(std::string(out, 4), "a\xEF\xBF\xBD");
  EXPECT_EQ(error, utils::TE_InvalidInput);

  // An encoding that does not fit is not split.
  EXPECT_EQ(toUtf8(u"a\u20ac", &error, 3), "a");
  EXPECT_EQ(error, utils::TE_NoSpace);

  // The size needed is reported without an output.
  EXPECT_EQ(utils::utf16ToUtf8(u"\u20ac\xD83D\xDE00", 6, nullptr, 0, &error), 7u);
  EXPECT_EQ(utils::utf16ToUtf8(nullptr, 4, out, sizeof(out), &error), 0u);
  EXPECT_EQ(error, utils::TE_InvalidInput);
  EXPECT_EQ(utils::utf16ToUtf8(text, 4, out, 0, &error), 0u);
  EXPECT_EQ(error, utils::TE_NoSpace);

  alignas(2) char shared[32] = {};
  EXPECT_EQ(utils::utf16ToUtf8(reinterpret_cast<char16_t*>(shared), 8, shared + 4, 16, &error), 0u);
  EXPECT_EQ(error, utils::TE_Overlap);
}

TEST(TextConversion, Utf8ToUtf16Cases) {
  struct Case {
    std::string input;
    std::u16string expected;
    int error;
  };
  const Case cases[] = {
      {"abc", u"abc", utils::TE_None},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", utils::TE_None},
      {"\xC0\x80", u"\xFFFD", utils::TE_InvalidInput},                   // overlong NUL
      {"\xE0\x80\xAF", u"\xFFFD", utils::TE_InvalidInput},               // overlong '/'
      {"\xED\xA0\x80", u"\xFFFD", utils::TE_InvalidInput},               // surrogate code point
      {"\xF4\x90\x80\x80", u"\xFFFD", utils::TE_InvalidInput},           // above U+10FFFF
      {"\xF8\x88\x80\x80\x80z", u"\xFFFDz", utils::TE_InvalidInput},     // 5-byte form, whole
      {"\xFC\x84\x80\x80\x80\x80", u"\xFFFD", utils::TE_InvalidInput},   // 6-byte form, whole
      {"\x80z", u"\xFFFDz", utils::TE_InvalidInput},                     // stray continuation
      {"\xE2\x82z", u"\xFFFDz", utils::TE_InvalidInput},                 // cut by an ASCII byte
      {"a\xE2\x82", u"a\xFFFD", utils::TE_InvalidInput},                 // cut by the end
      {"\xF0\x9F\x98", u"\xFFFD", utils::TE_InvalidInput},
      {"\xFF", u"\xFFFD", utils::TE_InvalidInput},
  };
  for (const Case& c : cases) {
    int error = 99;
    EXPECT_EQ(toUtf16(c.input, &error), c.expected) << c.input.size();
    EXPECT_EQ(error, c.error);
  }
}

TEST(TextConversion, Utf8TruncatedAtEveryLengthNeverReadsPastTheEnd) {
  // Each prefix is copied into its own exact-size heap block so that ASan sees any over-read.
  const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
  for (size_t length = 1; length <= text.size(); ++length) {
    std::vector<char> exact(text.begin(), text.begin() + length);
    char16_t out[16];
    int error = 0;
    utils::utf8ToUtf16(exact.data(), exact.size(), out, sizeof(out), &error);
    const bool boundary = length == 1 || length == 3 || length == 6 || length == 10;
    EXPECT_EQ(error, boundary ? utils::TE_None : utils::TE_InvalidInput) << length;
  }
}

TEST(TextConversion, PairThatDoesNotFitIsNotSplit) {
  int error = 0;
  EXPECT_EQ(toUtf16("a\xF0\x9F\x98\x80", &error, 2), u"a");
  EXPECT_EQ(error, utils::TE_NoSpace);
}

TEST(TextConversion, TerminatingForms) {
  std::string longText(300, 'x');
  char16_t wide[256];
  EXPECT_TRUE(utils::utf8ToWide(longText.c_str(), wide, 256));
  EXPECT_EQ(utils::wideLength(wide), 255u);

  EXPECT_FALSE(utils::utf8ToWide("", wide, 256));
  EXPECT_EQ(wide[0], 0);

  char narrow[8];
  EXPECT_EQ(utils::wideToUtf8(u"\u00e4\u00e4\u00e4\u00e4", narrow, sizeof(narrow)), 6u);
  EXPECT_STREQ(narrow, "\xC3\xA4\xC3\xA4\xC3\xA4");
  EXPECT_EQ(utils::wideToUtf8(u"", narrow, sizeof(narrow)), 0u);
  EXPECT_STREQ(narrow, "");
}

// The plain ASCII road and the encoder's give the same bytes, whole or cut at the capacity, and a
// text with one unit outside ASCII anywhere goes the encoder's way.
TEST(TextConversion, WideToUtf8AsciiAndMixedTexts) {
  struct Case {
    const char16_t* text;
    size_t capacity;
    const char* expected;
  } cases[] = {
      {u"Camera", 16, "Camera"},
      {u"Camera", 7, "Camera"},
      {u"Camera", 6, "Camer"},
      {u"Camera", 2, "C"},
      {u"\u007f~", 8, "\x7F~"},
      {u"Cam\u00e9ra", 16, "Cam\xC3\xA9ra"},
      {u"Cam\u00e9ra", 5, "Cam"},  // the two-byte unit does not fit, so it is left out whole
      {u"\u00e9", 8, "\xC3\xA9"},
      {u"abc\U0001F600", 16, "abc\xF0\x9F\x98\x80"},
      {u"ab\xD800", 8, "ab\xEF\xBF\xBD"},  // a lone surrogate becomes U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    char narrow[32];
    std::memset(narrow, 'x', sizeof narrow);
    const uint64_t bytes = utils::wideToUtf8(c.text, narrow, c.capacity);
    EXPECT_EQ(bytes, std::strlen(c.expected));
    EXPECT_STREQ(narrow, c.expected);
    EXPECT_EQ(narrow[c.capacity], 'x');  // nothing written past the capacity
  }
}

TEST(TextConversion, AsciiForms) {
  char narrow[16];
  EXPECT_TRUE(utils::narrowToASCII(u"M\u00fcller", narrow, sizeof(narrow)));
  EXPECT_STREQ(narrow, "M?ller");
  EXPECT_TRUE(utils::narrowToASCII(u"abcdef", narrow, 4));
  EXPECT_STREQ(narrow, "abc");
  EXPECT_FALSE(utils::narrowToASCII(u"", narrow, sizeof(narrow)));

  char16_t wide[4];
  // Reads at most capacity bytes: the source here has no terminator within them.
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_TRUE(utils::widenASCII(unterminated, wide, 4));
  EXPECT_EQ(std::u16string(wide), u"abc");
}

}  // namespace
