#include <gtest/gtest.h>

#include "gallery_png_test.h"

namespace {

// The workspace view scene written headless by the gallery: the view at x 112 in editing.
class UiGalleryWorkspaceViewTest : public GalleryPngTest {
 protected:
  // Pixels of the rectangle that are not the view's background (palette 18).
  int drawnOn(int x0, int y0, int x1, int y1) const { return (x1 - x0) * (y1 - y0) - count(x0, y0, x1, y1, rgbOf(18)); }
};

TEST_F(UiGalleryWorkspaceViewTest, TheEditingViewShowsItsLayoutFavoriteAndDone) {
  draw("workspace-view");
  if (!surface_) return;
  // The scene around the view, and the view's own background below its wall.
  EXPECT_GT(count(0, 0, 100, 600, rgbOf(17)), 58000);
  EXPECT_GT(count(120, 515, 400, 590, rgbOf(18)), 20000);
  // "Done" (740, 1) 50 x 44 shown, and the layout panel moved left of it: its last button ends
  // before x 740.
  EXPECT_GT(drawnOn(852, 8, 902, 38), 40);
  EXPECT_LT(drawnOn(842, 8, 851, 38), 10);
  EXPECT_GT(drawnOn(812, 8, 842, 38), 20);
  // The favorite panel's name "Entrance *" right of its star.
  EXPECT_GT(drawnOn(145, 10, 230, 34), 100);
  // The 2 x 2 layout: its four cells in one colour, which no other cell of the editing grid has.
  const uint32_t cell = pixel(415, 222);
  EXPECT_NE(cell, rgbOf(18));
  EXPECT_GT(count(320, 168, 705, 393, cell), 70000);
  EXPECT_LT(count(130, 58, 309, 157, cell) + count(715, 403, 894, 502, cell), 100);
}

}  // namespace
