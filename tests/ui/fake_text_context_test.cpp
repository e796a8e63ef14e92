/*
 * Pins the numbers that the fake text context gives for sizes, alignment, wrapping, hit tests and
 * ranges. Layouts are created and released by hand, and the live count shows that none is left
 * over.
 */
#include "kit/fake_text_context.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The kit's text metrics are what every later layout test relies on.
TEST(FakeTextContext, DeterministicMetricsTable) {
  uitest::FakeTextContext text;
  struct Case {
    std::u16string text;
    uint32_t fontClass;
    UITextLayoutParams params;
    UITextMetrics expected;
  };
  const Case cases[] = {
      {u"abcd", 1, {0, 0, 100, 40, 0}, {0, 0, 32, 20, 1}},
      {u"abcd", 0, {0, 0, 200, 40, 0}, {0, 0, 48, 30, 1}},  // 24 DIP font
      {u"abcd", 1, {1, 2, 100, 40, 0}, {68, 10, 32, 20, 1}},
      {u"ab\ncdef", 1, {2, 0, 100, 100, 0}, {34, 0, 32, 40, 2}},
      {u"abcdefghij", 1, {0, 0, 40, 100, 0}, {0, 0, 40, 40, 2}},       // wraps after 5
      {u"abcdefghij", 1, {0, 0, 40, 100, 2}, {0, 0, 80, 20, 1}},       // no wrap
  };
  for (const Case& c : cases) {
    UINativeTextLayout* layout = text.createTextLayout(c.text.data(), static_cast<uint32_t>(c.text.size()),
                                                       text.getTextFormat(c.fontClass, 0), &c.params);
    const UITextMetrics m = text.getTextMetrics(layout);
    EXPECT_EQ(m.left, c.expected.left);
    EXPECT_EQ(m.top, c.expected.top);
    EXPECT_EQ(m.width, c.expected.width);
    EXPECT_EQ(m.height, c.expected.height);
    EXPECT_EQ(m.lineCount, c.expected.lineCount);
    text.releaseTextLayout(layout);
  }
  EXPECT_EQ(text.liveCount(), 0u);
}

TEST(FakeTextContext, FormatsHitTestsAndRanges) {
  uitest::FakeTextContext text;
  EXPECT_EQ(text.getTextFormat(1, 0), text.getTextFormat(1, 16));
  UITextFormat* sized = text.getTextFormat(1, 18);
  // Asking again for the same class and size returns the same format object, so pointers can be
  // compared.
  EXPECT_EQ(sized, text.getTextFormat(1, 18));
  EXPECT_NE(sized, text.getTextFormat(1, 0));
  EXPECT_EQ(text.getTextFormat(11, 0), nullptr);
  EXPECT_EQ(text.getFontSize(nullptr), 0.0f);
  const uint32_t custom[1] = {12};
  const float sizes[1] = {30};
  // Class 12 exists from here on, with the size given for it.
  EXPECT_TRUE(text.defineCustomFontClasses(u"Inter", custom, sizes, 1));
  EXPECT_EQ(text.getFontSize(text.getTextFormat(12, 0)), 30.0f);

  const std::u16string word = u"abcd";
  const UITextLayoutParams params{0, 0, 100, 20, 0};
  UINativeTextLayout* layout = text.createTextLayout(word.data(), 4, text.getTextFormat(1, 0), &params);
  const UIPoint beyond{90, 5};
  const UIPoint first{3, 5};
  const UIPoint trailing{13, 5};
  UIRect caret;
  EXPECT_EQ(text.hitTestPoint(layout, &beyond, &caret), 4);
  EXPECT_EQ(caret, (UIRect{24, 0, 24, 20}));
  EXPECT_EQ(text.hitTestPoint(layout, &first, &caret), 0);
  EXPECT_EQ(caret, (UIRect{0, 0, 8, 20}));
  // x = 13 falls in the second character, 8 to 16, beyond its middle at 12, so the position after
  // it is returned. The caret rectangle is optional.
  EXPECT_EQ(text.hitTestPoint(layout, &trailing, nullptr), 2);
  UIRect rects[2];
  // Characters 1 and 2 share a line and merge into one rectangle from 8 to 24.
  EXPECT_EQ(text.getTextRangeRects(layout, 1, 2, rects, 2), 1u);
  EXPECT_EQ(rects[0], (UIRect{8, 0, 24, 20}));
  text.releaseTextLayout(layout);
}

}  // namespace
