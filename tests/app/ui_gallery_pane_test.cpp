#include <gtest/gtest.h>

#include "gallery_png_test.h"

namespace {

// The image pane scene written headless by the gallery, and a few of its pixels.
class UiGalleryPaneTest : public GalleryPngTest {};

TEST_F(UiGalleryPaneTest, TheFocusedPaneShowsItsTitleBarPictureAndRecordingLivePanel) {
  draw("pane");
  if (!surface_) return;
  // The title bar of the focused pane, beside the image settings button and the popover.
  EXPECT_GT(count(470, 20, 630, 58, rgbOf(20)), 3000);
  // Its picture: the colour bars the view converted, not the pane's background.
  EXPECT_LT(count(300, 150, 620, 300, rgbOf(20)), 100);
  EXPECT_GT(count(250, 150, 320, 300, 0x00FF00), 5000);
  EXPECT_GT(count(420, 150, 480, 300, 0xFF0000), 5000);
  // The recording "REC" in the recording red at the bar's left end.
  EXPECT_GT(count(17, 376, 77, 435, 0xE20015), 20);
  // The second pane plays on its own: its frame in palette 22.
  EXPECT_GT(count(652, 20, 653, 280, rgbOf(22)), 200);
}

}  // namespace
