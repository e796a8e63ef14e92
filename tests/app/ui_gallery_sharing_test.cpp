#include <gtest/gtest.h>

#include "gallery_png_test.h"

namespace {

// The sharing scene written headless by the gallery: the exports popover above the panel with
// five jobs, and the panel's bar.
class UiGallerySharingTest : public GalleryPngTest {
 protected:
  // Pixels of the rectangle darker than the threshold in every channel.
  int darkIn(int x0, int y0, int x1, int y1, int threshold = 128) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = pixel(x, y);
        n += static_cast<int>((p >> 16) & 0xFF) < threshold && static_cast<int>((p >> 8) & 0xFF) < threshold &&
             static_cast<int>(p & 0xFF) < threshold;
      }
    return n;
  }
  // Row i of the job table (rows of 60 below the title, the two actions and "Progress...").
  static int rowTop(int row) { return kTop + 161 + 60 * row; }
  // The dark pixels of a quarter of the row's icon (x 23 to 77, y 8 to 37 of the row).
  int iconQuarter(int row, bool right, bool bottom) const {
    const int x = right ? 51 : 36, y = rowTop(row) + (bottom ? 23 : 9);
    return darkIn(x, y, x + 15, y + 14);
  }
  // The popover: 320 wide at x 20, 4 x 40 + 1 + 5 x 60 high, its bottom above the panel.
  static constexpr int kLeft = 20, kTop = 549 - 461;
};

TEST_F(UiGallerySharingTest, ThePopoverShowsEachJobsStateAboveThePanel) {
  draw("sharing");
  if (!surface_) return;
  // The popover's size: the scene's background (past its shadow) above it and beside it, its
  // rows inside.
  EXPECT_EQ(pixel(180, kTop - 6), rgbOf(18));
  EXPECT_EQ(pixel(kLeft + 325, 300), rgbOf(18));
  EXPECT_EQ(pixel(kLeft + 318, rowTop(0) + 5), rgbOf(6));
  EXPECT_GT(count(kLeft, kTop + 2, kLeft + 320, kTop + 38, rgbOf(4)), 320 * 36 / 2);
  EXPECT_GT(count(kLeft, rowTop(0), kLeft + 320, rowTop(5), rgbOf(6)), 320 * 300 * 3 / 4);
  // Running at 42 %: the pie fills its top right quarter and leaves the top left open.
  EXPECT_GT(iconQuarter(0, true, false), 3 * iconQuarter(0, false, false));
  // The live job's glyph: a filled dot, the same in every quarter.
  for (bool right : {false, true}) EXPECT_GT(iconQuarter(1, right, false), 40) << right;
  // The finished jobs' ticks: nothing in the top left quarter, the stroke through the right half.
  for (int row : {2, 3}) {
    EXPECT_EQ(iconQuarter(row, false, false), 0) << row;
    EXPECT_GT(iconQuarter(row, true, false) + iconQuarter(row, true, true), 30) << row;
  }
  // The failed job's ring in every quarter.
  for (bool right : {false, true})
    for (bool bottom : {false, true}) EXPECT_GT(iconQuarter(4, right, bottom), 10) << right << bottom;
  // Actions in the first four rows ("Pause", "Pause", "Open", "Copy link"), none for the export
  // without recordings; the cancel buttons only for the running jobs.
  for (int row = 0; row < 5; ++row) {
    const int action = darkIn(kLeft + 233, rowTop(row) + 20, kLeft + 287, rowTop(row) + 40, 200);
    const int cancel = darkIn(kLeft + 296, rowTop(row) + 20, kLeft + 317, rowTop(row) + 40, 200);
    EXPECT_EQ(action > 10, row < 4) << row;
    EXPECT_EQ(cancel > 10, row < 2) << row;
  }
  // The panel below: its icon and title on the bar, and its progress bar filled in part.
  EXPECT_EQ(pixel(600, 570), rgbOf(39));
  EXPECT_GT(count(26, 581, 44, 586, rgbOf(25)), 0);
  EXPECT_GT(count(26, 581, 44, 586, rgbOf(28)), 0);
}

}  // namespace
