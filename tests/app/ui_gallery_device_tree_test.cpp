#include <gtest/gtest.h>

#include <cstdint>

#include "gallery_png_test.h"

namespace {

// The device tree scene written headless by the gallery, and the pixels of its pieces.
class UiGalleryDeviceTreeTest : public GalleryPngTest {
 protected:
  void SetUp() override { draw("device-tree"); }
};

TEST_F(UiGalleryDeviceTreeTest, TheTreeShowsItsRowsAndTheFavoritePanelItsStates) {
  constexpr uint32_t kRed = 0xE20015u;
  // The opened camera row shows its snapshot: the first and the last colour bar.
  EXPECT_GT(count(30, 150, 45, 200, 0xC0C0C0u), 500);
  EXPECT_GT(count(230, 150, 245, 200, 0x0000C0u), 500);
  // The collapsed "Yard" group's badge is red; the unreachable "Gate" has a red status icon.
  EXPECT_GT(count(55, 312, 100, 338, kRed), 100);
  EXPECT_GT(count(215, 350, 250, 380, kRed), 25);
  // The stars' middles: none shown (no fill), shown (light grey), changed (dark grey).
  EXPECT_EQ(pixel(318, 62), rgbOf(18));
  EXPECT_GT(count(314, 138, 322, 146, rgbOf(0)), 30);
  EXPECT_GT(count(314, 218, 322, 226, rgbOf(2)), 30);
}

}  // namespace
