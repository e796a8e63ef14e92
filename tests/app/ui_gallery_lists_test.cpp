#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// The lists scene written headless by the gallery, and the pixels of its pieces.
class UiGalleryListsTest : public GalleryPngTest {
 protected:
  void SetUp() override { draw("lists"); }
};

TEST_F(UiGalleryListsTest, ListsSceneShowsItsPieces) {
  // Row 1 highlighted, row 2 selected.
  EXPECT_EQ(pixel(150, 60), 0xA2BAD2u);
  EXPECT_EQ(pixel(150, 130), 0x628CB2u);
  // The dragged row's slot: the indicator's left border in palette 21.
  EXPECT_EQ(pixel(10, 250), 0x39C0FFu);
  EXPECT_EQ(pixel(60, 240), 0xFFFFFFu);
  // The honeycomb: the first row starts at the left, the second one shifted right.
  EXPECT_NE(pixel(330, 260), 0xFFFFFFu);
  EXPECT_EQ(pixel(330, 360), 0xFFFFFFu);
  EXPECT_NE(pixel(400, 360), 0xFFFFFFu);
  // The document's rule and its picture (a green field under a sky).
  EXPECT_EQ(pixel(800, 317), 0x222222u);
  EXPECT_EQ(pixel(840, 405), 0x2E8B3Cu);
}

}  // namespace
