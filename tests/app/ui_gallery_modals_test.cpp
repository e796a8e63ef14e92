#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// The modals scene written headless by the gallery: a dimmed modal over the content, a drag
// image over the drop target and the first-responder popup above the modal's field.
class UiGalleryModalsTest : public GalleryPngTest {
 protected:
  UiGalleryModalsTest() : GalleryPngTest(4) {}
  void SetUp() override { draw("modals"); }
  // Whether the pixel is the colour, each channel within 3.
  bool near(int x, int y, int r, int g, int b) const {
    const uint32_t p = pixel(x, y);
    const int got[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                        static_cast<int>(p & 0xFF)};
    const int want[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
      if (got[i] - want[i] > 3 || want[i] - got[i] > 3) return false;
    }
    return true;
  }
};

TEST_F(UiGalleryModalsTest, ContentIsDarkenedUnderTheDimmingView) {
  // The swatch (204, 102, 51) and the source tile (51, 153, 77) at 80 % under black at 20 %.
  EXPECT_TRUE(near(100, 150, 163, 82, 41)) << std::hex << pixel(100, 150);
  EXPECT_TRUE(near(100, 440, 41, 122, 61)) << std::hex << pixel(100, 440);
  // The modal's own white panel is not dimmed.
  EXPECT_TRUE(near(600, 380, 255, 255, 255)) << std::hex << pixel(600, 380);
}

TEST_F(UiGalleryModalsTest, TheDragImageFliesAboveTheDimmedTarget) {
  // The screenshot of the source tile, over the target, at full strength.
  EXPECT_GT(count(810, 430, 910, 490, 0x33994D), 5000);
}

TEST_F(UiGalleryModalsTest, ThePopupSitsAboveTheFocusedField) {
  // The callout's fill (162, 186, 210) just above the field at (342, 270).
  EXPECT_GT(count(510, 239, 654, 268, 0xA2BAD2), 1500);
  EXPECT_EQ(count(0, 0, 1024, 230, 0xA2BAD2), 0);
}

}  // namespace
