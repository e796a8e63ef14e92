#include <gtest/gtest.h>

#include "gallery_png_test.h"

namespace {

// The image pane scene written headless by the gallery, and a few of its pixels.
class UiGalleryPaneTest : public GalleryPngTest {};

TEST_F(UiGalleryPaneTest, TheFocusedPaneShowsItsTitleBarPictureAndRecordingLivePanel) {
  draw("pane");
  if (!surface_) return;
  // The live pane, fitted to its 16:9 picture at 620 wide: its title bar right of the camera's
  // name, below it the colour bars its video view converted.
  EXPECT_GT(count(200, 20, 380, 58, rgbOf(20)), 5000);
  EXPECT_LT(count(300, 150, 620, 300, rgbOf(20)), 100);
  EXPECT_GT(count(250, 150, 320, 300, 0x00FF00), 5000);
  EXPECT_GT(count(420, 150, 480, 300, 0xFF0000), 5000);
  // Its bar along the bottom edge covers the picture, with "REC" in the recording red at its left.
  EXPECT_GT(count(100, 200, 165, 300, 0xFFFF00), 3000);
  EXPECT_LT(count(100, 355, 165, 405, 0xFFFF00), 50);
  EXPECT_GT(count(17, 351, 77, 409, 0xE20015), 20);
  // The picture starts right below the title bar, laid out in the view its aspect fitted.
  EXPECT_GT(count(250, 62, 320, 72, 0x00FF00), 500);
  // The image settings popover stands open over the picture, its panel white.
  EXPECT_GT(count(100, 140, 215, 220, 0xFFFFFF), 6000);
  // The second pane plays on its own: its frame in palette 22, and in its bar the replay panel's
  // blue pause button and the timeline's red cursor.
  EXPECT_GT(count(652, 20, 653, 240, rgbOf(22)), 200);
  EXPECT_GT(count(775, 213, 811, 249, 0x0077B6), 400);
  EXPECT_GT(count(940, 215, 960, 250, 0xFF4343), 20);
}

}  // namespace
