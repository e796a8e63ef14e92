/*
 * Drives shared handles for polygons, surfaces, bitmaps and text layouts against contexts that
 * count what is still live. A test makes a native resource through a context, wraps it in a
 * handle, drops the references and reads the counts to see when the owner was called. The contexts
 * are declared before the handles, so they outlive them and can still take the release.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_polygon.h"
#include "ui/core/rendering/ui_surface_cache.h"
#include "ui/core/rendering/ui_text_layout.h"

namespace {

using uitest::RecordingDrawContext;

TEST(ResourceHandles, TheLastReferenceGivesEachResourceBackToItsOwner) {
  uitest::FakeTextContext text;
  RecordingDrawContext ctx(&text);
  ctx.beginFrame(100, 100, 2.0f);

  const UIPoint points[3] = {{0, 0}, {4, 0}, {0, 4}};
  std::shared_ptr<UIPolygon> polygon;
  UIPolygon::create(&ctx, polygon, ctx.createPolygonGeometry(points, 3, 1.0f));
  std::shared_ptr<UISurfaceCache> cache = ctx.createSurfaceCache(ctx.createBitmapRenderTarget({30, 20}));
  const std::u16string word = u"word";
  // This first layout wraps null and is replaced below, so the text context ends with one live
  // layout, not two.
  std::shared_ptr<UITextLayout> layout = UITextLayout::create(
      &text, text.createTextLayout(word.data(), 4, text.getTextFormat(1, 0), nullptr));
  EXPECT_EQ(layout->getLayout(), nullptr);  // no parameters: the context made nothing
  UITextLayoutParams params;
  layout = UITextLayout::create(&text, text.createTextLayout(word.data(), 4, text.getTextFormat(1, 0), &params));
  EXPECT_EQ(ctx.liveCount(), 2u);
  EXPECT_EQ(text.liveCount(), 1u);
  EXPECT_EQ(cache->getSize(), (UISize{30, 20}));
  // Pixels are units times the frame's scale: 30 x 20 at scale 2 gives 60 x 40.
  uint32_t w = 0;
  uint32_t h = 0;
  cache->getPixelSize(&w, &h);
  EXPECT_EQ(w, 60u);
  EXPECT_EQ(h, 40u);

  // With a second reference held, dropping the first gives nothing back; the count falls only when
  // the last one goes.
  std::shared_ptr<UIPolygon> second = polygon;
  polygon.reset();
  EXPECT_EQ(ctx.liveCount(), 2u);
  std::shared_ptr<UISurfaceCache> copy = cache;
  cache.reset();
  EXPECT_EQ(ctx.liveCount(), 2u);
  layout.reset();
  EXPECT_EQ(text.liveCount(), 0u);
  copy.reset();
  EXPECT_EQ(ctx.liveCount(), 1u);
  EXPECT_EQ(ctx.count(RecordingDrawContext::Op_ReleaseRenderTarget), 1u);
  second.reset();
  EXPECT_EQ(ctx.liveCount(), 0u);
  EXPECT_EQ(ctx.count(RecordingDrawContext::Op_ReleaseResource), 1u);
}

TEST(ResourceHandles, ABitmapOverASurfaceIsSizedByTheDrawContextScale) {
  uitest::FakeGraphicsContext graphics;
  RecordingDrawContext ctx(nullptr, &graphics);
  ctx.beginFrame(100, 100, 2.0f);
  std::shared_ptr<UISurfaceCache> cache = ctx.createSurfaceCache(ctx.createBitmapRenderTarget({50, 25}));
  EXPECT_EQ(UIBitmap::createFromNative(*cache, &graphics), nullptr);  // the target gives no bitmap
  // 100 x 50 pixels over the scale of 2 give the 50 x 25 units expected below.
  graphics.setRenderTargetBitmapSize(100, 50);
  std::shared_ptr<UIBitmap> shot = UIBitmap::createFromNative(*cache, &graphics);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->getSize(), (UISize{50, 25}));
  EXPECT_EQ(shot->getOwner(), &graphics);
  shot.reset();
  cache.reset();
  EXPECT_EQ(graphics.liveCount(), 0u);
  EXPECT_EQ(ctx.liveCount(), 0u);
}

// The owner gets its one release call even for null, and the live count stays at zero.
TEST(ResourceHandles, AHandleWithoutANativeResourceStillCallsItsOwner) {
  RecordingDrawContext ctx;
  std::shared_ptr<UIPolygon> empty;
  UIPolygon::create(&ctx, empty, nullptr);
  empty.reset();
  EXPECT_EQ(ctx.count(RecordingDrawContext::Op_ReleaseResource), 1u);
  EXPECT_EQ(ctx.liveCount(), 0u);
}

}  // namespace
