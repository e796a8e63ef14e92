#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// The start screen's scenes written headless by the gallery, and the pixels that tell its
// pieces apart.
class UiGallerySitesTest : public GalleryPngTest {
 protected:
  static constexpr uint32_t kBackground = 0x141928;  // the scene's dark ground
  static constexpr uint32_t kAccent = 0x0077B6;      // palette 32: the logo glyph, a checked toggle
};

TEST_F(UiGallerySitesTest, GridPageShowsTheHoneycombBetweenHeaderAndFooter) {
  draw("sites");
  if (HasFatalFailure() || IsSkipped()) return;
  // The header's logo glyph and the checked grid toggle beside the unchecked map toggle.
  EXPECT_EQ(pixel(5, 5), kAccent);
  EXPECT_EQ(pixel(456, 545), kAccent);
  EXPECT_EQ(pixel(516, 545), kBackground);
  // The first tile, Airport cargo with tag colour 3, centred vertically in its page: its
  // hexagon's middle is coloured, the corner of its square shows the page's background.
  constexpr uint32_t kFirstTile = 0x9B59B6;
  EXPECT_EQ(pixel(100, 248), kFirstTile);
  EXPECT_NE(pixel(15, 150), kFirstTile);
  EXPECT_NE(pixel(15, 150), kBackground);
  // The second row starts half a step to the right.
  EXPECT_NE(pixel(190, 420), pixel(2, 420));
  EXPECT_EQ(pixel(190, 420), 0xE67E22u);
  // The maker's logo at the right of the footer.
  EXPECT_NE(pixel(899, 572), kBackground);
  EXPECT_EQ(pixel(880, 572), kBackground);
  // Add site in its own colour left of Edit.
  EXPECT_EQ(pixel(862, 86), kAccent);
}

// Each text of a tile, as drawn, stands out from its tile by 4.5:1 at its strokes: the name and the
// device count of tiles in several tag colours, and the offline mark.
TEST_F(UiGallerySitesTest, TileTextsReachTheContrastInThePixels) {
  draw("sites");
  if (HasFatalFailure() || IsSkipped()) return;
  auto luminance = [](uint32_t rgb) {
    double sum = 0;
    const double weights[3] = {0.0722, 0.7152, 0.2126};
    for (int i = 0; i < 3; ++i) {
      const double c = ((rgb >> (8 * i)) & 0xFF) / 255.0;
      sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  struct Case {
    const char* what;
    int x0, y0, x1, y1;  // the text's box
    uint32_t background;
  };
  const Case cases[] = {
      {"Airport cargo's name", 25, 238, 175, 262, 0x9B59B6},
      {"Airport cargo's count", 98, 298, 122, 318, 0x9B59B6},
      {"Bridge control's count", 278, 298, 296, 318, 0xE74C3C},
      {"Elbe tunnel's count", 818, 298, 834, 318, 0x3498DB},
      {"Stadium's count", 728, 453, 750, 473, 0x1ABC9C},
      {"the offline mark", 350, 437, 390, 449, 0xFF4343},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double best = 1;
    for (int y = c.y0; y < c.y1; ++y) {
      for (int x = c.x0; x < c.x1; ++x) {
        const double a = luminance(pixel(x, y)) + 0.05, b = luminance(c.background) + 0.05;
        best = std::max(best, a > b ? a / b : b / a);
      }
    }
    EXPECT_GE(best, 4.5);
  }
}

TEST_F(UiGallerySitesTest, MapToggleShowsTheSiteListBesideTheMap) {
  draw("sites-map");
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(pixel(456, 545), kBackground);
  EXPECT_EQ(pixel(516, 545), kAccent);
  // The list column, 250 wide, and the map right of it.
  EXPECT_NE(pixel(100, 300), kBackground);
  EXPECT_NE(pixel(600, 300), pixel(100, 300));
  // The footer stays the screen's.
  EXPECT_EQ(pixel(200, 570), kBackground);
}

}  // namespace
