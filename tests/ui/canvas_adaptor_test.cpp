/*
 * Checks how the canvas adaptor turns its calls into draw context operations. The adaptor wraps a
 * recording context, so each test calls the canvas and then reads back the operations, their order
 * and their paint values. Bitmaps are the exception: they are looked up in the fake graphics
 * context. A frame is begun before each test.
 */
#include "ui/core/rendering/canvas_adaptor.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/recording_draw_context.h"

namespace {

using uitest::RecordingDrawContext;
using Op = RecordingDrawContext::Op;

std::vector<Op> opsOf(const RecordingDrawContext& ctx) {
  std::vector<Op> ops;
  for (const auto& call : ctx.calls()) ops.push_back(call.op);
  return ops;
}

struct CanvasFixture : ::testing::Test {
  // The context takes the address of graphics and the canvas that of the context, so the three
  // must be declared in this order.
  uitest::FakeGraphicsContext graphics;
  RecordingDrawContext ctx{nullptr, &graphics};
  CanvasAdaptor canvas{&ctx};
  void SetUp() override { ctx.beginFrame(800, 600, 1.0f); }
};

TEST_F(CanvasFixture, TranslationsAddTheSavedOrigin) {
  ctx.setTranslation({100, 50});
  // Saving makes the current translation the base for later ones: 100 + 10 and 50 + 20. After the
  // restore the base is zero again, so the same call gives (10, 20).
  canvas.saveOrigin();
  canvas.setTranslation({10, 20});
  EXPECT_EQ(*ctx.getOrigin(), (UIPoint{110, 70}));
  canvas.restoreOrigin();
  canvas.setTranslation({10, 20});
  EXPECT_EQ(*ctx.getOrigin(), (UIPoint{10, 20}));
}

TEST_F(CanvasFixture, SizeAndScale) {
  const uint32_t size[2] = {640, 480};
  EXPECT_TRUE(canvas.resize(size));
  EXPECT_EQ(canvas.getWidth(), 640u);
  EXPECT_EQ(canvas.getHeight(), 480u);
  EXPECT_EQ(canvas.getScale(), 1.0f);
}

TEST_F(CanvasFixture, PolylineDrawsOneLineLessThanItHasPoints) {
  const UIPoint points[3] = {{0, 0}, {10, 0}, {10, 10}};
  struct Case {
    size_t count;
    size_t lines;
  };
  for (const Case& c : {Case{3, 2}, Case{2, 1}, Case{1, 0}, Case{0, 0}}) {
    ctx.clear();
    canvas.drawPolyline(points, c.count, 2, {1, 0, 0, 1});
    EXPECT_EQ(ctx.count(Op::Op_StrokeLine), c.lines);
  }
  // The last case had no points, and the log was cleared before it, so nothing at all may be
  // recorded. The indices below therefore start at 0, and call 1 is the second segment.
  EXPECT_EQ(ctx.calls().size(), 0u);
  canvas.drawPolyline(points, 3, 2, {1, 0, 0, 1});
  EXPECT_EQ(ctx.calls()[1].from, (UIPoint{10, 0}));
  EXPECT_EQ(ctx.calls()[1].to, (UIPoint{10, 10}));
  EXPECT_EQ(ctx.calls()[1].paint.width, 2.0f);
}

TEST_F(CanvasFixture, OperationsMapOntoTheDrawContext) {
  const UIColor red{1, 0, 0, 1};
  const UIColor blue{0, 0, 1, 1};
  const UIPoint triangle[3] = {{0, 0}, {4, 0}, {0, 4}};
  canvas.pushClipRect({0, 0, 5, 5});
  canvas.strokeRect({0, 0, 5, 5}, red, 1);
  canvas.fillRect({0, 0, 5, 5}, red, 2);
  canvas.drawRect({0, 0, 5, 5}, red, blue, 1);
  canvas.strokeEllipse({0, 0, 5, 5}, red, 1);
  canvas.fillEllipse({0, 0, 5, 5}, red, 1);
  canvas.drawEllipse({0, 0, 5, 5}, red, blue, 1);
  canvas.strokePolygon(triangle, 3, red, 3);
  canvas.fillPolygon(triangle, 3, blue);
  canvas.drawPolygon(triangle, 3, red, blue, 2);
  // One point makes no polygon: the list below shows a create for it, but no stroke and no
  // release.
  canvas.strokePolygon(triangle, 1, red, 3);
  canvas.popClipRect();
  // The draw calls with two colours fill first and stroke second, which keeps the outline on top.
  // A polygon is created, used and released within one call, and drawPolygon uses a single
  // geometry for both steps.
  EXPECT_EQ(opsOf(ctx), (std::vector<Op>{Op::Op_PushClipRect, Op::Op_StrokeRect, Op::Op_FillRect, Op::Op_FillRect,
                                         Op::Op_StrokeRect, Op::Op_StrokeEllipse, Op::Op_FillEllipse,
                                         Op::Op_FillEllipse, Op::Op_StrokeEllipse, Op::Op_CreatePolygon,
                                         Op::Op_StrokeGeometry, Op::Op_ReleaseResource, Op::Op_CreatePolygon,
                                         Op::Op_FillGeometry, Op::Op_ReleaseResource, Op::Op_CreatePolygon,
                                         Op::Op_FillGeometry, Op::Op_StrokeGeometry, Op::Op_ReleaseResource,
                                         Op::Op_CreatePolygon, Op::Op_PopClipRect}));
  const auto& calls = ctx.calls();
  EXPECT_EQ(calls[2].paint.width, 2.0f);   // fillRect's width is the fill inset
  EXPECT_EQ(calls[10].paint.width, 3.0f);  // strokePolygon strokes with its width
  EXPECT_EQ(calls[13].paint.color, blue);
  EXPECT_EQ(ctx.liveCount(), 0u);
}

TEST_F(CanvasFixture, TexturesGoThroughDrawBitmapFit) {
  ctx.setOpacity(0.5f);
  canvas.drawBitmap(nullptr, 1920, 1080, {0, 0, 960, 540}, nullptr, 0.5f, 2);
  ASSERT_EQ(graphics.drawn().size(), 1u);
  // The context's opacity multiplies the bitmap's own: 0.5 * 0.5 = 0.25.
  EXPECT_FLOAT_EQ(graphics.drawn()[0].opacity, 0.25f);
  // 1920 x 1080 has the shape of the 960 x 540 target and fills it; the last argument then insets
  // each side by 2, giving 960 - 2 = 958 and 540 - 2 = 538.
  EXPECT_EQ(graphics.drawn()[0].destination, (UIRect{2, 2, 958, 538}));
}

}  // namespace
