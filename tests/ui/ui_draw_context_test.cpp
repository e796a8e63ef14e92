/*
 * Checks what UIDrawContext draws by running it as a RecordingDrawContext and comparing the
 * recorded calls with hand-worked values. Shape operations are read back from the context's own
 * list of calls, while bitmap draws are read from the fake graphics context and text draws from
 * the fake text context. Tests that depend on the scale begin a frame first, because the scale
 * sets the pixel size used for snapping, line widths and bitmap targets. Several tests end on a
 * live count of zero, which shows that whatever a call created was released again.
 */
#include "ui/core/rendering/ui_draw_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/ui_bitmap.h"

namespace {

using uitest::RecordingDrawContext;
using Op = RecordingDrawContext::Op;

// Keeps the order of the recorded calls, so comparing the result with a list also checks the
// drawing order.
std::vector<UIRect> rectsOf(const RecordingDrawContext& ctx, Op op) {
  std::vector<UIRect> out;
  for (const auto& call : ctx.callsOf(op)) out.push_back(call.rect);
  return out;
}

// The context takes the addresses of both fakes, so they are declared before it: members are
// destroyed in reverse order and the context goes first.
struct DrawFixture : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  RecordingDrawContext ctx{&text, &graphics};
};

TEST(DrawContext, SnapRectTable) {
  struct Case {
    UIRect rect;
    float pixelSize;
    UIRect expected;
  };
  // The origin is rounded first, then the size is rounded by itself and added to it. In the third
  // case the right edge 2.4 alone would round to 2, but the width 3.1 rounds to 3 and 0 + 3 gives
  // 3. With a pixel size of 0.5 the steps are halves: 0.3 goes to 0.5 and the width 9.9 to 10, so
  // the right edge is 10.5.
  const Case cases[] = {
      {{0.3f, 0.3f, 10.2f, 10.2f}, 0.5f, {0.5f, 0.5f, 10.5f, 10.5f}},
      {{0.3f, 0.3f, 10.2f, 10.2f}, 1.0f, {0, 0, 10, 10}},
      {{-0.7f, 1.2f, 2.4f, 3.9f}, 1.0f, {0, 1, 3, 4}},  // trunc toward zero: -0.2 -> 0
      {{5.0f, 5.0f, 2.6f, 5.0f}, 1.0f, {5, 5, 3, 5}},   // a width of -2.4 becomes -2
  };
  for (const Case& c : cases) {
    UIRect out;
    UIDrawContext::snapRect(c.rect, &out, c.pixelSize);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(DrawFixture, PrepareFrameSetsTheFrameState) {
  EXPECT_EQ(ctx.getScale(), 0.0f);
  ctx.setOpacity(0.3f);
  const uint32_t pixels[2] = {1000, 601};
  // The size is given in pixels and divided by the scale: 1000 / 2 is 500 and 601 / 2 is 300.5, so
  // the target size need not be whole. The opacity set above does not survive into the frame.
  ctx.prepareFrame(2.5f, pixels, 2.0f);
  EXPECT_EQ(ctx.getFrameTime(), 2.5f);
  EXPECT_EQ(ctx.getPixelSize(), 0.5f);
  EXPECT_EQ(ctx.getOpacity(), 1.0f);
  EXPECT_EQ(ctx.getTargetSize(), (UISize{500, 300.5f}));
  EXPECT_FALSE(ctx.isSubpixel());
  const UIRect rect{0.3f, 0.3f, 10.2f, 10.2f};
  EXPECT_EQ(ctx.snapToPixels(rect), (UIRect{0.5f, 0.5f, 10.5f, 10.5f}));
  // Passing true switches the rounding off: isSubpixel becomes true and rectangles come back
  // unchanged.
  ctx.setPixelSnapping(true);
  EXPECT_TRUE(ctx.isSubpixel());
  EXPECT_EQ(ctx.snapToPixels(rect), rect);
}

TEST_F(DrawFixture, DrawFrameAlwaysFillsFourBands) {
  ctx.beginFrame(100, 100, 1.0f);
  ctx.setPixelSnapping(true);
  // The insets run left, top, right, bottom. The top and bottom bands take the full width and the
  // side bands fit between them, from y 2 to 10 - 4 = 6, so no corner is painted twice, which
  // would show with a translucent colour.
  const float insets[4] = {1, 2, 3, 4};
  ctx.drawFrame({0, 0, 20, 10}, {1, 0, 0, 1}, insets, 1.0f);
  EXPECT_EQ(rectsOf(ctx, Op::Op_FillRect),
            (std::vector<UIRect>{{0, 0, 20, 2}, {0, 2, 1, 6}, {0, 6, 20, 10}, {17, 2, 20, 6}}));
  EXPECT_TRUE(ctx.calls().back().subpixel);  // the bands are drawn unsnapped
  EXPECT_TRUE(ctx.isSubpixel());             // and the caller's setting comes back

  ctx.clear();
  // Zero insets still give four fills, but a colour with zero alpha gives no call at all.
  const float none[4] = {0, 0, 0, 0};
  ctx.drawFrame({0, 0, 20, 10}, {1, 0, 0, 1}, none, 1.0f);
  EXPECT_EQ(ctx.count(Op::Op_FillRect), 4u);
  ctx.clear();
  ctx.drawFrame({0, 0, 20, 10}, {1, 0, 0, 0}, insets, 1.0f);
  EXPECT_TRUE(ctx.calls().empty());
}

TEST_F(DrawFixture, PixelWidthsScaleWithTheUnit) {
  ctx.beginFrame(100, 100, 2.0f);
  const float insets[4] = {1, 1, 1, 1};
  // The last argument is the size of one inset unit. At scale 2 a pixel is 0.5, so an inset of 1
  // makes a band 0.5 high.
  ctx.drawFrame({0, 0, 10, 10}, {1, 1, 1, 1}, insets, ctx.getPixelSize());
  EXPECT_EQ(rectsOf(ctx, Op::Op_FillRect)[0], (UIRect{0, 0, 10, 0.5f}));
}

TEST_F(DrawFixture, ShadowFrameIsEightGradientsAndACentreWhenOffsetOrSpread) {
  ctx.beginFrame(100, 100, 1.0f);
  struct Case {
    UIPoint offset;
    float spread;
    size_t fills;
  };
  // Without offset and spread the centre is left out; either one alone is enough to add it as a
  // ninth, solid fill.
  const Case cases[] = {{{0, 0}, 0, 8}, {{0, 2}, 0, 9}, {{0, 0}, 1, 9}};
  for (const Case& c : cases) {
    ctx.clear();
    ctx.drawShadowFrame({10, 10}, {20, 10}, c.offset, 4, c.spread, {0, 0, 0, 0.5f}, {0, 0, 0, 0});
    const auto fills = ctx.callsOf(Op::Op_FillRect);
    ASSERT_EQ(fills.size(), c.fills);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(fills[i].paint.kind, i < 4 ? UIPaint::PK_LinearGradient : UIPaint::PK_RadialGradient);
    }
    if (c.fills == 9) {
      EXPECT_EQ(fills[8].paint.kind, UIPaint::PK_Solid);
    }
  }
  // Offset (0, 2), blur 4: the frame spans {10, 12} to {10 + 20 + 8, 12 + 10 + 8}.
  ctx.clear();
  ctx.drawShadowFrame({10, 10}, {20, 10}, {0, 2}, 4, 0, {0, 0, 0, 0.5f}, {0, 0, 0, 0});
  const auto fills = ctx.callsOf(Op::Op_FillRect);
  // The corners take 4 at each end, so the band runs from 10 + 4 to 38 - 4. Its gradient starts at
  // the inner edge, y 16, and ends at the outer one, y 12.
  EXPECT_EQ(fills[0].rect, (UIRect{14, 12, 34, 16}));  // top band
  EXPECT_EQ(fills[0].paint.start, (UIPoint{0, 16}));
  EXPECT_EQ(fills[0].paint.end, (UIPoint{0, 12}));
  EXPECT_EQ(fills[7].rect, (UIRect{34, 26, 38, 30}));  // bottom-right corner
  // A corner's radial gradient is centred on the corner's inner point, with the blur as its
  // radius, so it meets the neighbouring bands.
  EXPECT_EQ(fills[7].paint.start, (UIPoint{34, 26}));
  EXPECT_EQ(fills[7].paint.radius, 4.0f);
  EXPECT_EQ(fills[8].rect, (UIRect{14, 16, 34, 26}));
}

TEST_F(DrawFixture, ShapeOperationsSetTheirPaintAndFillBeforeStroking) {
  const UIColor red{1, 0, 0, 1};
  const UIColor blue{0, 0, 1, 1};
  // The stroke colour comes before the fill colour in the arguments, yet the fill is drawn first
  // so that it cannot cover the stroke. The stroke's paint is the one left set afterwards.
  ctx.drawRect({0, 0, 10, 10}, red, blue, 2);
  ASSERT_EQ(ctx.calls().size(), 2u);
  EXPECT_EQ(ctx.calls()[0].op, Op::Op_FillRect);
  EXPECT_EQ(ctx.calls()[0].paint.color, blue);
  EXPECT_EQ(ctx.calls()[0].paint.width, 2.0f);
  EXPECT_EQ(ctx.calls()[1].op, Op::Op_StrokeRect);
  EXPECT_EQ(ctx.calls()[1].edges, 15u);
  EXPECT_EQ(ctx.getPaint()->color, red);

  ctx.clear();
  ctx.drawEllipse({0, 0, 4, 4}, red, blue, 1);
  ctx.strokeRectEdges({0, 0, 4, 4}, red, 1, 5);
  ctx.drawLine({0, 0}, {3, 4}, red, 1);
  ctx.strokeArc({0, 0, 4, 4}, 0, 1, red, 3);
  ctx.fillPie({0, 0, 4, 4}, 0, 1, red, 3, 0.5f);
  std::vector<Op> ops;
  for (const auto& call : ctx.calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<Op>{Op::Op_FillEllipse, Op::Op_StrokeEllipse, Op::Op_StrokeRect, Op::Op_StrokeLine,
                                  Op::Op_StrokeArc, Op::Op_FillPie}));
  EXPECT_EQ(ctx.calls()[2].edges, 5u);
  EXPECT_EQ(ctx.calls().back().angles[2], 0.5f);
}

TEST_F(DrawFixture, DrawPolygonMakesAndReleasesItsGeometry) {
  const UIPoint triangle[3] = {{0, 0}, {10, 0}, {5, 8}};
  ctx.drawPolygon(triangle, 3, {1, 1, 1, 1}, {0, 0, 0, 1}, 1);
  std::vector<Op> ops;
  for (const auto& call : ctx.calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<Op>{Op::Op_CreatePolygon, Op::Op_FillGeometry, Op::Op_StrokeGeometry,
                                  Op::Op_ReleaseResource}));
  EXPECT_EQ(ctx.liveCount(), 0u);
  ctx.clear();
  // One point makes no polygon, so the fill, the stroke and the release must all be skipped.
  ctx.drawPolygon(triangle, 1, {1, 1, 1, 1}, {0, 0, 0, 1}, 1);
  EXPECT_EQ(ctx.calls().size(), 1u);  // the create that gave no geometry
}

TEST_F(DrawFixture, BitmapRenderTargetsSaveAndRestoreTheState) {
  ctx.beginFrame(100, 100, 2.0f);
  ctx.setTranslation({3, 4});
  ctx.setOpacity(0.5f);
  ctx.setPixelSnapping(true);
  ctx.setPaint(UIPaint::solid({0, 1, 0, 1}, 7));
  std::vector<UINativeRenderTarget*> targets;
  // Each pass changes the opacity and translation inside the target, so the next begin has to
  // reset them and each end has to bring back its own saved state.
  for (int i = 0; i < 40; ++i) {  // beyond the first 16 entries of the stack
    targets.push_back(ctx.createBitmapRenderTarget({10, 10}));
    ctx.beginDrawToBitmapRenderTarget(targets.back(), nullptr);
    EXPECT_EQ(ctx.getOpacity(), 1.0f);
    EXPECT_FALSE(ctx.isSubpixel());
    ctx.setOpacity(0.25f);
    ctx.setTranslation({static_cast<float>(i), 0});
  }
  for (int i = 0; i < 40; ++i) ctx.endDrawToBitmapRenderTarget();
  EXPECT_EQ(ctx.getOpacity(), 0.5f);
  EXPECT_TRUE(ctx.isSubpixel());
  EXPECT_EQ(*ctx.getOrigin(), (UIPoint{3, 4}));
  EXPECT_EQ(ctx.getPaint()->width, 7.0f);
  // With all targets ended, no bitmap target is current.
  EXPECT_EQ(ctx.getRenderTarget(), nullptr);
  uint32_t w = 0;
  uint32_t h = 0;
  // The size was given in units: 10 at scale 2 makes 20 pixels.
  ctx.getTargetPixelSize(targets[0], &w, &h);
  EXPECT_EQ(w, 20u);
  EXPECT_EQ(h, 20u);
  // Ending the drawing does not free a target; the caller releases each one.
  for (UINativeRenderTarget* target : targets) ctx.releaseRenderTarget(target);
  EXPECT_EQ(ctx.liveCount(), 0u);
}

TEST(DrawContextDeathTest, FatalStates) {
  // A frame may not begin while a bitmap target is still being drawn to.
  EXPECT_DEATH(
      {
        RecordingDrawContext ctx;
        ctx.beginDrawToBitmapRenderTarget(nullptr, nullptr);
        ctx.beginFrame(10, 10, 1.0f);
      },
      "\"renderStateStack_.empty\\(\\)\"");
  // The target is never released, so the context goes out of scope with a resource still live.
  EXPECT_DEATH(
      {
        RecordingDrawContext ctx;
        ctx.createBitmapRenderTarget({1, 1});
      },
      "\"_cnt == 0\"");
}

TEST_F(DrawFixture, BitmapSamplingFollowsTheScale) {
  std::vector<uint32_t> pixels(200 * 100);
  std::shared_ptr<UIBitmap> bitmap;
  {
    uitest::ScopedGraphicsContext scope(&graphics);
    ASSERT_TRUE(UIBitmap::createFromPixels(bitmap, 200, 100, 800, pixels.data(), 96, 96));
  }
  struct Case {
    float scale;
    float inset;
    bool exact;
    UIRect destination;
  };
  // At scale 2 the 100 x 50 destination covers 200 x 100 pixels, the bitmap's own size, so it
  // counts as exact. The inset is in pixels: 2 of them move each edge by 1 unit. The draw stays
  // exact although it now covers only 196 x 98 pixels.
  const Case cases[] = {
      {2.0f, 0.0f, true, {10, 10, 110, 60}},
      {1.0f, 0.0f, false, {10, 10, 110, 60}},
      {2.0f, 2.0f, true, {11, 11, 109, 59}},
  };
  for (const Case& c : cases) {
    ctx.beginFrame(400, 400, c.scale);
    ctx.setOpacity(0.5f);
    ctx.drawBitmapInRect(bitmap, {10, 10, 110, 60}, 0.8f, c.inset);
    const auto& drawn = graphics.drawn().back();
    EXPECT_EQ(drawn.exact, c.exact);
    EXPECT_EQ(drawn.destination, c.destination);
    EXPECT_EQ(drawn.source, (UIRect{0, 0, 200, 100}));
    // The context's opacity and the argument multiply: 0.5 x 0.8 = 0.4.
    EXPECT_FLOAT_EQ(drawn.opacity, 0.4f);
  }
  ctx.setPixelSnapping(true);  // without snapping nothing counts as exact
  ctx.beginFrame(400, 400, 2.0f);
  ctx.setPixelSnapping(true);
  ctx.drawBitmapInRect(bitmap, {10.2f, 10, 110.2f, 60}, 1.0f, 0);
  EXPECT_FALSE(graphics.drawn().back().exact);
  EXPECT_EQ(graphics.drawn().back().destination, (UIRect{10.2f, 10, 110.2f, 60}));
  bitmap.reset();
  EXPECT_EQ(graphics.liveCount(), 0u);
}

TEST_F(DrawFixture, DrawBitmapFitMapsTheNormalisedSourceOntoTheTexture) {
  ctx.beginFrame(400, 400, 1.0f);
  const UIRect source{0.25f, 0, 0.75f, 1};
  ctx.drawBitmapFit(nullptr, 640, 480, {0, 0, 320, 480}, &source, 1.0f, 0);
  // The fractions are scaled by the given texture size: 0.25 x 640 = 160 and 0.75 x 640 = 480.
  // Source and destination are both 320 x 480, yet this call does not report an exact draw.
  EXPECT_EQ(graphics.drawn().back().source, (UIRect{160, 0, 480, 480}));
  EXPECT_FALSE(graphics.drawn().back().exact);
}

TEST_F(DrawFixture, DrawTextLaysOutDrawsAndReleases) {
  ctx.beginFrame(400, 400, 1.0f);
  ctx.setOpacity(0.5f);
  const std::u16string label = u"Hello";
  ctx.drawText(label.data(), static_cast<uint32_t>(label.size()), {10, 20, 110, 40}, 1, {1, 1, 1, 0.8f}, 2, 0);
  ASSERT_EQ(text.drawn().size(), 1u);
  EXPECT_EQ(text.drawn()[0].text, label);
  EXPECT_EQ(text.drawn()[0].origin, (UIPoint{10, 20}));
  // The colour's alpha is multiplied by the context's opacity, 0.8 x 0.5, and the text layout does
  // not outlive the call.
  EXPECT_FLOAT_EQ(text.drawn()[0].color.a, 0.4f);
  EXPECT_EQ(text.liveCount(), 0u);
}

}  // namespace
