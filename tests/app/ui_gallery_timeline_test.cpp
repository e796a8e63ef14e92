#include <gtest/gtest.h>

#include <algorithm>

#include "gallery_png_test.h"

namespace {

// The timeline scene written headless by the gallery: the full bar at (10, 22) 250 x 570 with its
// timeline from y 74 to 528, the compact bars' timelines at (400, 422) and (400, 520), 595 x 60.
class UiGalleryTimelineTest : public GalleryPngTest {
 protected:
  void SetUp() override { draw("timeline"); }
  // The most pixels of one row of the rectangle that pass the test.
  template <typename Test>
  int bestRow(int x0, int y0, int x1, int y1, Test test) const {
    int best = 0;
    for (int y = y0; y < y1; ++y) {
      int n = 0;
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = pixel(x, y);
        n += test(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF));
      }
      best = std::max(best, n);
    }
    return best;
  }
};

TEST_F(UiGalleryTimelineTest, BarsShowTheCursorSlicesAndEvents) {
  const auto cursor = [](int r, int g, int b) { return r > 230 && g > 40 && g < 95 && b > 40 && b < 95; };
  const auto slice = [](int r, int g, int b) { return b > 120 && b > r + 80 && b > g + 25; };
  const auto event = [](int r, int g, int b) { return r > 180 && g < 40 && b < 60; };
  // The full bar: the cursor line across it.
  EXPECT_GT(bestRow(10, 74, 260, 528, cursor), 150);
  // Both compact bars: a row of slices and a row of events along most of the timeline.
  for (int top : {422, 520}) {
    EXPECT_GT(bestRow(400, top, 995, top + 60, slice), 400) << top;
    EXPECT_GT(bestRow(400, top, 995, top + 60, event), 100) << top;
  }
}

}  // namespace
