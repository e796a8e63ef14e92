#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gallery_png_test.h"

namespace {

// A scene of the overlays written headless by the gallery, and a few of its pixels.
class UiGalleryOverlaysTest : public GalleryPngTest {
 protected:
};

TEST_F(UiGalleryOverlaysTest, PopoversSceneShowsPanelsArrowsFlyoutAndNotifications) {
  draw("popovers");
  if (!surface_) return;
  // The upper-left popover's panel below its source, its arrow in the strip between them.
  EXPECT_GT(count(30, 90, 180, 140, 0xF9F9F9), 5000);
  EXPECT_GT(count(80, 70, 100, 75, 0xF9F9F9), 20);
  EXPECT_LT(count(20, 70, 40, 75, 0xF9F9F9), 5);  // beside the arrow: the scene's background
  // The lower-right popover above its source.
  EXPECT_GT(count(840, 460, 1000, 520, 0xF9F9F9), 4000);
  // The open flyout's white panel and a notification's dark band at the right.
  EXPECT_GT(count(290, 45, 430, 170, 0xFFFFFF), 10000);
  EXPECT_GT(count(726, 102, 1020, 148, 0x2C2C2E) + count(726, 102, 1020, 148, 0x616161), 5000);
}

TEST_F(UiGalleryOverlaysTest, HelpSceneShowsMarkersAndAnOpenText) {
  draw("help");
  if (!surface_) return;
  // The devices panel's marker: a white disc with the icon, its anchor dot above it.
  EXPECT_GT(count(62, 82, 92, 112, 0xFFFFFF), 150);
  EXPECT_GT(count(56, 46, 64, 54, 0xFFFFFF), 20);
  // The open help text in its white document.
  EXPECT_GT(count(590, 390, 980, 490, 0xFFFFFF), 20000);
}

}  // namespace
