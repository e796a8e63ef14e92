#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// The application dialogs scene written headless by the gallery: the update dialog's header and
// its progress bar at 40 %.
class UiGalleryAppDialogsTest : public GalleryPngTest {
 protected:
  void SetUp() override { draw("app-dialogs"); }
};

TEST_F(UiGalleryAppDialogsTest, HeaderAndProgressBar) {
  ASSERT_EQ(cairo_image_surface_get_width(surface_), 1024);
  // The offer at (10, 10): below its 46-high bar the description header in palette 7.
  EXPECT_EQ(pixel(20, 10 + 46 + 3), rgbOf(7));
  EXPECT_EQ(pixel(520, 10 + 46 + 3), rgbOf(7));
  // The progress page at (514, 10): one 4-high row of the bar, 80 of 200 in palette 25, the
  // rest in palette 16.
  const uint32_t filled = rgbOf(25);
  const uint32_t empty = rgbOf(16);
  int found = -1;
  for (int y = 60; y < 460 && found < 0; ++y) {
    if (pixel(514 + 150 + 10, y) == filled) found = y;
  }
  ASSERT_GE(found, 0) << "no bar in palette 25 on the progress page";
  int left = 514 + 160;
  while (left > 514 && pixel(left - 1, found + 1) == filled) --left;
  int right = 514 + 160;
  while (right < 1014 && pixel(right, found + 1) == filled) ++right;
  EXPECT_NEAR(right - left, 80, 2);
  EXPECT_EQ(pixel(right + 60, found + 1), empty);
  EXPECT_EQ(pixel(left + 40, found + 2), filled);
}

}  // namespace
