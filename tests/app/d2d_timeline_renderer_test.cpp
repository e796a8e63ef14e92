/*
 * Checks the timeline renderer by what it draws. The tests before the last two use Rig, where
 * fakes record draw calls, texts and bitmaps and one second is one pixel, so expected coordinates
 * can be read straight from the times. The last two run the renderer through the real Cairo
 * context, one of them with Pango text, and look at pixels. A frame goes through beginFrame,
 * beginDraw, setClip and endDraw in that order, driven by Rig::frame, by the engine's update or by
 * hand. A layout or bitmap still held when its renderer is destroyed ends the process.
 */
#include "build_paths.h"

#include "app/timeline/d2d_timeline_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/recording_draw_context.h"
#include "timeline/timeline_engine.h"
#include "timeline/timeline_item.h"
#include "surface_fixture.h"

namespace {

using app::D2DTimelineRenderer;
using Op = uitest::RecordingDrawContext::Op;

// Times are 64-bit counts of 90000 ticks a second; kT0 is 72,000,000,000 ticks, well beyond 32
// bits.
constexpr uint64_t kSecond = 90000;
constexpr uint64_t kT0 = 800000ull * kSecond;  // some day in 2000

// A renderer bound as its engine's canvas and renderer, drawing into a recording context: an
// 800 x 100 view over [kT0, kT0 + 800 s], one second a pixel.
struct Rig {
  // The order of the members matters: draw and renderer take the addresses of the two contexts,
  // and destruction in reverse order keeps the contexts alive until the renderer is gone.
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::ScopedGraphicsContext scoped{&graphics};
  uitest::RecordingDrawContext draw{&text, &graphics};
  std::unique_ptr<Timeline::TimelineEngine> engine = std::make_unique<Timeline::TimelineEngine>(kT0 + 400 * kSecond, 1);
  std::unique_ptr<D2DTimelineRenderer> renderer = std::make_unique<D2DTimelineRenderer>(&text, &graphics);

  Rig() {
    graphics.textContext = &text;
    draw.beginFrame(800, 100, 1.0f);
    engine->setCanvas(renderer.get());
    engine->setRenderer(renderer.get());
    engine->setSize(800, 100);
    engine->setRange(kT0, kT0 + 800 * kSecond, true);
    renderer->setDrawContext(&draw);
    renderer->setFontSize(12.0f);
  }
  // The renderer goes first, while the contexts it was built on still exist. The engine was given
  // a plain pointer to it, so it must not be updated in between. The teardown test relies on this
  // reset to reach the renderer's final check.
  ~Rig() {
    renderer.reset();
    engine.reset();
  }
  // One frame of the canvas's own bookkeeping, as the engine drives it, around body.
  template <typename Body>
  void frame(float dt, bool clip, Body body) {
    // With clip false the frame keeps the empty clip it begins with, and what body draws is
    // culled.
    renderer->beginFrame(dt);
    renderer->beginDraw();
    if (clip) renderer->setClip({0, 0, 800, 100});
    body();
    renderer->endDraw();
  }
  size_t drawnTexts() const { return text.drawn().size(); }
};

TEST(D2DTimelineRenderer, ClipOfAFrame) {
  Rig r;
  r.renderer->beginFrame(1.0f);
  r.renderer->beginDraw();
  r.renderer->setColor(1, 1, 0, 0);
  r.renderer->drawTimeRect(kT0 + 10 * kSecond, kT0 + 50 * kSecond, 10, 20, 1);
  r.renderer->drawLine(kT0, 0, kT0 + 100 * kSecond, 50);
  r.renderer->drawVerticalLine(kT0 + 5 * kSecond, 0, 50);
  EXPECT_EQ(r.draw.drawCount(), 0u);  // the empty clip culls everything
  r.renderer->setClip({0, 0, 400, 100});
  EXPECT_EQ(r.draw.count(Op::Op_PushClipRect), 1u);
  r.renderer->drawTimeRect(kT0 + 10 * kSecond, kT0 + 50 * kSecond, 10, 20, 1);
  r.renderer->drawTimeRect(kT0 + 500 * kSecond, kT0 + 600 * kSecond, 10, 20, 1);  // right of the clip
  EXPECT_EQ(r.draw.count(Op::Op_FillRect), 1u);
  r.renderer->setClip({0, 0, 800, 100});
  EXPECT_EQ(r.draw.clipDepth(), 1);  // the previous clip popped first
  r.renderer->endDraw();
  EXPECT_EQ(r.draw.clipDepth(), 0);
  // endDraw puts the cull rectangle back to the whole 800 x 100 view, so the bar at 500 to 600
  // pixels, culled under the 400-pixel clip, is filled now.
  const UIRect& after = r.renderer->cullRect();
  EXPECT_EQ(after.right, 800.0f);
  EXPECT_EQ(after.bottom, 100.0f);
  r.renderer->drawTimeRect(kT0 + 500 * kSecond, kT0 + 600 * kSecond, 10, 20, 1);  // the overlay may draw
  EXPECT_EQ(r.draw.count(Op::Op_FillRect), 2u);
}

TEST(D2DTimelineRenderer, ThinRectanglesBecomeLines) {
  // In the first row half a second is 0.5 pixel wide, so the bar becomes a vertical line at x =
  // 100 from y = 10 to 10 + 20 + 0.5 = 30.5. In the second the height is 0.5, which gives a
  // horizontal line ending at 200 + 0.5 = 200.5. The last two are large enough both ways to stay
  // rectangles, filled or outlined according to the flag.
  const struct {
    uint64_t start, end;
    float y, height;
    uint8_t filled;
    Op op;
    UIPoint from, to;
  } cases[] = {
      {kT0 + 100 * kSecond, kT0 + 100 * kSecond + kSecond / 2, 10, 20, 1, Op::Op_StrokeLine, {100, 10}, {100, 30.5f}},
      {kT0 + 100 * kSecond, kT0 + 200 * kSecond, 10, 0.5f, 1, Op::Op_StrokeLine, {100, 10}, {200.5f, 10}},
      {kT0 + 100 * kSecond, kT0 + 200 * kSecond, 10, 20, 1, Op::Op_FillRect, {100, 10}, {200, 30}},
      {kT0 + 100 * kSecond, kT0 + 200 * kSecond, 10, 20, 0, Op::Op_StrokeRect, {100, 10}, {200, 30}},
  };
  for (const auto& c : cases) {
    Rig r;
    r.frame(1.0f, true, [&] {
      // Clearing drops the clip push that frame() caused, and checking inside the body comes
      // before the pop, so the last call is the drawing itself.
      r.draw.clear();
      r.renderer->drawTimeRect(c.start, c.end, c.y, c.height, c.filled);
      ASSERT_EQ(r.draw.drawCount(), 1u);
      const auto& call = r.draw.calls().back();
      EXPECT_EQ(call.op, c.op);
      if (c.op == Op::Op_StrokeLine) {
        EXPECT_FLOAT_EQ(call.from.x, c.from.x);
        EXPECT_FLOAT_EQ(call.from.y, c.from.y);
        EXPECT_FLOAT_EQ(call.to.x, c.to.x);
        EXPECT_FLOAT_EQ(call.to.y, c.to.y);
        EXPECT_EQ(call.paint.width, 1.0f);
      } else {
        EXPECT_FLOAT_EQ(call.rect.left, c.from.x);
        EXPECT_FLOAT_EQ(call.rect.top, c.from.y);
        EXPECT_FLOAT_EQ(call.rect.right, c.to.x);
        EXPECT_FLOAT_EQ(call.rect.bottom, c.to.y);
      }
    });
  }
}

TEST(D2DTimelineRenderer, LayoutCacheOfSixteen) {
  Rig r;
  std::vector<std::u16string> labels;
  // Seventeen distinct texts, "label A" to "label Q", are one more than the cache holds. They are
  // placed 40 pixels apart, the last at x = 640, so the 800-pixel clip culls none of them.
  for (int i = 0; i < 17; ++i) labels.push_back(u"label " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  const auto draw = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      r.renderer->drawText(labels[i].data(), static_cast<uint32_t>(labels[i].size()), kT0 + i * 40 * kSecond, 0, 10,
                           nullptr, 0);
  };
  // At rest at most two layouts a frame: eight frames make the sixteen.
  for (int f = 0; f < 8; ++f) r.frame(1.0f, true, [&] { draw(0, 16); });
  EXPECT_EQ(r.renderer->layoutCacheSize(), 16u);
  EXPECT_EQ(r.renderer->layoutRefs(), 16);
  const size_t before = r.drawnTexts();
  r.frame(1.0f, true, [&] {
    draw(0, 17);
    EXPECT_EQ(r.renderer->layoutsThisFrame(), 1u);  // the 17th, made for one draw
  });
  // The 17th label is drawn although the cache has no room for it; its layout is released again,
  // so the reference count below is back at 16.
  EXPECT_EQ(r.drawnTexts() - before, 17u);
  EXPECT_EQ(r.renderer->layoutCacheSize(), 16u);  // all used this frame: none dropped
  EXPECT_EQ(r.renderer->layoutRefs(), 16);
  EXPECT_EQ(r.text.liveCount(), 16u);
  // A frame drawing two of them: the full cache drops nine of the fourteen not used.
  r.frame(1.0f, true, [&] { draw(0, 2); });
  // 16 - 9 = 7: the two labels just drawn and five of the others.
  EXPECT_EQ(r.renderer->layoutCacheSize(), 7u);
  EXPECT_EQ(r.renderer->layoutRefs(), 7);
  // The survivors keep their layouts: drawn again, none is made.
  r.frame(1.0f, true, [&] {
    draw(0, 2);
    EXPECT_EQ(r.renderer->layoutsThisFrame(), 0u);
  });
}

// Draws one label a frame through a probe item while the range flies far away.
class LabelProbe : public Timeline::TimelineItem {
 public:
  float height() const override { return 20.0f; }
  void draw(Timeline::TimelineCanvas* canvas) override {
    // The label is placed at the visible start, so it stays in view wherever the moving range has
    // got to.
    canvas->drawText(u"moving", 6, canvas->visibleStart(), 100.0f, 0.0f, nullptr, 0);
  }
};

TEST(D2DTimelineRenderer, AtSpeedANewLabelWaitsForItsFifthRequest) {
  for (bool fast : {false, true}) {
    Rig r;
    LabelProbe probe;
    r.engine->addItem(&probe, 0, 0);
    // Passing false lets the range travel to its target over several frames, where the true in Rig
    // sets it at once. The target is 100000 seconds away, so the range is still moving fast in the
    // frames tested.
    if (fast) r.engine->setRange(kT0 + 100000 * kSecond, kT0 + 100800 * kSecond, false);
    int first = -1;
    for (int f = 1; f <= 6 && first < 0; ++f) {
      r.engine->update(1.0f, true);
      for (const auto& t : r.text.drawn()) {
        if (t.text == u"moving") first = f;
      }
    }
    EXPECT_EQ(first, fast ? 5 : 1) << fast;
    // The engine was given a plain pointer to the probe, which is declared after the rig and so
    // destroyed before it.
    r.engine->removeItem(&probe);
  }
}

TEST(D2DTimelineRenderer, CompactModeReplacesTheFont) {
  Rig r;
  r.frame(1.0f, true, [&] { r.renderer->drawText(u"x", 1, kT0, 0, 0, nullptr, 0); });
  EXPECT_EQ(r.renderer->layoutCacheSize(), 1u);
  r.renderer->setCompactMode(0);
  EXPECT_EQ(r.renderer->fontSize(), 12.0f);
  // Mode 1 brings a font of size 8. The layout made with the old font has to leave the cache, or
  // its text would still be drawn at size 12. The single font reference shows that the old font
  // was released.
  r.renderer->setCompactMode(1);
  EXPECT_EQ(r.renderer->fontSize(), 8.0f);
  EXPECT_EQ(r.renderer->layoutCacheSize(), 0u);
  EXPECT_EQ(r.renderer->fontRefs(), 1);
  EXPECT_EQ(r.text.getFontSize(r.renderer->currentFont()->format), 8.0f);
}

TEST(D2DTimelineRenderer, CursorAtTheEdgesDrawsTheIndicatorAndNoHead) {
  // A cursor exactly on an edge of the range is treated like one outside it. The indicator is 20
  // wide, so at the right edge its left side is at 800 - 20 = 780; the cursor in the middle gets
  // no indicator.
  const struct {
    uint64_t cursor;
    bool indicator;
    float indicatorLeft;
  } cases[] = {
      {kT0, true, 0.0f},
      {kT0 + 800 * kSecond, true, 780.0f},
      {kT0 - 60 * kSecond, true, 0.0f},
      {kT0 + 400 * kSecond, false, 0.0f},
  };
  for (const auto& c : cases) {
    Rig r;
    r.graphics.setRenderTargetBitmapSize(48, 16);
    auto* head = r.renderer->makeBitmapTarget({48, 16}, [](UIDrawContext*) {});
    r.renderer->renderBitmapTargets(&r.draw);
    r.renderer->setCursorHead(head);
    r.engine->setFollowCursor(false);
    r.engine->setCursorTime(c.cursor);
    r.draw.clear();
    r.engine->update(1.0f, true);
    const UIRect& label = r.renderer->cursorLabelRect();
    EXPECT_EQ(label.left < label.right, c.indicator) << c.cursor;
    if (c.indicator) {
      EXPECT_EQ(label.left, c.indicatorLeft);
      EXPECT_EQ(label.right, c.indicatorLeft + 20.0f);
      EXPECT_TRUE(r.renderer->isInCursorLabel({c.indicatorLeft + 10, 50}));
      EXPECT_FALSE(r.renderer->isInCursorLabel({c.indicatorLeft, 50}));  // strictly inside
    }
    size_t heads = 0;
    for (const auto& d : r.graphics.drawn()) heads += d.destination.right - d.destination.left == 48.0f;
    EXPECT_EQ(heads, c.indicator ? 0u : 1u) << c.cursor;
    // The red line only for a visible cursor.
    size_t lines = 0;
    // Width 2 tells the cursor line from thinner ones, and each comparison adds 0 or 1 to the
    // count.
    for (const auto& call : r.draw.callsOf(Op::Op_StrokeLine)) lines += call.paint.width == 2.0f;
    EXPECT_EQ(lines, c.indicator ? 0u : 1u);
  }
}

TEST(D2DTimelineRenderer, PausedCursorShowsItsLineOnlyWhileDragged) {
  Rig r;
  r.engine->setCursorTime(kT0 + 400 * kSecond);
  r.renderer->setPaused(true);
  for (bool dragged : {false, true}) {
    r.renderer->setCursorDragged(dragged);
    r.draw.clear();
    r.engine->update(1.0f, true);
    size_t lines = 0;
    for (const auto& call : r.draw.callsOf(Op::Op_StrokeLine)) lines += call.paint.width == 2.0f;
    EXPECT_EQ(lines, dragged ? 1u : 0u);
  }
}

TEST(D2DTimelineRenderer, BitmapsFromPixels) {
  Rig r;
  std::vector<uint32_t> pixels(8 * 4, 0xFF336699u);
  Timeline::Bitmap bgra{reinterpret_cast<const uint8_t*>(pixels.data()), Timeline::Bitmap::BGRA, 8, 4, 32};
  auto* bitmap = r.renderer->registerBitmap(bgra, {3, 0.5f});
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(r.renderer->bitmapRefs(), 1);
  EXPECT_EQ(r.renderer->bitmapSize(bitmap).width, 4.0f);
  // Other formats keep their card's placeholder; a bitmap without rows is refused.
  Timeline::Bitmap rgba = bgra;
  rgba.format = Timeline::Bitmap::RGBA;
  EXPECT_EQ(r.renderer->registerBitmap(rgba, {3, 1.0f}), nullptr);
  Timeline::Bitmap empty = bgra;
  empty.stride = 0;
  EXPECT_EQ(r.renderer->registerBitmap(empty, {3, 1.0f}), nullptr);
  EXPECT_EQ(r.renderer->bitmapRefs(), 1);
  // Anchored at the right and bottom, with a frame of radius 1 in the current colour.
  r.frame(1.0f, true, [&] {
    r.renderer->setColor(0.5f, 1, 1, 1);
    r.renderer->drawBitmap(bitmap, kT0 + 100 * kSecond, 50, 2.0f, 15, 1.0f);
  });
  ASSERT_EQ(r.draw.count(Op::Op_FillRect), 1u);
  ASSERT_EQ(r.graphics.drawn().size(), 1u);
  const auto& drawn = r.graphics.drawn()[0];
  // At scale 0.5 the 8 x 4 pixels are 4 x 2 units, drawn here at twice that, 8 x 4, with the
  // bottom right corner at (100, 50). Left is therefore 100 - 8 = 92 and top 50 - 4 = 46.
  EXPECT_EQ(drawn.destination.left, 92.0f);
  EXPECT_EQ(drawn.destination.top, 46.0f);
  EXPECT_EQ(drawn.destination.right, 100.0f);
  EXPECT_NEAR(drawn.opacity, 0.5f, 0.01f);
  EXPECT_TRUE(r.renderer->unregisterBitmap(bitmap));
  EXPECT_EQ(r.renderer->bitmapRefs(), 0);
}

TEST(D2DTimelineRenderer, TeardownWithLiveObjectsIsFatal) {
  // EXPECT_DEATH runs the block in a child process, where leaving it destroys the rig while the
  // layout is still held. Both cases expect the same message because the three counts are tested
  // in one condition.
  EXPECT_DEATH(
      {
        Rig r;
        r.renderer->createText(u"kept", 4, nullptr);
      },
      "layoutRefs == 0 && bitmapRefs == 0 && fontRefs == 0");
  EXPECT_DEATH(
      {
        Rig r;
        std::vector<uint32_t> pixels(4, 0);
        r.renderer->registerBitmap({reinterpret_cast<const uint8_t*>(pixels.data()), Timeline::Bitmap::BGRA, 2, 2, 8},
                                   {3, 1.0f});
      },
      "layoutRefs == 0 && bitmapRefs == 0 && fontRefs == 0");
}

// Draws a blue recording bar, a label and a thumbnail whose alpha bytes are 0.
class ScenePainter : public Timeline::TimelineItem {
 public:
  Timeline::BitmapObject* thumbnail = nullptr;
  float height() const override { return 60.0f; }
  void draw(Timeline::TimelineCanvas* canvas) override {
    // Alpha comes first, then red, green and blue: this is opaque blue, read back as 0xFF0000FF in
    // the test below.
    canvas->setColor(1.0f, 0.0f, 0.0f, 1.0f);
    canvas->drawTimeRect(kT0 + 20 * kSecond, kT0 + 120 * kSecond, 20, 20, 1);
    canvas->setColor(1.0f, 1.0f, 1.0f, 1.0f);
    canvas->drawText(u"12:34", 5, kT0 + 300 * kSecond, 0, 4, nullptr, 0);
    canvas->drawBitmap(thumbnail, kT0 + 240 * kSecond, 20, 1.0f, 0, 0.0f);
  }
};

// Through Cairo and Pango: the bar in its colour, the red cursor line, the painted head, the
// label's glyphs and the thumbnail opaque over its own copy of the rows.
TEST(D2DTimelineRenderer, DrawsThroughCairoAndPango) {
  // The text context is created outside the inner block and destroyed after it, because the draw
  // context, the graphics context and the renderer are built on it.
  UITextContextImpl* text = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
  ASSERT_NE(text, nullptr);
  {
    SurfaceFixture surface;
    surface.context_ = UIDrawContextImpl::create(utils::defaultHeap(), text);
    // The surface is started twice: graphics is created from the surface's render target, and the
    // second start then hands graphics to the surface.
    surface.start(400, 60, 1.0f);
    std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&surface.render_, text);
    uitest::ScopedGraphicsContext scoped{graphics.get()};
    surface.start(400, 60, 1.0f, graphics.get());
    {
      Timeline::TimelineEngine engine(kT0 + 200 * kSecond, 1);
      D2DTimelineRenderer renderer(text, graphics.get());
      engine.setCanvas(&renderer);
      engine.setRenderer(&renderer);
      engine.setSize(400, 60);
      engine.setRange(kT0, kT0 + 400 * kSecond, true);
      engine.setFollowCursor(false);
      engine.setCursorTime(kT0 + 200 * kSecond);
      renderer.setDrawContext(surface.context_);
      renderer.setFontSize(12.0f);
      auto* head = renderer.makeBitmapTarget({12, 8}, [](UIDrawContext* dc) {
        dc->fillRect({0, 0, 12, 8}, {0.0f, 1.0f, 0.0f, 1.0f}, 0.0f);
      });
      renderer.renderBitmapTargets(surface.context_);
      renderer.setCursorHead(head);
      std::vector<uint32_t> rows(8 * 4, 0x00FFAA00u);  // orange, alpha 0
      ScenePainter painter;
      painter.thumbnail = renderer.registerBitmap(
          {reinterpret_cast<const uint8_t*>(rows.data()), Timeline::Bitmap::BGRA, 8, 4, 32}, {3, 1.0f});
      ASSERT_NE(painter.thumbnail, nullptr);
      engine.addItem(&painter, 0, 0);
      engine.update(1.0f, true);
      const std::string png = testing::TempDir() + "/timeline_renderer.png";
      EXPECT_EQ(cairo_surface_write_to_png(surface.render_.getSurface(), png.c_str()), CAIRO_STATUS_SUCCESS);

      const UIRect content = engine.contentRect();
      // The bar lies 20 to 40 below the content's top, so 30 is its middle. It spans x = 20 to
      // 120: 70 is inside it, and 150 is beyond it, where nothing is drawn.
      const int barY = static_cast<int>(content.top + 30);
      EXPECT_EQ(surface.pixel(70, barY), 0xFF0000FFu);
      EXPECT_EQ(surface.alpha(150, barY), 0u);
      const uint32_t line = surface.pixel(200, static_cast<int>(content.top + 40));
      EXPECT_EQ(line >> 24, 0xFFu);
      EXPECT_GT((line >> 16) & 0xFF, 0xF0u);  // {1.0, 0.26, 0.26}
      EXPECT_LT((line >> 8) & 0xFF, 0x50u);
      EXPECT_EQ(surface.pixel(200, static_cast<int>(content.top + 5)), 0xFF00FF00u);  // the head, centred
      EXPECT_GT(surface.coverage(300, static_cast<int>(content.top), 340, static_cast<int>(content.top + 24)), 255u * 20);
      // The thumbnail covers x = 240 to 248 and 20 to 24 below the top. This sample, at 243 and
      // 22, must be opaque although the source pixels have alpha 0.
      EXPECT_EQ(surface.pixel(243, barY - 8), 0xFFFFAA00u);
      // Both must be undone before the block ends: the painter is destroyed before the engine that
      // points to it, and the renderer may not be destroyed with a bitmap still registered.
      engine.removeItem(&painter);
      renderer.unregisterBitmap(painter.thumbnail);
    }
  }
  UITextContextImpl::destroy(text);
}

// A thumbnail decoded at twice its requested size covers the requested size in view units at
// every display scale, through Cairo: the view sets the bitmap scale to its context's scale.
TEST(D2DTimelineRenderer, ThumbnailSizeInViewUnitsAtEveryScale) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    SurfaceFixture surface;
    surface.start(200, 60, scale);
    std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&surface.render_, nullptr);
    uitest::ScopedGraphicsContext scoped{graphics.get()};
    surface.start(200, 60, scale, graphics.get());
    Timeline::TimelineEngine engine(kT0 + 100 * kSecond, 1);
    D2DTimelineRenderer renderer(nullptr, graphics.get());
    engine.setCanvas(&renderer);
    engine.setSize(200, 60);
    engine.setRange(kT0, kT0 + 200 * kSecond, true);
    renderer.setDrawContext(surface.context_);
    renderer.setBitmapScale(surface.context_->getScale());
    std::vector<uint32_t> rows(16 * 12, 0xFFFFAA00u);
    auto* thumbnail = renderer.registerBitmap(
        {reinterpret_cast<const uint8_t*>(rows.data()), Timeline::Bitmap::BGRA, 16, 12, 64}, {3, 0.5f});
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_FLOAT_EQ(renderer.bitmapSize(thumbnail).width, 8.0f);
    EXPECT_FLOAT_EQ(renderer.bitmapSize(thumbnail).height, 6.0f);
    // The frame is driven by hand so that just the thumbnail is drawn, and the pixels around it
    // can be expected empty.
    renderer.beginFrame(1.0f);
    renderer.beginDraw();
    renderer.setClip({0, 0, 200, 60});
    renderer.setColor(1, 1, 1, 1);
    const float left = std::round(engine.timeToPixel(kT0 + 100 * kSecond, false));
    renderer.drawBitmap(thumbnail, kT0 + 100 * kSecond, 20, 1.0f, 0, 0.0f);
    renderer.endDraw();
    // Device pixels: the picture spans [left, left + 8) x [20, 26) view units.
    const int x0 = static_cast<int>(left * scale);
    // With left = 100 and a scale of 1.5, x runs from 150 to 162 and y from 30 to 39. The samples
    // keep a little off the edges, where pixels may be blended: (151, 31) and (160, 37) are
    // orange, while column 163 and row 40 are empty.
    const int x1 = static_cast<int>((left + 8.0f) * scale);
    const int y0 = static_cast<int>(20.0f * scale);
    const int y1 = static_cast<int>(26.0f * scale);
    EXPECT_EQ(surface.pixel(x0 + 1, y0 + 1), 0xFFFFAA00u);
    EXPECT_EQ(surface.pixel(x1 - 2, y1 - 2), 0xFFFFAA00u);
    EXPECT_EQ(surface.alpha(x1 + 1, (y0 + y1) / 2), 0u);
    EXPECT_EQ(surface.alpha((x0 + x1) / 2, y1 + 1), 0u);
    renderer.unregisterBitmap(thumbnail);
  }
}

}  // namespace
