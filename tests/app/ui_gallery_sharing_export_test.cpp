#include <gtest/gtest.h>

#include "gallery_png_test.h"

namespace {

// The sharing export scene written headless by the gallery: the export dialog with the tiles of
// three panes, its target the cameras' FTP accounts.
class UiGallerySharingExportTest : public GalleryPngTest {
 protected:
  // The tiles of 290 x 260 in the grid at (310, 50) of the dialog at (62, 10), two to a row.
  static constexpr int kTileX[3] = {372, 662, 372};
  static constexpr int kTileY[3] = {106, 106, 366};
  // Saturated yellow, as the second colour bar has it, in the tile's picture.
  int yellowIn(int tile) const {
    return count(kTileX[tile], kTileY[tile], kTileX[tile] + 260, kTileY[tile] + 160, 0xFFFF00);
  }
  // The pixels of that colour in the tile's top left corner, where a selected tile's triangle is.
  int cornerOf(int tile, uint32_t rgb) const {
    return count(kTileX[tile], kTileY[tile], kTileX[tile] + 20, kTileY[tile] + 20, rgb);
  }
  // The pixels of that colour in the tile's account mark (10 x 10 at (10, 210)).
  int markOf(int tile, uint32_t rgb) const {
    return count(kTileX[tile] + 10, kTileY[tile] + 210, kTileX[tile] + 20, kTileY[tile] + 220, rgb);
  }
};

TEST_F(UiGallerySharingExportTest, TheTilesShowTheirPicturesRightsAndAccountStates) {
  draw("sharing-export");
  if (!surface_) return;
  // The dialog on the scene's background, with its title bar.
  EXPECT_EQ(pixel(30, 300), rgbOf(18));
  EXPECT_EQ(pixel(990, 300), rgbOf(18));
  EXPECT_NE(pixel(200, 30), rgbOf(18));
  EXPECT_EQ(pixel(200, 30), pixel(900, 45));
  // The two cameras that may export show their pictures whole; the one without the right is
  // veiled grey, its yellow gone.
  EXPECT_GT(yellowIn(0), 4000);
  EXPECT_GT(yellowIn(2), 4000);
  EXPECT_EQ(yellowIn(1), 0);
  EXPECT_GT(count(kTileX[1], kTileY[1], kTileX[1] + 260, kTileY[1] + 160, 0xE3E364), 4000);
  // The selected tiles' corner triangle, none on the disabled one.
  for (int tile : {0, 2}) EXPECT_GT(cornerOf(tile, rgbOf(21)), 150) << tile;
  EXPECT_EQ(cornerOf(1, rgbOf(21)), 0);
  // The account marks: green for the ready account, red for the one not ready, none where
  // access is denied.
  EXPECT_GT(markOf(0, rgbOf(25)), 80);
  EXPECT_GT(markOf(2, rgbOf(23)), 80);
  EXPECT_EQ(markOf(1, rgbOf(25)) + markOf(1, rgbOf(23)) + markOf(1, rgbOf(28)), 0);
  // "Access denied" in white across the veiled picture.
  EXPECT_GT(count(kTileX[1] + 40, kTileY[1] + 115, kTileX[1] + 220, kTileY[1] + 145, 0xFFFFFF), 150);
}

}  // namespace
