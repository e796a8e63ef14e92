#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// The settings dialog scene written headless by the gallery: the dialog at (10, 10), 500 wide and
// 512 high, and its update row.
class UiGalleryUserSettingsTest : public GalleryPngTest {
 protected:
  void SetUp() override { draw("user-settings"); }
};

TEST_F(UiGalleryUserSettingsTest, DialogSizeAndTheUpdateRow) {
  ASSERT_EQ(cairo_image_surface_get_width(surface_), 1024);
  // The button footer (palette 16) ends with the dialog's 512th row; the scene's white follows.
  EXPECT_EQ(pixel(260, 10 + 511), rgbOf(16));
  EXPECT_EQ(pixel(260, 10 + 512), rgbOf(6));
  // The row's items start at x 247: the checked toggle (palette 0), then 40 + 10 further on the
  // outline of "Check now" (palette 19, its title's dark grey) with white before it.
  EXPECT_EQ(pixel(252, 187), rgbOf(0));
  EXPECT_EQ(pixel(247 + 40 + 10, 192), rgbOf(19));
  EXPECT_EQ(pixel(247 + 40 + 8, 192), rgbOf(6));
}

}  // namespace
