/*
 * Drives small UIView trees through whole frames against a recording draw context and checks when
 * cached views render their surfaces, where those surfaces land and what makes them stale. A
 * view's draw counter tells a fresh rendering from a reused surface, the recorded bitmap draws
 * show what was composited, and the redraw state shows a mark before the next frame consumes it.
 * Tests therefore run one frame to settle the setup before they make the change they are about.
 * The resize test moves time with the manual clock, and the last test checks the perspective
 * matrix on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kit/frame_driver.h"
#include "kit/manual_clock.h"
#include "kit/recording_draw_context.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_surface_cache.h"
#include "ui/core/view/ui_view.h"

namespace {

using uitest::RecordingDrawContext;
using Op = RecordingDrawContext::Op;

// Counts its onDraw calls and can mark itself while drawing.
class CountingView : public UIView {
 public:
  using UIView::UIView;
  // The mark is set from inside the draw, so a test can see whether it survives the end of the
  // frame that is drawing.
  void onDraw(UIDrawContext* ctx) override {
    ++draws;
    if (marksItself) setNeedsDisplay(false);
  }
  int draws = 0;
  bool marksItself = false;
};

std::shared_ptr<CountingView> view(UIPoint origin, UISize size) { return std::make_shared<CountingView>(origin, size); }

struct SurfaceCacheFixture : ::testing::Test {
  // The animation manager is reached through a static accessor, not owned by the fixture, and
  // animateSize() gives it a lambda with a raw view pointer. Cancelling here keeps a running
  // animation from reaching into the next test.
  void TearDown() override {
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
  bool frame() { return frameOf(root.get()); }
  // Clears the recorder first, so ctx holds the calls of the latest frame only; a test that needs
  // totals has to add them up itself. The result is false when nothing needed painting.
  bool frameOf(UIView* top) {
    ctx.clear();
    return uitest::runFrame(top, &ctx, 800, 600, 1.0f);
  }
  // Keeps the recorded order, so index 0 is the surface composited first, that is, the one
  // furthest back.
  std::vector<RecordingDrawContext::Call> bitmapDraws() const {
    std::vector<RecordingDrawContext::Call> out;
    for (const auto& call : ctx.calls())
      if (call.op == RecordingDrawContext::Op_DrawBitmap) out.push_back(call);
    return out;
  }
  // The block captures v as a raw pointer, so the caller keeps the view alive while the animation
  // can still run.
  void animateSize(UIView* v, UISize to, float seconds) {
    UIAnimation::animate(
        UIAnimation::manager(), seconds, [v, to](UIAnimationController*) { v->setSize(to); }, {}, nullptr, 0,
        nullptr);
  }

  RecordingDrawContext ctx;
  uitest::ManualClock clock;
  std::shared_ptr<CountingView> root = view({}, {800, 600});
};

TEST_F(SurfaceCacheFixture, SetCacheModeTransitions) {
  struct Case {
    uint32_t from;
    uint32_t to;
    uint32_t stored;
  };
  // A mode can be switched on from 0 and off to 0, but one nonzero mode does not replace another:
  // 0x40000 stays when 0x30001 is asked for, and 0x30005 keeps its low bits. From 0, the values
  // 0x10000 and 0x5 are ignored.
  const Case cases[] = {
      {0, 0x30000, 0x30000}, {0x30000, 0, 0},          {0x40000, 0x30001, 0x40000}, {0x30005, 0x30000, 0x30005},
      {0, 0x10000, 0},       {0, 0x5, 0},              {0x30000, 0x10000, 0x30000},
  };
  for (const Case& c : cases) {
    auto v = view({}, {10, 10});
    v->setCacheMode(c.from);
    v->setCacheMode(c.to);
    EXPECT_EQ(v->getCacheMode(), c.stored) << std::hex << c.from << " -> " << c.to;
  }
  // A death test runs the statement in a child process and matches the message on its stderr, so
  // it needs the assertion to be active in the build.
  EXPECT_DEATH(view({}, {10, 10})->setCacheMode(UIView::CRM_ModeMask), "mode != CRM_ModeMask");
}

TEST_F(SurfaceCacheFixture, WhatMarksACachedViewForRedraw) {
  struct Case {
    const char* name;
    uint32_t mode;
    bool ownLayer;
    float startAlpha;
    std::function<void(UIView&, std::shared_ptr<UIView>&)> change;
    // Expected right after the change, before another frame can clear it.
    uint32_t state;
  };
  // Alpha marks a cached view that has no own layer. An own layer gets its alpha when it is
  // composited, so its surface stays valid, except when the view leaves alpha 0.
  const Case cases[] = {
      {"alpha without a cache mode", 0, false, 1.0f, [](UIView&, std::shared_ptr<UIView>& v) { v->setAlpha(0.5f); },
       UIView::IRM_None},
      {"alpha of a cached view", 0x30000, false, 1.0f,
       [](UIView&, std::shared_ptr<UIView>& v) { v->setAlpha(0.5f); }, UIView::IRM_Self},
      {"alpha of an own layer", 0x30000, true, 1.0f, [](UIView&, std::shared_ptr<UIView>& v) { v->setAlpha(0.5f); },
       UIView::IRM_None},
      {"an own layer coming out of alpha 0", 0x30000, true, 0.0f,
       [](UIView&, std::shared_ptr<UIView>& v) { v->setAlpha(0.5f); }, UIView::IRM_Self},
      {"enabling", 0x30000, false, 1.0f, [](UIView&, std::shared_ptr<UIView>& v) { v->setEnabled(false); },
       UIView::IRM_None},
      {"the opaque draw flag", 0x30000, false, 1.0f,
       [](UIView&, std::shared_ptr<UIView>& v) { v->setDrawFlags(UIView::DRF_Opaque, true, UIView::DFM_Self); },
       UIView::IRM_Self},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = view({0, 0}, {100, 100});
    std::shared_ptr<UIView> v = view({0, 0}, {50, 50});
    parent->addSubview(v);
    v->setCacheMode(c.mode);
    if (c.ownLayer) v->setDrawFlags(UIView::DRF_OwnLayer, true, UIView::DFM_Self);
    v->setAlpha(c.startAlpha);
    // Uses up the marks left by the setup. Without this frame the state could not be traced to the
    // change that follows.
    frameOf(parent.get());
    ASSERT_EQ(v->getRedrawState(), UIView::IRM_None);
    c.change(*parent, v);
    EXPECT_EQ(v->getRedrawState(), c.state);
  }
}

TEST_F(SurfaceCacheFixture, RemovingAViewOfTheSurfaceMarksTheCachedParent) {
  struct Case {
    bool ownLayer;
    uint32_t state;
  };
  // Without an own layer the inner view's pixels are part of the parent's surface, so removing it
  // makes that surface stale. An own layer is composited separately, and the parent's surface can
  // stay.
  const Case cases[] = {{false, UIView::IRM_Self}, {true, UIView::IRM_None}};
  for (const Case& c : cases) {
    auto parent = view({0, 0}, {100, 100});
    auto inner = view({0, 0}, {5, 5});
    parent->addSubview(inner);
    parent->setCacheMode(0x30000);
    inner->setCacheMode(0x30000);
    if (c.ownLayer) inner->setDrawFlags(UIView::DRF_OwnLayer, true, UIView::DFM_Self);
    frameOf(parent.get());
    ASSERT_EQ(parent->getRedrawState(), UIView::IRM_None);
    inner->removeFromParent(false);
    EXPECT_EQ(parent->getRedrawState(), c.state) << c.ownLayer;
  }
}

TEST_F(SurfaceCacheFixture, DrawFlagModes) {
  struct Case {
    uint32_t mode;
    uint8_t parentFlags;
    uint8_t childFlags;
  };
  // The expected 1 is the DRF_Opaque bit. The grandchild is checked against childFlags too, which
  // shows that the descendant modes reach below the direct children.
  const Case cases[] = {{UIView::DFM_Self, 1, 0}, {UIView::DFM_Descendants, 0, 1}, {UIView::DFM_SelfAndDescendants, 1, 1}};
  for (const Case& c : cases) {
    auto parent = view({0, 0}, {10, 10});
    auto child = view({0, 0}, {5, 5});
    auto grandchild = view({0, 0}, {5, 5});
    parent->addSubview(child);
    child->addSubview(grandchild);
    parent->setDrawFlags(UIView::DRF_Opaque, true, c.mode);
    EXPECT_EQ(parent->getDrawFlags(), c.parentFlags) << c.mode;
    EXPECT_EQ(child->getDrawFlags(), c.childFlags) << c.mode;
    EXPECT_EQ(grandchild->getDrawFlags(), c.childFlags) << c.mode;
    parent->setDrawFlags(UIView::DRF_Opaque, false, UIView::DFM_SelfAndDescendants);
    EXPECT_EQ(grandchild->getDrawFlags(), 0);
  }
}

TEST_F(SurfaceCacheFixture, PlacementTable) {
  const UISize c{100, 100};
  const UISize a{200, 100};
  struct Case {
    uint32_t placement;
    UIRect dest;
  };
  // Rectangles are left, top, right, bottom. For 12 the scale is max(200/100, 100/100) = 2, giving
  // 200 x 200 centred at y -50 to 150; for 11 it is the smaller factor 1, centred at x 50 to 150.
  // Content and area are equally high here, so placements that differ only vertically give the
  // same result.
  const Case cases[] = {
      {0, {0, 0, 100, 100}},     {2, {50, 0, 150, 100}},   {3, {100, 0, 200, 100}},  {4, {0, 0, 100, 100}},
      {5, {50, 0, 150, 100}},    {6, {100, 0, 200, 100}},  {7, {0, 0, 100, 100}},    {9, {100, 0, 200, 100}},
      {10, {0, 0, 200, 100}},    {11, {50, 0, 150, 100}},  {12, {0, -50, 200, 150}}, {13, {0, 0, 100, 100}},
  };
  for (const Case& k : cases) EXPECT_EQ(UIView::placeSurface(k.placement, c, a), k.dest) << k.placement;
  // Taller than wide: fit fills the width, fill the height.
  EXPECT_EQ(UIView::placeSurface(11, {100, 50}, {100, 100}), (UIRect{0, 25, 100, 75}));
  // Scale max(100/100, 100/50) = 2 makes the content 200 x 100, so 50 hang over on each side.
  EXPECT_EQ(UIView::placeSurface(12, {100, 50}, {100, 100}), (UIRect{-50, 0, 150, 100}));
  // Smaller than the area in both directions, so the vertical placement shows: x = (100 - 40) / 2
  // = 30 and y = 100 - 40 = 60.
  EXPECT_EQ(UIView::placeSurface(8, {40, 40}, {100, 100}), (UIRect{30, 60, 70, 100}));
}

TEST_F(SurfaceCacheFixture, AResizedSurfaceIsPlacedByItsModeUntilRedrawn) {
  struct Case {
    uint32_t mode;
    UISize to;
    UIRect midway;  // the old 100 x 100 surface while the size is half way
    size_t rendersAfter;
  };
  // Half way the first view is 150 x 100, so the kept surface starts at (150 - 100) / 2 = 25. The
  // second is 150 x 75, so the surface is scaled by min(1.5, 0.75) = 0.75 to 75 x 75 and starts at
  // (150 - 75) / 2 = 37.5.
  const Case cases[] = {
      {0x30005, {200, 100}, {25, 0, 125, 100}, 1},          // centred, kept
      {0x40000, {200, 50}, {37.5f, 0, 112.5f, 75}, 2},      // aspect-fitted, then rendered again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto v = view({0, 0}, {100, 100});
    root->addSubview(v);
    v->setCacheMode(c.mode);
    ctx.clear();
    size_t renders = 0;
    // frame() wipes the recorder, so this has to run once after each frame or renderings are lost
    // from the total.
    const auto countRenders = [&] { renders += ctx.count(RecordingDrawContext::Op_BeginDrawToTarget); };
    frame();
    countRenders();
    EXPECT_EQ(renders, 1u);
    ASSERT_EQ(bitmapDraws().size(), 1u);
    EXPECT_EQ(bitmapDraws()[0].interpolation, 0);  // at its rendered size: nearest
    EXPECT_EQ(bitmapDraws()[0].rect2, (UIRect{0, 0, 100, 100}));
    animateSize(v.get(), c.to, 1.0f);
    clock.advance(0.5f);
    frame();
    countRenders();
    ASSERT_EQ(bitmapDraws().size(), 1u);
    EXPECT_EQ(bitmapDraws()[0].rect2, c.midway);
    // The first row expects 1 although its rectangle is still 100 x 100, so the choice does not
    // depend on the rectangle being scaled.
    EXPECT_EQ(bitmapDraws()[0].interpolation, 1);
    // Five steps of 0.2 s after the first 0.5 s reach 1.5 s, past the end of the 1 s animation, so
    // the last frames see the final size.
    for (int i = 0; i < 5; ++i) {
      clock.advance(0.2f);
      frame();
      countRenders();
    }
    EXPECT_EQ(renders, c.rendersAfter);
    // The next row expects exactly one bitmap draw, so this view must be gone from the root by
    // then.
    v->removeFromParent(true);
    frame();
  }
}

TEST_F(SurfaceCacheFixture, ACachedViewInsideACachedParentDrawsIntoTheParentsSurface) {
  auto parent = view({10, 10}, {200, 200});
  auto child = view({5, 5}, {50, 50});
  parent->addSubview(child);
  root->addSubview(parent);
  parent->setCacheMode(0x30000);
  child->setCacheMode(0x30000);
  frame();
  EXPECT_EQ(child->draws, 1);
  EXPECT_EQ(parent->draws, 1);
  // The child has no surface of its own while an ancestor's surface holds its pixels.
  EXPECT_EQ(child->getDrawSurfaceCache().renderTarget, nullptr);
  ASSERT_NE(parent->getDrawSurfaceCache().renderTarget, nullptr);
  EXPECT_EQ(bitmapDraws().size(), 1u);  // only the parent's surface

  // The mark has to travel up to the parent, because the stale pixels are in the parent's surface.
  // Rendering that again draws both views.
  child->setNeedsDisplay(false);
  EXPECT_EQ(parent->getRedrawState(), UIView::IRM_Self);
  frame();
  EXPECT_EQ(parent->draws, 2);
  EXPECT_EQ(child->draws, 2);
}

TEST_F(SurfaceCacheFixture, AnOwnLayerIsCompositedAtItsAlphaWithoutTheParent) {
  auto parent = view({10, 10}, {200, 200});
  auto child = view({5, 5}, {50, 50});
  auto other = view({300, 300}, {10, 10});
  parent->addSubview(child);
  root->addSubview(parent);
  root->addSubview(other);
  parent->setCacheMode(0x30000);
  child->setCacheMode(0x30000);
  child->setDrawFlags(UIView::DRF_OwnLayer, true, UIView::DFM_Self);
  frame();
  ASSERT_NE(child->getDrawSurfaceCache().renderTarget, nullptr);
  EXPECT_EQ(bitmapDraws().size(), 2u);
  child->setAlpha(0.5f);
  EXPECT_EQ(parent->getRedrawState(), UIView::IRM_None);
  other->setNeedsDisplay(false);  // something else paints the next frame
  frame();
  // Neither view was drawn again, so the new alpha came from compositing the existing surface.
  EXPECT_EQ(parent->draws, 1);
  EXPECT_EQ(child->draws, 1);
  const auto draws = bitmapDraws();
  ASSERT_EQ(draws.size(), 2u);
  // The parent's surface is composited first and the child's on top of it, hence index 1.
  EXPECT_EQ(draws[1].handle, child->getDrawSurfaceCache().renderTarget->getRenderTarget());
  EXPECT_FLOAT_EQ(draws[1].opacity, 0.5f);
}

TEST_F(SurfaceCacheFixture, RotationNeedsACachedSurface) {
  auto flat = view({0, 0}, {200, 100});
  flat->setRotation({0, static_cast<float>(M_PI / 4), 0});
  root->addSubview(flat);
  frame();
  // Without a surface the view is drawn directly and no bitmap is recorded that could carry the
  // matrix.
  EXPECT_EQ(flat->draws, 1);
  EXPECT_TRUE(bitmapDraws().empty());

  flat->setCacheMode(0x30000);
  frame();
  const auto draws = bitmapDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0].hasMatrix);
  EXPECT_EQ(draws[0].interpolation, 1);
}

TEST_F(SurfaceCacheFixture, AViewThatMarksItselfIsRenderedEveryPaintedFrame) {
  auto v = view({0, 0}, {50, 50});
  root->addSubview(v);
  v->setCacheMode(0x30000);
  v->marksItself = true;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(frame());
    EXPECT_EQ(v->draws, i);
    // The mark set during onDraw outlives the frame, which is why the next pass of the loop paints
    // again.
    EXPECT_TRUE(v->needsDisplay(false));
  }
  v->marksItself = false;
  // One more frame is needed to use up the mark left by the last self-marking draw; only the frame
  // after it has nothing to paint.
  frame();
  EXPECT_FALSE(frame());
}

TEST_F(SurfaceCacheFixture, AFailedBitmapDrawDrawsTheViewDirectly) {
  auto v = view({0, 0}, {50, 50});
  root->addSubview(v);
  v->setCacheMode(0x30000);
  frame();
  EXPECT_EQ(v->draws, 1);
  ctx.failNextBitmapDraw();
  // The cached view is not marked, so without this the frame might not paint and the armed failure
  // would not be reached.
  root->setNeedsDisplay(false);
  // Called directly because frame() would clear ctx between arming the failure and drawing.
  uitest::runFrame(root.get(), &ctx, 800, 600, 1.0f);
  EXPECT_EQ(v->draws, 2);  // drawn directly in the display pass
  // The failed surface is dropped and the view stays marked, so that the next frame renders a new
  // one.
  EXPECT_EQ(v->getDrawSurfaceCache().renderTarget, nullptr);
  EXPECT_TRUE(v->needsDisplay(false));
  frame();  // a new surface
  EXPECT_EQ(v->draws, 3);
  EXPECT_NE(v->getDrawSurfaceCache().renderTarget, nullptr);
}

TEST_F(SurfaceCacheFixture, AViewTooLargeForASurfaceIsDrawnDirectly) {
  // A cached view, its cached subview that would draw into its surface, and one on its own layer.
  auto big = view({0, 0}, {400, 300});
  auto inner = view({10, 10}, {50, 50});
  auto layer = view({100, 10}, {50, 50});
  root->addSubview(big);
  big->addSubview(inner);
  big->addSubview(layer);
  big->setCacheMode(0x30000);
  inner->setCacheMode(0x30000);
  layer->setCacheMode(0x30000);
  layer->setDrawFlags(UIView::DRF_OwnLayer, true, UIView::DFM_Self);
  // The limit works per side: 400 x 300 is refused, while the 50 x 50 subviews still get surfaces
  // although they have 2500 pixels.
  ctx.setMaxTargetPixels(200);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    big->setNeedsDisplay(false);
    frame();
    EXPECT_EQ(big->getDrawSurfaceCache().renderTarget, nullptr);
    EXPECT_EQ(big->draws, i + 1);  // drawn in the display pass itself
    // With no parent surface to draw into, the cached subview falls back to one of its own.
    EXPECT_NE(inner->getDrawSurfaceCache().renderTarget, nullptr);
    EXPECT_NE(layer->getDrawSurfaceCache().renderTarget, nullptr);
    EXPECT_EQ(bitmapDraws().size(), 2u);  // the subviews from their own surfaces
  }
  // Both loop passes used the surface from the first one, even though the parent was drawn each
  // time.
  EXPECT_EQ(inner->draws, 1);
  EXPECT_EQ(layer->draws, 1);
  // Once it fits, it has a surface again, which holds the cached subview.
  ctx.setMaxTargetPixels(0);
  big->setNeedsDisplay(false);
  frame();
  EXPECT_NE(big->getDrawSurfaceCache().renderTarget, nullptr);
  // The subview gives up its own surface and is drawn once more, this time into the parent's.
  EXPECT_EQ(inner->getDrawSurfaceCache().renderTarget, nullptr);
  EXPECT_EQ(big->draws, 3);
  EXPECT_EQ(inner->draws, 2);
  frame();
  EXPECT_EQ(big->draws, 3);
}

TEST(PerspectiveMatrix, CornersOfAQuarterTurnAboutY) {
  float m[16];
  // The pivot is given as fractions of the size, so {0.5, 0.5} of 200 x 100 is the point (100,
  // 50).
  UIView::perspectiveMatrix(m, {0, static_cast<float>(M_PI / 4), 0}, {0.5f, 0.5f, 0}, {200, 100});
  // Multiplies the row vector (x, y, 0, 1) by m and divides by w. The view lies at z = 0, so m[8]
  // to m[11] drop out.
  const auto project = [&m](float x, float y) {
    const float w = x * m[3] + y * m[7] + m[15];
    return UIPoint{(x * m[0] + y * m[4] + m[12]) / w, (x * m[1] + y * m[5] + m[13]) / w};
  };
  // By hand: the left edge comes forward (w = 1 - 0.0707), the right edge goes back (1 + 0.0707).
  struct Case {
    UIPoint corner;
    UIPoint projected;
  };
  // A corner lies 100 from the pivot, and 100 * sin 45° = 70.7 both across and in depth. Top left:
  // x = 100 - 70.7 / 0.9293 = 23.91 and y = 50 - 50 / 0.9293 = -3.80.
  const Case cases[] = {
      {{0, 0}, {23.913f, -3.8046f}},
      {{200, 0}, {166.04f, 3.3020f}},
      {{0, 100}, {23.913f, 103.805f}},
      {{200, 100}, {166.04f, 96.698f}},
  };
  for (const Case& c : cases) {
    const UIPoint p = project(c.corner.x, c.corner.y);
    EXPECT_NEAR(p.x, c.projected.x, 0.01f) << c.corner.x << "," << c.corner.y;
    EXPECT_NEAR(p.y, c.projected.y, 0.01f) << c.corner.x << "," << c.corner.y;
  }
  // Without rotation every point of the view's plane stays where it is.
  UIView::perspectiveMatrix(m, {0, 0, 0}, {0.5f, 0.5f, 0}, {200, 100});
  for (const Case& c : cases) EXPECT_EQ(project(c.corner.x, c.corner.y), c.corner);
}

}  // namespace
