#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// The start screen's scenes written headless by the gallery, and the pixels that tell its
// pieces apart.
class UiGallerySitesTest : public GalleryPngTest {
 protected:
  static constexpr uint32_t kBackground = 0x141928;  // the scene's dark ground
  static constexpr uint32_t kAccent = 0x0081C7;      // palette 32: the logo glyph, a checked toggle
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
