#include <gtest/gtest.h>

#include "gallery_png_test.h"

namespace {

// The status cover scene written headless by the gallery: panes of 336 x 100 below 18-pixel
// captions, three to a row from (4, 2); the fifth row holds kind 22 and kind 24 with its flag set.
class UiGalleryStatusCoverTest : public GalleryPngTest {
 protected:
  void SetUp() override { draw("status-cover"); }
  // The pane's top-left corner for cell i.
  static int left(int i) { return 4 + (i % 3) * 340; }
  static int top(int i) { return 2 + (i / 3) * 120 + 18; }
};

TEST_F(UiGalleryStatusCoverTest, CoversGlyphsAndTheTalkbackPane) {
  // Kind 0: the opaque cover (palette 20), the failure glyph in palette 23 above the text in 36.
  EXPECT_EQ(pixel(left(0) + 10, top(0) + 10), rgbOf(20));
  EXPECT_GT(count(left(0) + 148, top(0) + 20, left(0) + 188, top(0) + 60, rgbOf(23)), 40);
  EXPECT_GT(count(left(0) + 100, top(0) + 60, left(0) + 236, top(0) + 80, rgbOf(36)), 20);
  // Kind 24 with the flag: no cover colour, the picture shows, the glyph and text in palette 37.
  const int talk = 13;
  EXPECT_EQ(count(left(talk), top(talk), left(talk) + 120, top(talk) + 100, rgbOf(20)), 0);
  EXPECT_GT(count(left(talk) + 148, top(talk) + 20, left(talk) + 188, top(talk) + 60, rgbOf(37)), 40);
}

}  // namespace
