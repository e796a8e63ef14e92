#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// The controls scene written headless by the gallery, and a few of its pixels.
class UiGalleryTest : public GalleryPngTest {
 protected:
  void SetUp() override { draw("controls"); }
};

TEST_F(UiGalleryTest, ControlsSceneShowsItsPieces) {
  EXPECT_EQ(cairo_image_surface_get_width(surface_), 1024);
  EXPECT_EQ(cairo_image_surface_get_height(surface_), 600);
  EXPECT_EQ(pixel(1000, 590), 0xFFFFFFu);
  // The focused field: its border and a selection in palette 21.
  EXPECT_GT(count(600, 50, 601, 82, 0x39C0FF), 20);
  EXPECT_GT(count(640, 52, 700, 80, 0x39C0FF), 200);
  // The password field draws mask glyphs in its text area, the cut label its text.
  EXPECT_GT(144 * 24 - count(636, 104, 780, 128, 0xFFFFFF), 30);
  EXPECT_GT(200 * 20 - count(20, 50, 220, 70, 0xFFFFFF), 100);
}

}  // namespace
