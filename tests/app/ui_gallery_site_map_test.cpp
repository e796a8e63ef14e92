#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"
#include "ui/core/style/ui_style.h"

namespace {

// The site map scene written headless by the gallery (it starts the tile proxy on loopback), and
// the pixels of its pins, badge and callout.
class UiGallerySiteMapTest : public GalleryPngTest {
 protected:
  UiGallerySiteMapTest() : GalleryPngTest(12) {}
  void SetUp() override { draw("site-map"); }
};

TEST_F(UiGallerySiteMapTest, ShowsPinsABadgeAndACalloutInsideThePage) {
  // The page fills the tab right of the list and between the header bars; nothing outside.
  EXPECT_EQ(count(0, 0, 250, 600, 0xFFFFFF), 250 * 600);
  EXPECT_EQ(count(250, 540, 1024, 600, 0xFFFFFF), 774 * 60);
  // The group badge of the two docks: palette colour 21 and its darker rims.
  EXPECT_GT(count(250, 60, 1024, 540, 0x39C0FF), 150);
  // The callout's log-on button in palette colour 32, about 35 px square.
  EXPECT_GT(count(250, 60, 1024, 540, 0x0077B6), 800);
  // The warehouse's pin core in tag colour 6: a hexagon of radius 10, about 260 px.
  const UIColor* c = UIStyle::tagColor(6);
  const auto byte = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
  EXPECT_GT(count(250, 60, 1024, 540, byte(c->r) << 16 | byte(c->g) << 8 | byte(c->b)), 200);
}

}  // namespace
