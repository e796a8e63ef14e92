#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "surface_fixture.h"
#include "ui/core/rendering/ui_surface_cache.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const UIColor kRed{1.0f, 0.0f, 0.0f, 1.0f};

class DrawContextTest : public ::testing::Test, public SurfaceFixture {};

// Each case draws on a fresh transparent frame and lists pixels that must be painted (alpha
// above 200, or the exact alpha given) and pixels that must stay empty.
struct PixelCase {
  const char* name;
  uint32_t width, height;
  float scale;
  std::function<void(UIDrawContextImpl&)> draw;
  std::vector<std::pair<int, int>> painted;
  std::vector<std::pair<int, int>> empty;
  int exactAlpha = -1;  // when set, painted pixels have this alpha
  uint32_t minAlpha = 200;
};

TEST_F(DrawContextTest, GeometryRulesPaintTheExpectedPixels) {
  const UIColor halfRed{1.0f, 0.0f, 0.0f, 0.5f};
  const PixelCase cases[] = {
      {"stroke all edges, scale 1", 12, 12, 1.0f,
       [](UIDrawContextImpl& dc) { dc.strokeRect({0, 0, 10, 10}, kRed, 1.0f); },
       {{0, 0}, {9, 0}, {0, 9}, {9, 9}, {5, 0}, {0, 5}, {9, 5}, {5, 9}},
       {{1, 1}, {8, 8}, {5, 5}, {10, 5}, {5, 10}, {11, 11}}},
      {"stroke all edges, scale 2 (one device pixel)", 12, 12, 2.0f,
       [](UIDrawContextImpl& dc) { dc.strokeRect({0, 0, 10, 10}, kRed, 1.0f); },
       {{0, 0}, {19, 0}, {0, 19}, {19, 19}, {10, 0}, {19, 10}},
       {{1, 1}, {18, 18}, {10, 10}, {20, 10}, {1, 10}}},
      {"left and top edges paint their corner once", 12, 12, 1.0f,
       [&](UIDrawContextImpl& dc) { dc.strokeRectEdges({0, 0, 10, 10}, halfRed, 1.0f, 1 | 4); },
       {{0, 0}, {9, 0}, {0, 1}, {0, 9}},
       {{9, 1}, {9, 9}, {5, 9}, {1, 1}},
       128},
      {"fill inset by its width", 12, 12, 1.0f,
       [](UIDrawContextImpl& dc) { dc.fillRect({0, 0, 10, 10}, kRed, 2.0f); },
       {{2, 2}, {7, 7}, {2, 7}},
       {{1, 1}, {1, 5}, {8, 8}, {5, 8}}},
      {"arc from 3pi/2 to pi/2 is the right half", 20, 20, 1.0f,
       [](UIDrawContextImpl& dc) { dc.strokeArc({0, 0, 20, 20}, 3 * kPi / 2, kPi / 2, kRed, 1.0f); },
       {{18, 10}, {19, 10}, {10, 1}, {10, 18}},
       {{1, 10}, {2, 10}, {10, 10}, {4, 4}, {4, 15}},
       -1,
       100},
      {"arc from 0 to 2pi is the whole ellipse", 20, 20, 1.0f,
       [](UIDrawContextImpl& dc) { dc.strokeArc({0, 0, 20, 20}, 0.0f, 2 * kPi, kRed, 1.0f); },
       {{18, 10}, {1, 10}, {10, 1}},
       {{10, 10}},
       -1,
       100},
      {"pie 0..pi/2 turned by -pi/2 is the upper right quarter", 20, 20, 1.0f,
       [](UIDrawContextImpl& dc) { dc.fillPie({0, 0, 20, 20}, 0.0f, kPi / 2, kRed, 0.0f, -kPi / 2); },
       {{14, 5}, {12, 8}},
       {{5, 5}, {5, 14}, {14, 14}}},
      {"ellipse fill shrinks by the width", 20, 20, 1.0f,
       [](UIDrawContextImpl& dc) { dc.fillEllipse({0, 0, 20, 20}, kRed, 3.0f); },
       {{10, 10}, {4, 10}},
       {{2, 10}, {10, 2}, {17, 10}}},
      {"pentagram fills its centre with the winding rule", 40, 40, 1.0f,
       [](UIDrawContextImpl& dc) {
         UIPoint star[5];
         for (int i = 0; i < 5; ++i) {
           const float a = -kPi / 2 + static_cast<float>(i) * 4 * kPi / 5;
           star[i] = {20 + 18 * std::cos(a), 20 + 18 * std::sin(a)};
         }
         dc.setPixelSnapping(true);
         dc.drawPolygon(star, 5, {0, 0, 0, 0}, kRed, 0.0f);
       },
       {{20, 20}, {20, 5}},
       {{2, 38}, {38, 38}}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.width, c.height, c.scale);
    c.draw(*context_);
    for (auto [x, y] : c.painted) {
      if (c.exactAlpha >= 0)
        EXPECT_NEAR(static_cast<int>(alpha(x, y)), c.exactAlpha, 1) << x << "," << y;
      else
        EXPECT_GT(alpha(x, y), c.minAlpha) << x << "," << y;
    }
    for (auto [x, y] : c.empty) EXPECT_EQ(alpha(x, y), 0u) << x << "," << y;
    EXPECT_EQ(context_->liveResourceCount(), 0u);
  }
}

TEST_F(DrawContextTest, InvisiblePaintDrawsNothing) {
  start(20, 20, 1.0f);
  const UIColor clear{1.0f, 0.0f, 0.0f, 0.0f};
  const UIPoint triangle[3] = {{0, 0}, {19, 0}, {0, 19}};
  context_->fillRect({0, 0, 20, 20}, clear, 0.0f);
  context_->strokeRect({0, 0, 20, 20}, clear, 2.0f);
  context_->fillEllipse({0, 0, 20, 20}, clear, 0.0f);
  context_->strokeEllipse({0, 0, 20, 20}, clear, 2.0f);
  context_->drawLine({0, 5}, {20, 5}, clear, 2.0f);
  context_->strokeArc({0, 0, 20, 20}, 0.0f, kPi, clear, 1.0f);
  context_->fillPie({0, 0, 20, 20}, 0.0f, kPi, clear, 0.0f, 0.0f);
  context_->drawPolygon(triangle, 3, clear, clear, 1.0f);
  EXPECT_EQ(coverage(0, 0, 20, 20), 0u);
}

TEST_F(DrawContextTest, GradientsReachTheirEndColours) {
  start(20, 20, 1.0f);
  context_->setPaint(UIPaint::linearGradient(kRed, {0, 0}, {0.0f, 0.0f, 1.0f, 1.0f}, {20, 0}, 0.0f));
  context_->fillRectPaint({0, 0, 20, 4});
  EXPECT_GT((pixel(0, 2) >> 16) & 0xFF, 240u);
  EXPECT_GT(pixel(19, 2) & 0xFF, 240u);
  EXPECT_LT((pixel(19, 2) >> 16) & 0xFF, 16u);

  // Solid first colour out to the inner radius, the second at the rim.
  context_->setPaint(UIPaint::radialGradient(kRed, {0.0f, 0.0f, 1.0f, 1.0f}, {10, 14}, 4.0f, 6.0f, 0.0f));
  context_->fillRectPaint({0, 8, 20, 20});
  EXPECT_EQ(pixel(10, 14), 0xFFFF0000u);
  EXPECT_EQ(pixel(13, 14), 0xFFFF0000u);
  EXPECT_GT(pixel(19, 14) & 0xFF, 240u);
}

TEST_F(DrawContextTest, ClipIsAliasedAndPopsWithoutUndoingTheTranslation) {
  start(10, 10, 1.0f);
  context_->pushClipRect({2.4f, 2.4f, 5.6f, 5.6f});
  context_->setTranslation({1.0f, 0.0f});
  context_->fillRect({-5, -5, 20, 20}, kRed, 0.0f);
  context_->popClipRect();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint32_t a = alpha(x, y);
      EXPECT_TRUE(a == 0 || a == 255) << x << "," << y << " " << a;
    }
  EXPECT_GT(coverage(2, 2, 6, 6), 0u);
  EXPECT_EQ(coverage(0, 0, 10, 2), 0u);
  // The translation set inside the clip is still in force.
  context_->fillRect({0, 8, 1, 9}, kRed, 0.0f);
  EXPECT_EQ(alpha(1, 8), 255u);
  EXPECT_EQ(alpha(0, 8), 0u);
}

TEST_F(DrawContextTest, PolygonNeedsTwoPointsAndIsCounted) {
  start(10, 10, 1.0f);
  const UIPoint points[2] = {{1, 1}, {5, 5}};
  EXPECT_EQ(context_->createPolygonGeometry(points, 1, 1.0f), nullptr);
  EXPECT_EQ(context_->liveResourceCount(), 0u);
  UINativeGeometry* geometry = context_->createPolygonGeometry(points, 2, 1.0f);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(context_->liveResourceCount(), 1u);
  context_->releaseResource(geometry);
  EXPECT_EQ(context_->liveResourceCount(), 0u);
}

TEST_F(DrawContextTest, BitmapRenderTargetIsAnOffscreenSurfaceAtTheFrameScale) {
  start(20, 20, 2.0f);
  UINativeRenderTarget* red = context_->createBitmapRenderTarget({2.0f, 3.0f});
  UINativeRenderTarget* target = context_->createBitmapRenderTarget({4.0f, 3.0f});
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(context_->liveResourceCount(), 2u);
  uint32_t w = 0, h = 0;
  context_->getTargetPixelSize(target, &w, &h);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 6u);
  context_->beginDrawToBitmapRenderTarget(red, &kRed);
  context_->endDrawToBitmapRenderTarget();
  {
    std::shared_ptr<UISurfaceCache> cache = context_->createSurfaceCache(target);
    EXPECT_EQ(cache->getSize(), (UISize{4.0f, 3.0f}));
    const UIColor green{0.0f, 1.0f, 0.0f, 1.0f};
    context_->beginDrawToBitmapRenderTarget(target, &green);
    EXPECT_EQ(context_->getRenderTarget(), target);
    EXPECT_EQ(*context_->getSize(), (UISize{4.0f, 3.0f}));
    // A matrix is ignored while a cache is drawn: the red target lands unmoved.
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    const UIRect left{0, 0, 2, 3};
    context_->drawBitmap(red, nullptr, &left, 1.0f, 0, shift);
    context_->endDrawToBitmapRenderTarget();
    EXPECT_EQ(context_->getRenderTarget(), render_.getTarget());

    // The cache in the frame: red left half, green right half, nothing beyond.
    const UIRect destination{0, 0, 4, 3};
    context_->drawBitmap(target, nullptr, &destination, 1.0f, 0, nullptr);
    EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(pixel(6, 1), 0xFF00FF00u);
    EXPECT_EQ(alpha(9, 1), 0u);
  }
  context_->releaseRenderTarget(red);
  EXPECT_EQ(context_->liveResourceCount(), 0u);
}

TEST_F(DrawContextTest, PerspectiveBitmapIsWarpedThroughTheMatrix) {
  start(20, 10, 1.0f);
  UINativeRenderTarget* target = context_->createBitmapRenderTarget({4.0f, 4.0f});
  context_->beginDrawToBitmapRenderTarget(target, &kRed);
  context_->endDrawToBitmapRenderTarget();
  const UIRect destination{0, 0, 4, 4};
  // A pure translation by (10, 2), and the perspective division by w = 2 that halves the size.
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 2, 0, 1};
  context_->drawBitmap(target, nullptr, &destination, 1.0f, 0, translate);
  EXPECT_EQ(coverage(0, 0, 10, 10), 0u);
  EXPECT_EQ(pixel(10, 2), 0xFFFF0000u);
  EXPECT_EQ(pixel(13, 5), 0xFFFF0000u);
  EXPECT_EQ(alpha(14, 5), 0u);
  EXPECT_EQ(alpha(10, 6), 0u);

  start(20, 10, 1.0f);
  const float halve[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  context_->drawBitmap(target, nullptr, &destination, 1.0f, 0, halve);
  EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(alpha(2, 0), 0u);
  EXPECT_EQ(alpha(0, 2), 0u);
  context_->releaseRenderTarget(target);
}

}  // namespace
