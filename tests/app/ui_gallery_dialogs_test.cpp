#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// The dialogs scene written headless by the gallery: the bar colours of the dialog kinds, the
// button row and the watermark over a header.
class UiGalleryDialogsTest : public GalleryPngTest {
 protected:
  UiGalleryDialogsTest() : GalleryPngTest(4) {}
  void SetUp() override { draw("dialogs"); }
};

TEST_F(UiGalleryDialogsTest, BarsRowAndWatermark) {
  ASSERT_EQ(cairo_image_surface_get_width(surface_), 1024);
  // The kind-1 dialog at (10, 10): its bar in palette 8 beside the title, its button row in
  // palette 16 between the option and OK.
  EXPECT_EQ(pixel(450, 20), 0x045D8Cu);
  EXPECT_EQ(pixel(250, 190), 0xEEF2F3u);
  // The kind-3 dialog at (560, 10): the red bar of palette 14 left of the title, the header of
  // palette 13, and the watermark glyph over it in white at 30/255.
  EXPECT_EQ(pixel(640, 15), 0xB52323u);
  EXPECT_EQ(pixel(700, 150), 0xFF4343u);
  const uint32_t red = 0xFF4343;
  const uint32_t g = 0x43 + (0xFF - 0x43) * 30 / 255;
  const uint32_t markOverHeader = 0xFF0000 | (g << 8) | g;
  EXPECT_GT(count(854, 56, 1000, 155, markOverHeader), 1000);
  EXPECT_EQ(count(560, 56, 850, 155, markOverHeader), 0);
  EXPECT_GT(count(560, 56, 850, 155, red), 10000);
  // The two-page dialog's back button in the bar's colour, with its glyph.
  EXPECT_EQ(pixel(13, 313), 0x045D8Cu);
  EXPECT_GT(44 * 44 - count(11, 311, 55, 355, 0x045D8C), 50);
  // The navigation controller's clear bar: the back button in palette 32.
  EXPECT_EQ(pixel(455, 325), 0x0077B6u);
}

}  // namespace
