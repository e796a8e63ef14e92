/*
 * Pins the fixed values of the style layer: palette, tag colours, metrics and icon glyphs, along
 * with the colour arithmetic built on them. Most tests walk a table of expected values; the icon
 * test reads its table from a data file, so the code and that file have to change together. The
 * colour tests also check the way back from HSV and the contrast that adjusted text colours reach.
 */
#include "build_paths.h"

#include "ui/core/style/ui_style.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ui/core/style/e_icon.h"
#include "ui/core/ui_contrast.h"

namespace {

UIColor hex(uint32_t rgb) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, 1.0f};
}

TEST(Style, PaletteTable) {
  // The position in the array is the palette id, so a new colour put in the middle would shift
  // each id after it.
  const uint32_t expected[UIStyle::PALETTE_SIZE] = {
      0xAFB7BA, 0x0077B6, 0x787D80, 0x112D44, 0xF9F9F9, 0x0077B6, 0xFFFFFF, 0x0077B6, 0x045D8C, 0x0093E3, 0x0077B6,
      0x045D8C, 0x0093E3, 0xFF4343, 0xB52323, 0xFF7A7A, 0xEEF2F3, 0xE1E5E6, 0x45484D, 0x6B6F74, 0xF2F2F2, 0x39C0FF,
      0x0077B6, 0xFF4343, 0xFFE400, 0x27A730, 0x898B8E, 0xF2F1F2, 0x60646A, 0x3096EA, 0xFC4348, 0x112D44, 0x0077B6,
      0x00A2FA, 0x0068A0, 0xFFFFFF, 0x4D4D4D, 0xF9F9F9, 0x8D8D8D, 0x45484D, 0x707376};
  for (int32_t id = 0; id < UIStyle::PALETTE_SIZE; ++id) {
    UIColor c;
    EXPECT_EQ(*UIStyle::color(&c, id), hex(expected[id])) << id;
  }
  UIColor half;
  // Id 32 is 0x0077B6 in the table above; only the alpha may differ from the plain lookup.
  UIColor want = hex(0x0077B6);
  want.a = 0.5f;
  EXPECT_EQ(*UIStyle::colorWithAlpha(&half, 32, 0.5f), want);
}

// Index 0 is fully transparent, so the visible tag colours run from 1 to 6.
TEST(Style, TagColours) {
  ASSERT_EQ(UIStyle::tagColorCount(), 7u);
  EXPECT_EQ(UIStyle::tagColor(0)->a, 0.0f);
  EXPECT_EQ(*UIStyle::tagColor(1), hex(0x1ABC9C));
  EXPECT_EQ(*UIStyle::tagColor(6), hex(0xE74C3C));
}

// Hue is a fraction of the full circle: green lies at 120 of 360 degrees, so 1/3. Black and grey
// have no hue and expect 0 for both hue and saturation.
TEST(Style, HsvConversions) {
  struct Case {
    UIColor rgb;
    UIHSV hsv;
  };
  const Case cases[] = {
      {{1, 0, 0, 1}, {0, 1, 1}},
      {{0, 1, 0, 1}, {1.0f / 3.0f, 1, 1}},
      {{0, 0, 1, 1}, {2.0f / 3.0f, 1, 1}},
      {{0, 0, 0, 1}, {0, 0, 0}},
      {{0.5f, 0.5f, 0.5f, 0.3f}, {0, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    UIHSV out;
    UIColor::toHSV(&out, c.rgb);
    EXPECT_NEAR(out.h, c.hsv.h, 1e-6);
    EXPECT_NEAR(out.s, c.hsv.s, 1e-6);
    EXPECT_NEAR(out.v, c.hsv.v, 1e-6);
    const UIColor back = UIColor::fromHSV(out);
    EXPECT_NEAR(back.r, c.rgb.r, 1e-5);
    EXPECT_NEAR(back.g, c.rgb.g, 1e-5);
    EXPECT_NEAR(back.b, c.rgb.b, 1e-5);
    // HSV carries no alpha, so the grey that went in with 0.3 comes back opaque.
    EXPECT_EQ(back.a, 1.0f);
  }
  EXPECT_EQ(UIColor::fromHSV({0.5f, 1, 1}), (UIColor{0, 1, 1, 1}));
}

// Text colours that fall short of 4.5:1 are darkened or lightened until they reach it; those that
// reach it stay as they are.
TEST(Style, ReadableTextReachesTheContrastOnEveryBackground) {
  auto rgb = [](uint32_t v) { return UIColor{((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f, 1}; };
  // The ratio is (lighter + 0.05) / (darker + 0.05) in luminance, so white on black gives 1.05 /
  // 0.05 = 21. The grey below it, at 4.48, just misses 4.5.
  EXPECT_NEAR(UIContrast::ratio(rgb(0x000000), rgb(0xFFFFFF)), 21.0f, 0.01f);
  EXPECT_NEAR(UIContrast::ratio(rgb(0x777777), rgb(0xFFFFFF)), 4.48f, 0.02f);
  struct Case {
    uint32_t background, text;
    bool kept;
  };
  const Case cases[] = {
      {0xFFFFFF, 0xF9F9F9, false},  // nearly white on white
      {0x112D44, 0x003B6A, false},  // dark blue on a darker one
      {0x3498DB, 0x2A7AB0, false},  // a tag colour and its shade
      {0xFF4343, 0xF9F9F9, false},
      {0x000000, 0x000000, false},
      {0xFFFFFF, 0x4D4D4D, true},
      {0x112D44, 0xFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.background << " " << c.text);
    const UIColor text = UIContrast::readableOn(rgb(c.background), rgb(c.text));
    EXPECT_GE(UIContrast::ratio(text, rgb(c.background)), 4.5f);
    // Checked both ways: a colour that is already readable must come back unchanged, and one that
    // is not must differ.
    EXPECT_EQ(text == rgb(c.text), c.kept);
    EXPECT_EQ(text.a, 1.0f);
  }
}

TEST(Style, EveryIconMatchesTheGlyphTable) {
  // Values 12 and 13 share one glyph, so a glyph can't be mapped back to a single icon.
  EXPECT_EQ(std::u16string(iconGlyph(EIcon(12))), std::u16string(iconGlyph(EIcon(13))));
  std::ifstream file(VIRESKA_TEST_DATA_DIR "/../../data/icon_glyphs.tsv");
  ASSERT_TRUE(file.good());
  std::string line;
  int seen = 0;
  while (std::getline(file, line)) {
    // Blank lines, comments and separator lines carry no icon and must not be counted.
    if (line.empty() || line[0] == '#' || line[0] == '-') continue;
    std::istringstream fields(line);
    uint32_t value = 0;
    std::string codePoint;
    fields >> value >> codePoint;
    const char16_t* glyph = iconGlyph(EIcon(value));
    EXPECT_EQ(glyph[0], static_cast<char16_t>(std::stoul(codePoint, nullptr, 16))) << value;
    // The terminator right after the first unit shows that each glyph is one UTF-16 unit long.
    EXPECT_EQ(glyph[1], u'\0');
    ++seen;
  }
  // Icon values start at 0, so a full table has one row more than the last value; a row missing
  // from the file fails here.
  EXPECT_EQ(seen, ICON_Last + 1);
}

TEST(Style, Metrics) {
  EXPECT_EQ(UIStyle::doubleClickTime(), 500u);
  EXPECT_EQ(UIStyle::longPressDuration(), 5'000'000u);  // 500 ms of the 10 MHz counter
  EXPECT_EQ(UIStyle::defaultWindowSize(), (UISize{1024, 768}));
  EXPECT_FLOAT_EQ(UIStyle::pixelsToPhysical(1270.0f), 9.0f);
}

}  // namespace
