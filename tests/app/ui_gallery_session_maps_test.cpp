#include <gtest/gtest.h>

#include "gallery_png_test.h"

namespace {

// The map pane, device page and grid layouts scenes written headless by the gallery (the map
// scenes start the tile proxy on loopback), and the pixels of their tiles, pins, tracked objects
// and the unsaved layout.
class UiGallerySessionMapsTest : public GalleryPngTest {
 protected:
  UiGallerySessionMapsTest() : GalleryPngTest(12) {}
};

TEST_F(UiGallerySessionMapsTest, TheMapPaneShowsPinsAGroupThePulseAndTrackedObjects) {
  draw("map-pane");
  if (IsSkipped() || HasFatalFailure()) return;
  // The header band in palette 20 above the map.
  EXPECT_GT(count(300, 0, 900, 44, rgbOf(20)), 20000);
  // The focused camera's dot and ring in the pin colour, palette 24.
  EXPECT_GT(count(1, 44, 1023, 599, rgbOf(24)), 60);
  // The group marker in palette 21.
  EXPECT_GT(count(1, 44, 1023, 599, rgbOf(21)), 150);
  // Tracked objects and their trails in palette 23.
  EXPECT_GT(count(1, 44, 1023, 599, rgbOf(23)), 100);
}

TEST_F(UiGallerySessionMapsTest, TheDevicePageMapShowsTheTilesAndTheCamerasPin) {
  draw("config-pane");
  if (IsSkipped() || HasFatalFailure()) return;
  // The tile proxy's light and dark squares fill the location section's map (x 571 - 981).
  EXPECT_GT(count(571, 274, 981, 530, 0xD6D6D6), 20000);
  EXPECT_GT(count(571, 274, 981, 530, 0x393939), 20000);
  // The camera's editable pin with its heading in the pin colour, palette 24.
  EXPECT_GT(count(571, 274, 981, 530, rgbOf(24)), 150);
}

TEST_F(UiGallerySessionMapsTest, TheUnsavedWallLayoutIsMarkedWithAStar) {
  draw("grid-layouts");
  if (IsSkipped() || HasFatalFailure()) return;
  // The editing bar's selector at x 640 - 90 shows the wall's layout in the unsaved colour with
  // the "*" in palette 30 beside it.
  EXPECT_GT(count(550, 50, 605, 94, 0xA2BAD2), 100);
  EXPECT_GT(count(585, 55, 605, 90, rgbOf(30)), 3);
  // The open list of the saved layouts in palette 1.
  EXPECT_GT(count(700, 110, 750, 290, rgbOf(1)), 1500);
}

}  // namespace
