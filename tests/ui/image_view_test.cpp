/*
 * Checks how an image view fits a picture into its frame, how a masked view fills a polygon with
 * it, and how the points of a circular mask are made. Pictures are empty bitmaps with a stated
 * size, which is enough because the views are judged by rectangles and recorded draw calls. The
 * circle helper supplies the polygon for the mask test and is then tested alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kit/recording_draw_context.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/image_view.h"
#include "ui/masked_image_view.h"

namespace {

// The size comes only from the holder's bounds; the bitmap has no native handle attached, so no
// graphics context is needed.
UIBitmapHolder image(float w, float h) {
  UIBitmapHolder holder;
  holder.bitmap = UIBitmap::create();
  holder.bounds = {0, 0, w, h};
  return holder;
}

TEST(ImageView, ContentModes) {
  // Fill takes the larger scale and fit the smaller. For 100 x 50 in 100 x 100 the scales are 1
  // and 2: fill gives 200 x 100 starting at (100 - 200) / 2 = -50, and fit gives 100 x 50 starting
  // at 25. The centred 151 wide picture starts at floor(-25.5) = -26. With a 1 px border the fit
  // area is 98 x 98, so the picture becomes 98 x 49 with its top at 1 + 24.5 = 25.5.
  struct Case {
    uint32_t mode;
    UISize imageSize;
    float border;
    UIRect expected;
  } cases[] = {
      {UIImageView::CM_Natural, {100, 50}, 0, {0, 0, 100, 50}},
      {UIImageView::CM_Stretch, {100, 50}, 0, {0, 0, 100, 100}},
      {UIImageView::CM_AspectFill, {100, 50}, 0, {-50, 0, 150, 100}},
      {UIImageView::CM_AspectFit, {100, 50}, 0, {0, 25, 100, 75}},
      {UIImageView::CM_Centre, {100, 50}, 0, {0, 25, 100, 75}},
      {UIImageView::CM_AspectFillBottomLeft, {100, 50}, 0, {0, 0, 200, 100}},
      // Larger than the view: starts at the floor of the negative half difference.
      {UIImageView::CM_Centre, {151, 120}, 0, {-26, -10, 125, 110}},
      // A 1 px border moves modes 1 to 4 inward, lifts the bottom in 5; mode 0 ignores it.
      {UIImageView::CM_Natural, {100, 50}, 1, {0, 0, 100, 50}},
      {UIImageView::CM_Stretch, {100, 50}, 1, {1, 1, 99, 99}},
      {UIImageView::CM_AspectFit, {100, 50}, 1, {1, 25.5f, 99, 74.5f}},
      {UIImageView::CM_Centre, {100, 50}, 1, {0, 25, 100, 75}},
      {UIImageView::CM_AspectFillBottomLeft, {100, 50}, 1, {0, 1, 196, 99}},
  };
  for (const Case& c : cases) {
    auto view = std::make_shared<UIImageView>(UIPoint{}, UISize{100, 100});
    if (c.border > 0) view->setBorder(15, {0, 0, 0, 1}, c.border);
    view->setImage(image(c.imageSize.width, c.imageSize.height));
    view->setContentMode(c.mode);
    view->computeImageRect(*view->getSize());
    EXPECT_EQ(view->getImageRect(), c.expected) << c.mode << " border " << c.border;
  }
  auto offset = std::make_shared<UIImageView>(image(100, 50), UIPoint{}, UISize{100, 100});
  offset->setContentMode(UIImageView::CM_AspectFit);
  offset->setImageOffset({3, -2});
  // Fitting gives {0, 25, 100, 75}, and the offset (3, -2) then moves all four edges without
  // changing the size.
  EXPECT_EQ(offset->getImageRect(), (UIRect{3, 23, 103, 73}));
  UIRect bounds;
  offset->getContentBounds(&bounds);
  EXPECT_EQ(bounds, offset->getImageRect());
  offset->clearImage();
  offset->getContentBounds(&bounds);
  // Without a picture the view's own area is reported, and the offset set earlier no longer
  // counts.
  EXPECT_EQ(bounds, (UIRect{0, 0, 100, 100}));
}

TEST(MaskedImageView, FewerThanThreePointsDrawNothing) {
  uitest::RecordingDrawContext ctx;
  ctx.beginFrame(100, 100, 1.0f);
  ctx.setSize({100, 100});
  auto view = std::make_shared<UIMaskedImageView>(UIPoint{}, UISize{100, 100});
  view->setBackgroundColor({1, 0, 0, 1});
  view->setImage(image(100, 100));
  const UIPoint two[2] = {{0, 0}, {10, 10}};
  view->setMaskPolygon(two, 2);
  float insets[4];
  const UIColor colors[2] = {};
  const float widths[4] = {};
  view->drawBackground(insets, &ctx, colors, widths);
  // Two points enclose no area, so even the background colour is left out.
  EXPECT_EQ(ctx.drawCount(), 0u);
  UIPoint circle[8];
  ASSERT_EQ(makeCirclePoints({50, 50}, 50, circle, 8), 8);
  view->setMaskPolygon(circle, 8);
  view->drawBackground(insets, &ctx, colors, widths);
  const auto fills = ctx.callsOf(uitest::RecordingDrawContext::Op_FillGeometry);
  ASSERT_EQ(fills.size(), 2u);  // the background, then the image through the mask
  EXPECT_EQ(fills[0].paint.kind, UIPaint::PK_Solid);
  EXPECT_EQ(fills[1].paint.kind, UIPaint::PK_Bitmap);
  // The picture keeps the rectangle its content mode gave it. The polygon only cuts it and does
  // not rescale it.
  EXPECT_EQ(fills[1].paint.destination, view->getImageRect());
}

TEST(MakeCirclePoints, StartsAtTheTopAndRunsClockwise) {
  // The angle starts at -90 degrees and grows by 360 / n, with y pointing down. For n = 5 the
  // second point lies at -90 + 72 = -18 degrees, which is -0.1 pi; for n = 4 it lies at 0 degrees,
  // giving {60, 50}.
  struct Case {
    int32_t n;
    UIPoint second;
  } cases[] = {{4, {60, 50}}, {5, {50 + 10 * std::cos(-0.1f * 3.14159265f), 50 + 10 * std::sin(-0.1f * 3.14159265f)}}};
  for (const Case& c : cases) {
    UIPoint points[5];
    ASSERT_EQ(makeCirclePoints({50, 50}, 10, points, c.n), c.n);
    EXPECT_NEAR(points[0].x, 50, 1e-4);
    EXPECT_NEAR(points[0].y, 40, 1e-4);
    EXPECT_NEAR(points[1].x, c.second.x, 1e-4) << c.n;
    EXPECT_NEAR(points[1].y, c.second.y, 1e-4) << c.n;
  }
  UIPoint square[4];
  makeCirclePoints({50, 50}, 10, square, 4);
  EXPECT_NEAR(square[2].y, 60, 1e-4);  // bottom
  EXPECT_NEAR(square[3].x, 40, 1e-4);  // left
  UIPoint none[2] = {{7, 7}, {7, 7}};
  // Fewer than three points are refused with 0, and the caller's array keeps its content.
  EXPECT_EQ(makeCirclePoints({0, 0}, 1, none, 2), 0);
  EXPECT_EQ(none[0].x, 7);
}

}  // namespace
