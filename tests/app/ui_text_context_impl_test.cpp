/*
 * Exercises a Pango-backed text context by making layouts and checking their metrics, hit tests,
 * range rectangles and drawn pixels. One context serves the whole suite, so formats and custom
 * classes made by one test are still there for the next, and tests must not reuse each other's
 * custom class numbers. Layouts belong to a single test: those made through the fixture's helper
 * are collected and released at teardown, which then expects none to be alive. A layout made
 * directly on the context must be released by the test itself. Expected positions are mostly
 * derived from measurements of other layouts rather than written as fixed numbers.
 */
#include "build_paths.h"

#include <pango/pango.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "app/rendering/font_collection.h"
#include "app/rendering/ui_text_context_impl.h"
#include "rendering/cairo/native_text_layout.h"
#include "surface_fixture.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/ui_rect.h"

namespace {

// The macro has to expand to a string literal, because the path is formed by joining adjacent
// literals.
constexpr const char* kDataFolder = VIRESKA_BINARY_DIR "/data";

class TextContextTest : public ::testing::Test, public SurfaceFixture {
 protected:
  // Runs once before the first test; being static, it can only keep the context in a static
  // member.
  static void SetUpTestSuite() { text_ = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), kDataFolder, nullptr); }
  static void TearDownTestSuite() {
    UITextContextImpl::destroy(text_);
    text_ = nullptr;
  }
  // Releasing comes before counting, so a count above zero points at a layout that a test created
  // directly and did not release.
  void TearDown() override {
    releaseLayouts();
    EXPECT_EQ(text_->liveLayoutCount(), 0u);
  }

  // A layout that is released at the end of the test.
  UINativeTextLayout* layout(const std::u16string& text, uint32_t fontClass, UITextLayoutParams params = {}) {
    // The length is in UTF-16 units, and format size 0 selects the font class's own size.
    UINativeTextLayout* made =
        text_->createTextLayout(text.data(), static_cast<uint32_t>(text.size()), text_->getTextFormat(fontClass, 0),
                                &params);
    // A fatal assertion needs a function returning void, so a null result is only recorded as a
    // failure here and the test carries on with it.
    EXPECT_NE(made, nullptr);
    layouts_.emplace_back(made);
    return made;
  }
  // The list is emptied after the releases so that a second call cannot release the same layouts
  // again.
  void releaseLayouts() {
    for (UINativeTextLayout* made : layouts_) text_->releaseTextLayout(made);
    layouts_.clear();
  }

  // The pixels of text drawn alone on a fresh 80 x 40 frame.
  std::vector<uint32_t> render(const std::u16string& text, uint32_t fontClass) {
    // Each call starts a new frame and draws at the same origin, so two results can be compared
    // pixel by pixel.
    start(80, 40, 1.0f);
    UINativeTextLayout* made = layout(text, fontClass);
    const UIPoint origin{4, 4};
    const UIColor white{1, 1, 1, 1};
    text_->drawTextLayout(made, &origin, &white, context_);
    std::vector<uint32_t> out;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) out.push_back(pixel(x, y));
    return out;
  }

  static UITextContextImpl* text_;
  std::vector<UINativeTextLayout*> layouts_;
};

UITextContextImpl* TextContextTest::text_ = nullptr;

TEST_F(TextContextTest, FontsComeFromTheDataFolder) {
  FontCollection* fonts = text_->getFontCollection();
  EXPECT_EQ(fonts->getCollection(0), nullptr);
  EXPECT_EQ(fonts->getCollection(2), nullptr);
  EXPECT_NE(fonts->getCollection(1), nullptr);
  EXPECT_EQ(fonts->fileCount(), 5u);
  // Both the text family and the icon family have to be visible in the font map, since icon
  // characters inside text depend on the second one.
  for (const char* family : {"Inter", "Tavik Icons"}) {
    PangoFontMap* map = fonts->getFactory();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || std::strcmp(pango_font_family_get_name(families[i]), family) == 0;
    // Pango hands over only the array; the families in it stay owned by the font map and must not
    // be freed.
    g_free(families);
    EXPECT_TRUE(found) << family;
  }
}

TEST_F(TextContextTest, FormatsPerClassAndSize) {
  UITextFormat* body = text_->getTextFormat(1, 0);
  ASSERT_NE(body, nullptr);
  // Size 0 and the class's own size, 16 for class 1, lead to the same record.
  EXPECT_EQ(text_->getTextFormat(1, 16), body);
  EXPECT_EQ(text_->getFontSize(body), 16.0f);
  // Taken as a baseline because the context is shared. The first request for size 18 adds one
  // record and the second finds it again, hence the later sized + 1.
  const uint64_t sized = text_->sizedFormatCount();
  UITextFormat* larger = text_->getTextFormat(1, 18);
  EXPECT_NE(larger, body);
  EXPECT_EQ(text_->getTextFormat(1, 18), larger);
  EXPECT_EQ(text_->sizedFormatCount(), sized + 1);
  EXPECT_EQ(text_->getFontSize(nullptr), 0.0f);
  EXPECT_EQ(text_->getTextFormat(11, 0), nullptr);
  EXPECT_EQ(text_->getTextFormat(22, 0), nullptr);
  const struct {
    uint32_t fontClass;
    float size;
  } sizes[] = {{0, 24}, {2, 11}, {3, 16}, {4, 16}, {5, 200}, {6, 48}, {7, 32}, {8, 20}, {9, 20}, {10, 13}};
  for (const auto& c : sizes) EXPECT_EQ(text_->getFontSize(text_->getTextFormat(c.fontClass, 0)), c.size);

  // The sized table holds twelve records; the least recently used one is remade for a new size.
  std::vector<UITextFormat*> many;
  // Sizes 30 to 41 are twelve new records. The size 18 record made above already holds a place, so
  // it is pushed out on the way and the count stops at 12.
  for (int i = 0; i < 12; ++i) many.push_back(text_->getTextFormat(2, 30.0f + static_cast<float>(i)));
  EXPECT_EQ(text_->sizedFormatCount(), 12u);
  EXPECT_EQ(text_->getTextFormat(2, 30.0f), many[0]);  // now the most recent; 31 is the oldest
  // Size 50 takes over the record of size 31, many[1], because the request just above made size 30
  // recent again.
  UITextFormat* extra = text_->getTextFormat(2, 50.0f);
  EXPECT_EQ(text_->sizedFormatCount(), 12u);
  EXPECT_NE(extra, many[0]);
  EXPECT_EQ(text_->getFontSize(extra), 50.0f);
  EXPECT_EQ(text_->getFontSize(many[0]), 30.0f);
  // Starts at 2 because many[1] now describes size 50; asking for 31 again would push out yet
  // another record.
  for (int i = 2; i < 12; ++i) EXPECT_EQ(text_->getTextFormat(2, 30.0f + static_cast<float>(i)), many[i]);
  UITextLayoutParams params;
  params.maxWidth = params.maxHeight = 1000.0f;
  // This local hides the fixture's helper of the same name, so the layout is not collected and
  // needs the explicit release below. Its height shows that the reused record really lays out text
  // at the new size.
  UINativeTextLayout* layout = text_->createTextLayout(u"50", 2, extra, &params);
  ASSERT_NE(layout, nullptr);
  EXPECT_GT(text_->getTextMetrics(layout).height, 40.0f);
  text_->releaseTextLayout(layout);

  // Class 12 must still be undefined here, which holds only as long as no other test in the suite
  // defines it.
  EXPECT_EQ(text_->getTextFormat(12, 0), nullptr);
  const uint32_t classes[] = {12, 13};
  const float customSizes[] = {30.0f, 9.0f};
  EXPECT_TRUE(text_->defineCustomFontClasses(u"Inter", classes, customSizes, 2));
  EXPECT_EQ(text_->getFontSize(text_->getTextFormat(12, 0)), 30.0f);
  // A custom class answers only to its own size: 31 is refused for a class of 30, while 9 is
  // accepted for class 13, which was defined with 9.
  EXPECT_EQ(text_->getTextFormat(12, 31), nullptr);
  EXPECT_EQ(text_->getFontSize(text_->getTextFormat(13, 9)), 9.0f);
}

// Defining a custom class again changes its record in place: views keep the record they were
// given, and records are never freed while the context lives.
TEST_F(TextContextTest, ACustomClassDefinedAgainKeepsItsRecord) {
  const uint32_t fontClass[] = {14};
  const float first[] = {10.0f};
  ASSERT_TRUE(text_->defineCustomFontClasses(u"Inter", fontClass, first, 1));
  UITextFormat* held = text_->getTextFormat(14, 0);
  ASSERT_NE(held, nullptr);
  const float second[] = {40.0f};
  ASSERT_TRUE(text_->defineCustomFontClasses(u"Inter", fontClass, second, 1));
  // The same pointer must come back, and the held record must already report 40 without being
  // fetched again.
  EXPECT_EQ(text_->getTextFormat(14, 0), held);
  EXPECT_EQ(text_->getFontSize(held), 40.0f);
  UITextLayoutParams params;
  UINativeTextLayout* made = text_->createTextLayout(u"Ag", 2, held, &params);
  ASSERT_NE(made, nullptr);
  // Size 10 would stay well below this height, so the layout must have used the redefined size and
  // not a font kept from the first definition.
  EXPECT_GT(text_->getTextMetrics(made).height, 30.0f);
  text_->releaseTextLayout(made);
}

TEST_F(TextContextTest, IconCharactersInTextDrawFromTheIconFont) {
  // The check-box glyph inside body text draws exactly as in the icon class of the same size.
  const std::vector<uint32_t> inText = render(u"\uE213", 1);
  const std::vector<uint32_t> asIcon = render(u"\uE213", 8);
  const std::vector<uint32_t> unmapped = render(u"\uE001", 1);
  const std::vector<uint32_t> otherIcon = render(u"\uE212", 1);
  EXPECT_EQ(inText, asIcon);
  // Equality alone would also hold if both frames showed the same replacement box; the unmapped
  // and the other icon character rule that out.
  EXPECT_NE(inText, unmapped);
  EXPECT_NE(inText, otherIcon);
  uint64_t ink = 0;
  // The top byte of a pixel is its alpha. The sum must exceed that of twenty fully opaque pixels,
  // so two blank frames cannot pass as equal.
  for (uint32_t p : inText) ink += p >> 24;
  EXPECT_GT(ink, 255u * 20);

  // A letter before the icon keeps the UI font: the icon starts where the letter ends.
  UINativeTextLayout* letter = layout(u"A", 1);
  UINativeTextLayout* both = layout(u"A\uE213", 1);
  UIRect iconRect;
  // The letter is unit 0 and the icon unit 1, so this range of one unit covers the icon alone.
  ASSERT_EQ(text_->getTextRangeRects(both, 1, 1, &iconRect, 1), 1u);
  EXPECT_NEAR(iconRect.left, text_->getTextMetrics(letter).width, 0.01);
  EXPECT_NEAR(iconRect.right - iconRect.left, text_->getTextMetrics(layout(u"\uE213", 8)).width, 0.01);
}

// Text leaves no current point behind: an ellipse stroked after it is drawn alone, without a
// line joining it to where the text began.
TEST_F(TextContextTest, ShapesDrawnAfterTextDoNotJoinTheTextOrigin) {
  start(80, 40, 1.0f);
  const UIPoint origin{60, 2};
  const UIColor white{1, 1, 1, 1};
  text_->drawTextLayout(layout(u"09", 1), &origin, &white, context_);
  context_->strokeEllipse({4, 26, 16, 38}, white, 1.0f);
  // Between the ellipse's right edge (16, 32) and the text's origin: nothing.
  for (int x = 20; x < 56; x += 4) {
    // Follows the straight line from (16, 32) to (60, 2), falling 30 rows over 44 columns. At x =
    // 20 the integer division gives 120 / 44 = 2, so y = 30; at the last step, x = 52, it gives
    // 24, so y = 8.
    const int y = 32 - (x - 16) * 30 / 44;
    EXPECT_EQ(pixel(x, y) >> 24, 0u) << x << "," << y;
  }
  // Column 15 lies just inside the ellipse's right edge. Some ink there shows that the ellipse was
  // drawn and the empty pixels above are not due to a blank frame.
  EXPECT_GT(pixel(15, 32) >> 24, 0u);
}

// Every icon glyph, and the show-password pair the text field draws by code point, is a real
// glyph of the icon font: no replacement box, no glyph borrowed from another font.
TEST_F(TextContextTest, EveryIconGlyphIsInTheIconFont) {
  std::vector<std::u16string> glyphs;
  for (uint32_t icon = 0; icon <= ICON_Last; ++icon) glyphs.emplace_back(iconGlyph(EIcon(icon)));
  glyphs.emplace_back(u"\uE459");
  glyphs.emplace_back(u"\uE457");
  for (const std::u16string& glyph : glyphs) {
    PangoLayout* pango = layout(glyph, 8)->layout;
    // Catches replacement boxes only. A glyph borrowed from another font counts as known, which is
    // why the font of the run is checked as well.
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(pango), 0) << std::hex << uint32_t(glyph[0]);
    // The line belongs to the layout, so it is not released here.
    PangoLayoutLine* line = pango_layout_get_line_readonly(pango, 0);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->runs, nullptr);
    const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
    // Returns a new description that the caller must free, and the family name read below points
    // into it, so the free has to come after the comparison.
    PangoFontDescription* font = pango_font_describe(run->item->analysis.font);
    EXPECT_STREQ(pango_font_description_get_family(font), "Tavik Icons") << std::hex << uint32_t(glyph[0]);
    pango_font_description_free(font);
  }
}

TEST_F(TextContextTest, MetricsCountTrailingBlanksOnOneLineOnly) {
  const float word = text_->getTextMetrics(layout(u"ab", 1)).width;
  const UITextMetrics blanks = text_->getTextMetrics(layout(u"ab  ", 1));
  EXPECT_GT(word, 0.0f);
  EXPECT_GT(blanks.width, word + 4.0f);
  EXPECT_EQ(blanks.lineCount, 1u);
  UITextLayoutParams narrow;
  // Room for one and a half words: the second "ab" must wrap, and the blanks at the break must not
  // widen the first line beyond the word itself.
  narrow.maxWidth = word * 1.5f;
  const UITextMetrics wrapped = text_->getTextMetrics(layout(u"ab  ab", 1, narrow));
  EXPECT_EQ(wrapped.lineCount, 2u);
  EXPECT_NEAR(wrapped.width, word, 0.01);
  EXPECT_EQ(text_->getTextMetrics(nullptr).lineCount, 0u);
}

TEST_F(TextContextTest, AlignmentsEllipsisAndWrapping) {
  // The natural size of the label gives the expected offsets in a 200 x 100 box. A label 40 wide
  // would start at 160 when trailing and at (200 - 40) / 2 = 80 when centred.
  const float width = text_->getTextMetrics(layout(u"Label", 1)).width;
  const float height = text_->getTextMetrics(layout(u"Label", 1)).height;
  // In the flags, 1 asks for an ellipsis and 2 turns wrapping off, so 3 does both.
  const struct {
    const char* name;
    uint32_t horizontal, vertical;
    uint8_t flags;
    float left, top;
  } cases[] = {
      {"leading near", 0, 0, 0, 0.0f, 0.0f},
      {"trailing far", 1, 1, 0, 200.0f - width, 100.0f - height},
      {"centre centre", 2, 2, 0, (200.0f - width) / 2, (100.0f - height) / 2},
      {"trailing, no wrap", 1, 0, 2, 200.0f - width, 0.0f},
      {"centre, no wrap, ellipsis", 2, 2, 3, (200.0f - width) / 2, (100.0f - height) / 2},
      {"unknown values are leading and near", 7, 9, 0, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UITextMetrics metrics = text_->getTextMetrics(layout(u"Label", 1, {c.horizontal, c.vertical, 200, 100, c.flags}));
    EXPECT_NEAR(metrics.left, c.left, 0.05);
    EXPECT_NEAR(metrics.top, c.top, 0.05);
  }
  const std::u16string longText = u"A label much longer than the room it has";
  // The same text in the same 80 pixels under three flag values: 3 shortens it to one line that
  // fits, 2 lets one line run past the width, and 0 wraps it.
  const UITextMetrics ellipsised = text_->getTextMetrics(layout(longText, 1, {0, 0, 80, 100, 3}));
  EXPECT_LE(ellipsised.width, 80.0f);
  EXPECT_EQ(ellipsised.lineCount, 1u);
  const UITextMetrics unwrapped = text_->getTextMetrics(layout(longText, 1, {0, 0, 80, 100, 2}));
  EXPECT_GT(unwrapped.width, 80.0f);
  EXPECT_EQ(unwrapped.lineCount, 1u);
  const UITextMetrics wrapped = text_->getTextMetrics(layout(longText, 1, {0, 0, 80, 100, 0}));
  EXPECT_GT(wrapped.lineCount, 2u);
  EXPECT_LE(wrapped.width, 80.0f);
}

// Lengths past Pango's integer units (FLT_MAX as "no bound", which focused text fields and
// marquee labels pass) count as no bound, and points past them lie beyond the text, not before it.
TEST_F(TextContextTest, LengthsAndPointsPastPangosUnitsAreFarOut) {
  const std::u16string text = u"A label much longer than the room it has";
  const float unbounded = text_->getTextMetrics(layout(text, 1)).width;
  // Pango counts 1024 units to a pixel in a 32-bit int, which ends near 2.1 million pixels. 3.0e6
  // pixels would need about 3.07e9 units, so even the smallest of these widths does not fit.
  for (float width : {FLT_MAX, 3.0e6f, 1.0e30f}) {
    SCOPED_TRACE(width);
    const UITextMetrics metrics = text_->getTextMetrics(layout(text, 1, {0, 0, width, 0, 0}));
    EXPECT_EQ(metrics.lineCount, 1u);
    EXPECT_NEAR(metrics.width, unbounded, 0.01);
  }
  // Ellipsis with wrapping and no bound on the height keeps every line.
  EXPECT_GT(text_->getTextMetrics(layout(text, 1, {0, 0, 80, FLT_MAX, 1})).lineCount, 2u);
  UINativeTextLayout* made = layout(u"abc", 1);
  // Half the height keeps the points level with the line, so only x decides the result: 3 is the
  // end of "abc" and -1 means before the text. A far right point whose conversion turned negative
  // would wrongly give -1.
  const float y = text_->getTextMetrics(made).height / 2;
  const struct {
    float x;
    int32_t expected;
  } points[] = {{3.0e6f, 3}, {FLT_MAX, 3}, {-3.0e6f, -1}, {-FLT_MAX, -1}};
  for (const auto& p : points) {
    const UIPoint point{p.x, y};
    EXPECT_EQ(text_->hitTestPoint(made, &point, nullptr), p.expected) << p.x;
  }
}

TEST_F(TextContextTest, HitTestsReturnUtf16Positions) {
  UINativeTextLayout* made = layout(u"abc", 1);
  const UITextMetrics metrics = text_->getTextMetrics(made);
  UIRect a;
  // The measured box of the first letter places the points below, so they fall in its left and
  // right halves whatever the font's widths are.
  ASSERT_EQ(text_->getTextRangeRects(made, 0, 1, &a, 1), 1u);
  const float y = metrics.height / 2;
  const struct {
    const char* name;
    UIPoint point;
    int32_t expected;
  } cases[] = {
      {"left half of a", {a.left + 0.2f * a.width(), y}, 0},
      {"right half of a: trailing", {a.left + 0.8f * a.width(), y}, 1},
      {"right of the last character", {metrics.width + 20, y}, 3},
      {"left of the text", {-5, y}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_->hitTestPoint(made, &c.point, nullptr), c.expected);
  }
  UIRect caret;
  const UIPoint inside{a.left + 0.2f * a.width(), y};
  text_->hitTestPoint(made, &inside, &caret);
  EXPECT_NEAR(caret.left, a.left, 0.01);
  EXPECT_NEAR(caret.right, a.right, 0.01);
  const UIPoint outside{metrics.width + 20, y};
  text_->hitTestPoint(made, &outside, &caret);
  // Beyond the last character there is no box to return, so the caret collapses to zero width but
  // keeps a height.
  EXPECT_EQ(caret.left, caret.right);
  EXPECT_GT(caret.bottom, caret.top);
  EXPECT_EQ(text_->hitTestPoint(nullptr, &inside, nullptr), -1);
}

// Right-to-left text: a hit inside a character gives that character's box as the caret, left
// edge first, as for left-to-right text; positions count in the text's order.
TEST_F(TextContextTest, RightToLeftCaretsAreTheCharactersBoxes) {
  // Three Hebrew letters: position 0 is the rightmost on screen, yet positions still count from
  // the first letter stored.
  UINativeTextLayout* made = layout(u"\u05D0\u05D1\u05D2", 1);
  const float y = text_->getTextMetrics(made).height / 2;
  for (uint32_t position = 0; position < 3; ++position) {
    SCOPED_TRACE(position);
    UIRect box;
    ASSERT_EQ(text_->getTextRangeRects(made, position, 1, &box, 1), 1u);
    ASSERT_GT(box.width(), 0.0f);
    // The right half of a right-to-left character is its leading half.
    const UIPoint leading{box.left + 0.8f * box.width(), y};
    UIRect caret;
    EXPECT_EQ(text_->hitTestPoint(made, &leading, &caret), static_cast<int32_t>(position));
    EXPECT_NEAR(caret.left, box.left, 0.01);
    EXPECT_NEAR(caret.right, box.right, 0.01);
    const UIPoint trailing{box.left + 0.2f * box.width(), y};
    // The left half is the trailing one here, so the hit moves on to the next position; for the
    // last letter that is 3, the end of the text.
    EXPECT_EQ(text_->hitTestPoint(made, &trailing, nullptr), static_cast<int32_t>(position + 1));
  }
}

TEST_F(TextContextTest, SurrogatePairsCountAsTwoUnits) {
  // U+1D400 (mathematical bold A) is two UTF-16 units and four UTF-8 bytes.
  const std::u16string text = u"x\U0001D400y";
  ASSERT_EQ(text.size(), 4u);
  UINativeTextLayout* made = layout(text, 1);
  UIRect x, pair, y;
  ASSERT_EQ(text_->getTextRangeRects(made, 0, 1, &x, 1), 1u);
  // The range spans both units of the pair, and its box must fit exactly between its neighbours.
  ASSERT_EQ(text_->getTextRangeRects(made, 1, 2, &pair, 1), 1u);
  ASSERT_EQ(text_->getTextRangeRects(made, 3, 1, &y, 1), 1u);
  EXPECT_NEAR(pair.left, x.right, 0.01);
  EXPECT_NEAR(y.left, pair.right, 0.01);
  EXPECT_GT(pair.width(), 0.0f);
  const float middle = text_->getTextMetrics(made).height / 2;
  const UIPoint pairLeft{pair.left + 0.2f * pair.width(), middle};
  const UIPoint pairRight{pair.left + 0.8f * pair.width(), middle};
  const UIPoint yLeft{y.left + 0.2f * y.width(), middle};
  EXPECT_EQ(text_->hitTestPoint(made, &pairLeft, nullptr), 1);
  // The trailing half skips the whole pair, from 1 to 3, and never lands on 2 between the
  // surrogates. A UTF-8 offset that was not converted back would show as 1 + 4 = 5.
  EXPECT_EQ(text_->hitTestPoint(made, &pairRight, nullptr), 3);
  EXPECT_EQ(text_->hitTestPoint(made, &yLeft, nullptr), 3);
}

TEST_F(TextContextTest, RangeRectanglesAreCappedAtSixteen) {
  std::u16string lines;
  for (int i = 0; i < 30; ++i) lines += u"ab\n";
  UINativeTextLayout* made = layout(lines, 1);
  UIRect rects[32];
  // All 30 lines are in the range and the array has room for 32, so the 16 comes from the
  // context's own cap. With a capacity of 3 the smaller limit wins.
  EXPECT_EQ(text_->getTextRangeRects(made, 0, static_cast<uint32_t>(lines.size()), rects, 32), 16u);
  EXPECT_EQ(text_->getTextRangeRects(made, 0, static_cast<uint32_t>(lines.size()), rects, 3), 3u);
  // The rectangles come in line order from the top; these are the three written by the second
  // call.
  EXPECT_LT(rects[0].bottom, rects[2].bottom);
  EXPECT_EQ(text_->getTextRangeRects(nullptr, 0, 1, rects, 3), 0u);
}

}  // namespace
