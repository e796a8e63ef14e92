#include "app/rendering/cairo_native_access.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/rendering/ui_graphics_context_impl.h"
#include "kit/recording_draw_context.h"
#include "surface_fixture.h"
#include "ui/core/rendering/ui_bitmap.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class CairoNativeAccessTest : public ::testing::Test, public SurfaceFixture {
 protected:
  uint32_t red(int x, int y) const { return (pixel(x, y) >> 16) & 0xFF; }
  uint32_t blue(int x, int y) const { return pixel(x, y) & 0xFF; }
};

TEST_F(CairoNativeAccessTest, OnlyTheCairoContextDraws) {
  uitest::RecordingDrawContext recording;
  EXPECT_FALSE(CairoNativeAccess(&recording));
  CairoPath path;
  path.moveTo({0, 0});
  path.lineTo({10, 0});
  path.lineTo({10, 10});
  CairoNativeAccess(&recording).fillPath(path, {1, 0, 0, 1});  // does nothing
  EXPECT_TRUE(recording.calls().empty());
  start(20, 20, 1.0f);
  EXPECT_TRUE(CairoNativeAccess(context_));
}

TEST_F(CairoNativeAccessTest, Gradients) {
  start(100, 20, 1.0f);
  const CairoGradientStop stops[] = {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 1}}};
  CairoNativeAccess native(context_);
  // Linear from x 20 to 80: clamped beyond both ends, half way between them.
  native.fillRect({0, 0, 100, 10}, CairoGradient::linear({20, 0}, {80, 0}, stops, 2));
  EXPECT_EQ(red(5, 5), 255u);
  EXPECT_EQ(blue(95, 5), 255u);
  EXPECT_NEAR(static_cast<int>(red(50, 5)), 127, 3);
  EXPECT_NEAR(static_cast<int>(blue(50, 5)), 127, 3);
  EXPECT_EQ(alpha(50, 15), 0u);  // outside the rectangle
  // Radial around (50, 15), radius 4 through a path: red at the centre, blue at the rim.
  CairoPath disc;
  disc.arc({50, 15}, 5, 0, 2 * kPi);
  native.fillPath(disc, CairoGradient::radial({50, 15}, 4, stops, 2));
  EXPECT_GT(red(50, 15), 200u);
  EXPECT_GT(blue(54, 15), 200u);
  EXPECT_EQ(alpha(50, 11) > 0, true);
  EXPECT_FALSE(CairoGradient::linear({1, 1}, {1, 1}, stops, 2).isValid());
  EXPECT_FALSE(CairoGradient::radial({1, 1}, 0, stops, 2).isValid());
  // The context's opacity scales the gradient.
  start(100, 20, 1.0f);
  context_->setOpacity(0.5f);
  CairoNativeAccess(context_).fillRect({0, 0, 10, 10}, CairoGradient::linear({0, 0}, {0, 10}, stops, 1));
  EXPECT_NEAR(static_cast<int>(alpha(5, 5)), 128, 1);
}

TEST_F(CairoNativeAccessTest, PathsWithArcsAndTransforms) {
  start(40, 40, 1.0f);
  // A rounded tag: a clockwise quarter arc of radius 3 around (17, 5) from (17, 2) to (20, 5).
  CairoPath tag;
  tag.moveTo({2, 8});
  tag.lineTo({10, 2});
  tag.lineTo({17, 2});
  tag.arc({17, 5}, 3, -kPi / 2, 0);
  tag.lineTo({20, 14});
  tag.lineTo({10, 14});
  tag.close();
  CairoNativeAccess native(context_);
  native.fillPath(tag, {1, 0, 0, 1});
  EXPECT_EQ(alpha(15, 8), 255u);
  EXPECT_LT(alpha(19, 2), 40u);  // the rounded corner is cut off
  EXPECT_EQ(alpha(18, 3), 255u);
  // Turned by -90 degrees and moved down by 40: (x, y) -> (y, 40 - x), so that pixel (px, py)
  // becomes pixel (py, 39 - px).
  const float turn[6] = {0, -1, 1, 0, 0, 40};
  tag.transform(turn);
  start(40, 40, 1.0f);
  native.fillPath(tag, {1, 0, 0, 1});
  EXPECT_EQ(alpha(8, 24), 255u);  // (15, 8) turned
  EXPECT_LT(alpha(2, 20), 40u);   // (19, 2) turned
  EXPECT_EQ(alpha(3, 21), 255u);  // (18, 3) turned
  start(40, 40, 1.0f);
  CairoPath line;
  line.moveTo({0, 10.5f});
  line.lineTo({40, 10.5f});
  native.strokePath(line, {0, 0, 1, 1}, 1.0f);
  EXPECT_EQ(blue(20, 10), 255u);
  EXPECT_EQ(alpha(20, 9), 0u);
}

TEST_F(CairoNativeAccessTest, BitmapsOverPixelsCopiesAndTransformedDraws) {
  start(40, 40, 1.0f);
  auto graphics = UIGraphicsContextImpl::create(&render_, nullptr);
  // 4 x 2 BGRA rows with a garbage alpha byte, in a stride of 5 pixels.
  std::vector<uint32_t> rows(10, 0x000000FFu);  // blue, alpha 0
  rows[3] = 0x12FF0000u;                        // red at (3, 0)
  UINativeBitmap* wrapped = CairoNativeAccess::wrapPixels(graphics.get(), 4, 2, 20, rows.data(), true, 96.0f);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(CairoNativeAccess::wrapPixels(graphics.get(), 4, 2, 14, rows.data(), true, 96.0f), nullptr);
  EXPECT_EQ(CairoNativeAccess::wrapPixels(graphics.get(), 4, 2, 12, rows.data(), true, 96.0f), nullptr);
  EXPECT_EQ(graphics->liveBitmapCount(), 1u);
  // Drawn scaled by 5 with an offset: alpha is ignored, the pixels are not copied.
  rows[0] = 0x0000FF00u;  // green at (0, 0): seen through the wrapping
  const float scale5[6] = {5, 0, 0, 5, 10, 10};
  CairoNativeAccess native(context_);
  native.drawBitmapTransformed(wrapped, nullptr, scale5, 1.0f, false);
  EXPECT_EQ(pixel(12, 12), 0xFF00FF00u);
  EXPECT_EQ(pixel(27, 12), 0xFFFF0000u);
  EXPECT_EQ(alpha(31, 12), 0u);
  EXPECT_EQ(pixel(12, 17), 0xFF0000FFu);
  // A source rectangle of pixel 3 only, rotated a quarter turn: (u, v) -> (-v + 20, u).
  start(40, 40, 1.0f);
  const UIRect one{3, 0, 4, 1};
  const float quarter[6] = {0, 1, -1, 0, 20, 0};
  native.drawBitmapTransformed(wrapped, &one, quarter, 1.0f, true);
  EXPECT_EQ(red(19, 3), 255u);
  EXPECT_EQ(alpha(19, 1), 0u);
  EXPECT_EQ(alpha(17, 3), 0u);
  // Region copy: pixels (2..4, 0..1) of the wrapped rows into an opaque copy at (1, 1).
  const uint32_t zeros[16] = {};
  UINativeBitmap* target = graphics->createBitmap(4, 4, 16, zeros, 96.0f, 96.0f);
  const UIRect region{2, 0, 4, 1};
  EXPECT_TRUE(CairoNativeAccess::copyBitmapRegion(target, {1, 1}, wrapped, &region));
  EXPECT_FALSE(CairoNativeAccess::copyBitmapRegion(target, {4, 0}, wrapped, &region));  // no overlap
  EXPECT_TRUE(CairoNativeAccess::copyBitmapRegion(target, {3, -1}, wrapped, nullptr));  // clipped
  cairo_surface_t* copied = UIDrawContextImpl::surfaceOf(target);
  const auto at = [copied](int x, int y) {
    const uint8_t* row = cairo_image_surface_get_data(copied) + y * cairo_image_surface_get_stride(copied);
    return reinterpret_cast<const uint32_t*>(row)[x];
  };
  EXPECT_EQ(at(1, 1), 0xFF0000FFu);
  EXPECT_EQ(at(2, 1), 0xFFFF0000u);
  EXPECT_EQ(at(0, 1), 0xFF000000u);  // untouched
  EXPECT_EQ(at(3, 0), 0xFF0000FFu);  // source row 1, pixel 0 after the clip
  graphics->releaseBitmap(target);
  graphics->releaseBitmap(wrapped);
  EXPECT_EQ(graphics->liveBitmapCount(), 0u);
}

TEST_F(CairoNativeAccessTest, OffscreenTargetPixels) {
  start(20, 20, 2.0f);
  UINativeRenderTarget* target = context_->createBitmapRenderTarget({10, 5});
  ASSERT_NE(target, nullptr);
  const UIColor clear{0, 0, 0, 0};
  context_->beginDrawToBitmapRenderTarget(target, &clear);
  CairoPath box;
  box.moveTo({0, 0});
  box.lineTo({5, 0});
  box.lineTo({5, 5});
  box.lineTo({0, 5});
  box.close();
  CairoNativeAccess(context_).fillPath(box, {0, 1, 0, 1});
  context_->endDrawToBitmapRenderTarget();
  const uint8_t* data = nullptr;
  uint32_t stride = 0, width = 0, height = 0;
  ASSERT_TRUE(CairoNativeAccess::targetPixels(target, &data, &stride, &width, &height));
  EXPECT_EQ(width, 20u);  // ARGB at the context's scale
  EXPECT_EQ(height, 10u);
  const auto at = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(data + y * stride)[x]; };
  EXPECT_EQ(at(9, 9), 0xFF00FF00u);
  EXPECT_EQ(at(10, 0), 0u);
  context_->releaseRenderTarget(target);
}

}  // namespace
