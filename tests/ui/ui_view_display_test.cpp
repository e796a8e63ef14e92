/*
 * Draws view trees into a recording context and checks the calls that come out: order, rectangles,
 * origins, opacity, clips and snapping. The first part uses probe views that note the state they
 * were drawn with and leave one line each in the recording. The second part builds the same tree
 * twice, once of plain views and once of a subclass that keeps the inherited drawing, and requires
 * identical calls from both after every kind of change. The last test checks how much of a
 * background is left out under opaque subviews. Animations go through a shared manager and advance
 * only by a manual clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "kit/frame_driver.h"
#include "kit/manual_clock.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/view/ui_view.h"

namespace {

using uitest::RecordingDrawContext;
using Op = RecordingDrawContext::Op;

// Records the state its onDraw sees, and draws one marker line.
class ProbeView : public UIView {
 public:
  using UIView::UIView;
  // Size and origin are copied out of the context, since its state changes as the pass moves on to
  // other views. The line appears as a StrokeLine call, from which tests read the drawing order
  // and clip nesting.
  void onDraw(UIDrawContext* ctx) override {
    sizes.push_back(*ctx->getSize());
    origins.push_back(*ctx->getOrigin());
    opacities.push_back(ctx->getOpacity());
    ctx->drawLine({0, 0}, {1, 1}, {1, 1, 1, 1}, 1);
  }
  std::vector<UISize> sizes;
  std::vector<UIPoint> origins;
  std::vector<float> opacities;
};

std::shared_ptr<ProbeView> probe(UIPoint origin, UISize size) { return std::make_shared<ProbeView>(origin, size); }

struct DisplayFixture : ::testing::Test {
  RecordingDrawContext ctx;
  // The root is a probe as well, so its own line is the first in each recorded frame.
  std::shared_ptr<ProbeView> root = probe({}, {400, 300});
  // The animation manager is shared by the tests, so an animation left running here would go on
  // changing views in the next one.
  void TearDown() override {
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
  // Clears the recording first, so the calls seen afterwards belong to this frame alone. The
  // result is true if the frame was painted and false if nothing had asked for it.
  bool frame(float scale = 1.0f) {
    ctx.clear();
    return uitest::runFrame(root.get(), &ctx, 400, 300, scale);
  }
};

// 0.5 from the parent times 0.8 from the child, halved because the child is disabled, gives 0.2.
// Origins add up in the same way: 10 + 5 = 15.
TEST_F(DisplayFixture, OpacityIsTheProductOfAlphasHalvedWhenDisabled) {
  auto parent = probe({10, 10}, {100, 100});
  auto child = probe({5, 5}, {20, 20});
  parent->setAlpha(0.5f);
  child->setAlpha(0.8f);
  child->setEnabled(false);
  root->addSubview(parent);
  parent->addSubview(child);
  ASSERT_TRUE(frame());
  EXPECT_EQ(parent->opacities, (std::vector<float>{0.5f}));
  ASSERT_EQ(child->opacities.size(), 1u);
  EXPECT_FLOAT_EQ(child->opacities[0], 0.2f);
  EXPECT_EQ(child->origins[0], (UIPoint{15, 15}));
  EXPECT_EQ(ctx.getOpacity(), 1.0f);  // restored after the tree
}

TEST_F(DisplayFixture, InvisibleSubtreesAreSkipped) {
  struct Case {
    const char* name;
    UISize size;
    float alpha;
    bool hidden;
  };
  const Case cases[] = {
      {"zero width", {0, 10}, 1, false},
      {"zero height", {10, 0}, 1, false},
      {"transparent", {10, 10}, 0, false},
      {"hidden", {10, 10}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = probe({0, 0}, c.size);
    auto outside = probe({50, 50}, {10, 10});  // lies outside its parent, drawn only with it
    view->setAlpha(c.alpha);
    view->setHidden(c.hidden);
    // With a visible background, a view drawn by mistake would show as a fill even if its onDraw
    // were skipped; the root has no background that could add one.
    view->setBackgroundColor({1, 0, 0, 1});
    root->addSubview(view);
    view->addSubview(outside);
    frame();
    EXPECT_TRUE(view->sizes.empty());
    EXPECT_TRUE(outside->sizes.empty());
    EXPECT_EQ(ctx.count(Op::Op_FillRect), 0u);
    // Taken out again so that the next row's frame holds its own view only.
    view->removeFromParent(false);
  }
}

// A view of 100 x 50 clips to 100.5 x 50.5, in its own coordinates, with the context's origin at
// the view. The subview reaches past both edges, from 90 to 120 and from 40 to 70.
TEST_F(DisplayFixture, ClippingViewsClipTheirSubtreeToTheirBoundsPlusHalfAUnit) {
  auto clip = probe({10, 20}, {100, 50});
  auto inner = probe({90, 40}, {30, 30});
  clip->setClipsToBounds(true);
  root->addSubview(clip);
  clip->addSubview(inner);
  frame();
  std::vector<Op> ops;
  for (const auto& call : ctx.calls()) {
    if (call.op == Op::Op_PushClipRect || call.op == Op::Op_PopClipRect || call.op == Op::Op_StrokeLine) {
      ops.push_back(call.op);
    }
  }
  // root, then clip's own line and its subview's inside the clip.
  EXPECT_EQ(ops, (std::vector<Op>{Op::Op_StrokeLine, Op::Op_PushClipRect, Op::Op_StrokeLine, Op::Op_StrokeLine,
                                  Op::Op_PopClipRect}));
  EXPECT_EQ(ctx.callsOf(Op::Op_PushClipRect)[0].rect, (UIRect{0, 0, 100.5f, 50.5f}));
  EXPECT_EQ(ctx.callsOf(Op::Op_PushClipRect)[0].origin, (UIPoint{10, 20}));
  EXPECT_EQ(ctx.clipDepth(), 0);
}

TEST_F(DisplayFixture, BackgroundsAndBordersTable) {
  struct Case {
    const char* name;
    int kind;  // 0 background only, 1 inset border with a clear colour, 2 inset border, 3 pixel border at scale 2
    std::vector<UIRect> fills;
  };
  // A clear inset border still shrinks the background, from 40 x 30 to the area between 2 and 38
  // by 2 and 28. A coloured one is filled over the full background in the order top, left, bottom,
  // right; the side edges stop short of the top and bottom ones, so no corner is filled twice. One
  // pixel at scale 2 is half a unit, hence the 0.5 in the last row.
  const Case cases[] = {
      {"background", 0, {{0, 0, 40, 30}}},
      {"clear inset border", 1, {{2, 2, 38, 28}}},
      {"inset border", 2, {{0, 0, 40, 30}, {0, 0, 40, 2}, {0, 2, 2, 28}, {0, 28, 40, 30}, {38, 2, 40, 28}}},
      {"pixel border", 3, {{0, 0, 40, 30}, {0, 0, 40, 0.5f}, {0, 0.5f, 0.5f, 29.5f}, {0, 29.5f, 40, 30}, {39.5f, 0.5f, 40, 29.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = probe({0, 0}, {40, 30});
    view->setBackgroundColor({0, 1, 0, 1});
    const float widths[4] = {2, 2, 2, 2};
    if (c.kind == 1) view->setInsetBorder(widths, {0, 0, 0, 0});
    if (c.kind == 2) view->setInsetBorder(widths, {1, 0, 0, 1});
    if (c.kind == 3) view->setBorder(15, {1, 0, 0, 1}, 1);
    root->addSubview(view);
    frame(c.kind == 3 ? 2.0f : 1.0f);
    std::vector<UIRect> fills;
    for (const auto& call : ctx.callsOf(Op::Op_FillRect)) fills.push_back(call.rect);
    EXPECT_EQ(fills, c.fills);
    view->removeFromParent(false);
  }
}

TEST_F(DisplayFixture, AGradientBorderInsetsTheContent) {
  auto view = probe({10, 10}, {40, 30});
  // Widths run left, top, right, bottom, so 4 and 2 are the left and bottom edges. The content
  // moves right by 4, from 10 to 14, and shrinks to 36 x 28.
  const float widths[4] = {4, 0, 0, 2};
  view->setGradientBorder(widths, {0, 0, 0, 1});
  root->addSubview(view);
  frame();
  const auto fills = ctx.callsOf(Op::Op_FillRect);
  ASSERT_EQ(fills.size(), 2u);  // the bottom and left edges
  // The left edge spans the full height and owns the corner, so the bottom edge starts at x = 4.
  EXPECT_EQ(fills[0].rect, (UIRect{4, 28, 40, 30}));
  EXPECT_EQ(fills[0].paint.start, (UIPoint{0, 30}));
  EXPECT_EQ(fills[1].rect, (UIRect{0, 0, 4, 30}));
  EXPECT_EQ(fills[1].paint.kind, UIPaint::PK_LinearGradient);
  EXPECT_EQ(view->origins[0], (UIPoint{14, 10}));
  EXPECT_EQ(view->sizes[0], (UISize{36, 28}));
}

TEST_F(DisplayFixture, ADropShadowIsDrawnAroundTheFrameBeforeTheView) {
  auto view = probe({50, 50}, {20, 10});
  // A radius of 4 reaches 4 to each side, and the offset of 2 down turns top and bottom into 4 - 2
  // = 2 and 4 + 2 = 6. The shadow's origin is therefore 50 - 4 = 46 and 50 - 2 = 48, while the
  // view itself keeps its place at 50, 50.
  view->setShadow({0, 2}, 4, 0, {0, 0, 0, 0.5f});  // outsets {4, 2, 4, 6}
  root->addSubview(view);
  frame();
  const auto fills = ctx.callsOf(Op::Op_FillRect);
  ASSERT_EQ(fills.size(), 8u);  // drawn without an offset: no centre
  EXPECT_EQ(fills[0].origin, (UIPoint{46, 48}));
  EXPECT_EQ(fills[0].rect, (UIRect{4, 0, 24, 4}));
  EXPECT_EQ(view->origins[0], (UIPoint{50, 50}));
}

TEST_F(DisplayFixture, SubviewsDrawBackToFrontInZOrder) {
  // The x positions 1, 2 and 3 identify the views in the recording; the root draws at 0. Bringing
  // the first to the front makes it draw last.
  std::shared_ptr<ProbeView> views[3] = {probe({1, 0}, {5, 5}), probe({2, 0}, {5, 5}), probe({3, 0}, {5, 5})};
  for (auto& v : views) root->addSubview(v);
  views[0]->bringToFront();
  frame();
  std::vector<float> order;
  for (const auto& call : ctx.callsOf(Op::Op_StrokeLine)) order.push_back(call.origin.x);
  EXPECT_EQ(order, (std::vector<float>{0, 2, 3, 1}));
}

// "Self" outranks "descendants": a later mark can raise the state but not lower it. A view marked
// as itself changed stays so when only a descendant is reported afterwards.
TEST_F(DisplayFixture, MarkNeedsDisplayStateRules) {
  struct Case {
    uint32_t before;  // the child's state, reached by marking it
    bool self;
    uint32_t childAfter;
  };
  const Case cases[] = {
      {UIView::IRM_None, true, UIView::IRM_Self},
      {UIView::IRM_None, false, UIView::IRM_Descendants},
      {UIView::IRM_Descendants, false, UIView::IRM_Descendants},
      {UIView::IRM_Descendants, true, UIView::IRM_Self},
      {UIView::IRM_Self, false, UIView::IRM_Self},
  };
  for (const Case& c : cases) {
    auto parent = probe({}, {10, 10});
    auto child = probe({}, {10, 10});
    root->addSubview(parent);
    parent->addSubview(child);
    // A drawn frame puts the whole tree back to "none", so that each row starts from a known
    // state.
    frame();
    ASSERT_EQ(root->getRedrawState(), UIView::IRM_None);
    if (c.before != UIView::IRM_None) UIView::markNeedsDisplay(child.get(), c.before == UIView::IRM_Self, false);
    UIView::markNeedsDisplay(child.get(), c.self, false);
    EXPECT_EQ(child->getRedrawState(), c.childAfter);
    // Uncached views draw straight into the frame, so their parents only learn that a
    // descendant changed.
    EXPECT_EQ(parent->getRedrawState(), UIView::IRM_Descendants);
    EXPECT_EQ(root->getRedrawState(), UIView::IRM_Descendants);
    EXPECT_TRUE(root->needsDisplay(true));
    // Without its argument set, needsDisplay answers for the view alone; the root itself has not
    // changed, only something below it.
    EXPECT_FALSE(root->needsDisplay(false));
    parent->removeFromParent(false);
  }
}

// Marking goes both ways: the panel and its child are each marked as changed themselves, while the
// root above only learns of a changed descendant.
TEST_F(DisplayFixture, RecursiveMarkingReachesTheWholeSubtree) {
  auto parent = probe({}, {10, 10});
  auto child = probe({}, {10, 10});
  root->addSubview(parent);
  parent->addSubview(child);
  frame();
  parent->setNeedsDisplay(true);
  EXPECT_EQ(parent->getRedrawState(), UIView::IRM_Self);
  EXPECT_EQ(child->getRedrawState(), UIView::IRM_Self);
  EXPECT_EQ(root->getRedrawState(), UIView::IRM_Descendants);
}

TEST_F(DisplayFixture, AnIdleFrameCostsNothingAndAChangeRepaints) {
  auto view = probe({10, 10}, {20, 20});
  root->addSubview(view);
  view->setBackgroundColor({1, 0, 0, 1});
  EXPECT_TRUE(frame());
  EXPECT_GT(ctx.drawCount(), 0u);
  EXPECT_FALSE(root->needsDisplay(true));
  EXPECT_FALSE(frame());
  EXPECT_TRUE(ctx.calls().empty());

  view->setBackgroundColor({0, 0, 1, 1});
  EXPECT_TRUE(root->needsDisplay(true));
  EXPECT_TRUE(frame());
  // The frame before has cleared the redraw state, so the same change is not painted twice.
  EXPECT_FALSE(frame());

  // A move paints a frame; alpha (without a cache mode) and disabling request none of their own
  // and show in the next frame that something else asks for.
  view->setPosition({30, 30});
  EXPECT_TRUE(frame());
  EXPECT_EQ(view->origins.back(), (UIPoint{30, 30}));
  EXPECT_FALSE(frame());
  view->setAlpha(0.5f);
  view->setEnabled(false);
  EXPECT_FALSE(root->needsDisplay(true));
  EXPECT_FALSE(frame());
  view->setBackgroundColor({0, 1, 0, 1});
  EXPECT_TRUE(frame());
  // The 0.5 of alpha, halved for the disabled view, shows only now, in the frame the new colour
  // asked for.
  EXPECT_FLOAT_EQ(view->opacities.back(), 0.25f);
  EXPECT_FALSE(frame());
}

// A third of the way, x is 10 x 0.33 = 3.3. Snapped at scale 2 it would be 6.6, rounded to 7
// pixels or 3.5 units, and a slow move would go in visible steps.
TEST_F(DisplayFixture, SnappingIsOffWhileAPositionAnimatesAndBackAfterwards) {
  uitest::ManualClock clock;
  auto view = probe({0, 0}, {20, 20});
  root->addSubview(view);
  frame(2.0f);
  UIAnimation::animate(
      UIAnimation::manager(), 1.0f, [&](UIAnimationController*) { view->setPosition({10, 0}); }, {}, nullptr, 0,
      nullptr);
  clock.advance(0.33f);
  frame(2.0f);
  EXPECT_FLOAT_EQ(view->origins.back().x, 3.3f);
  EXPECT_TRUE(ctx.callsOf(Op::Op_StrokeLine).back().subpixel);
  clock.advance(1.0f);
  clock.advance(0.0f);
  frame(2.0f);  // the bits clear in this pass
  frame(2.0f);
  EXPECT_EQ(view->origins.back(), (UIPoint{10, 0}));
  EXPECT_FALSE(ctx.callsOf(Op::Op_StrokeLine).back().subpixel);
}

TEST_F(DisplayFixture, SnappedTranslationsAtScaleTwo) {
  auto view = probe({10.2f, 10.3f}, {20, 20});
  root->addSubview(view);
  frame(2.0f);
  EXPECT_EQ(view->origins.back(), (UIPoint{10.0f, 10.5f}));
}

TEST_F(DisplayFixture, ABackgroundColourAnimationDrawsTheCurrentColour) {
  uitest::ManualClock clock;
  auto view = probe({0, 0}, {20, 20});
  view->setBackgroundColor({0, 0, 0, 1});
  root->addSubview(view);
  frame();
  UIAnimation::animate(
      UIAnimation::manager(), 1.0f, [&](UIAnimationController*) { view->setBackgroundColor({1, 1, 1, 1}); }, {},
      nullptr, 0, nullptr);
  clock.advance(0.5f);
  ASSERT_TRUE(frame());
  const auto fills = ctx.callsOf(Op::Op_FillRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_FLOAT_EQ(fills[0].paint.color.r, 0.5f);
  // The getter already returns the target while the drawing still uses the value in between, so
  // code reading the colour during an animation doesn't see what is on screen.
  EXPECT_EQ(view->getBackgroundColor(), (UIColor{1, 1, 1, 1}));
}

TEST_F(DisplayFixture, DisplayPlacesASubtreeAtTheGivenOrigin) {
  auto view = probe({100, 50}, {20, 20});
  root->addSubview(view);
  // The tree is laid out by hand here because display is called directly, without the frame
  // driver.
  root->updateLayout(false);
  ctx.beginFrame(400, 300, 1.0f);
  // The origin given is subtracted from the view's position: a view at 100, 50 displayed with 100,
  // 50 lands at 0, 0.
  const UIPoint origin{100, 50};
  view->display(&ctx, &origin);
  EXPECT_EQ(view->origins.back(), (UIPoint{0, 0}));
}

// Keeps all of UIView's drawing, reached through the table as any subclass's is; its background
// counts as a cover as a plain view's does.
class KeptView : public UIView {
 public:
  using UIView::UIView;
  // Covers are left out of the background beneath them. If these cells didn't count as covers, the
  // parents' backgrounds would be filled in other pieces and the two recordings could not match.
  bool hasPlainBackground() const override { return true; }
};

// A window-sized root over panels of cells: opaque, translucent, disabled, faded, bordered,
// shadowed, at fractional places and one moved without a layout pass (its snapping off).
template <typename View>
std::shared_ptr<UIView> decoratedTree() {
  auto root = std::make_shared<View>(UIPoint{}, UISize{400, 300});
  root->setBackgroundColor({0.1f, 0.1f, 0.1f, 1});
  const float widths[4] = {2, 1, 3, 0};
  for (int p = 0; p < 6; ++p) {
    // Three columns and two rows. Steps of 130.5 and 140.25 put most panels between pixels, so
    // that snapping has something to round: panel 4 sits at 130.5, 140.25.
    auto panel = std::make_shared<View>(UIPoint{static_cast<float>(p % 3) * 130.5f, static_cast<float>(p / 3) * 140.25f},
                                        UISize{128, 138});
    panel->setBackgroundColor({0.2f, 0.2f, 0.25f, p == 4 ? 0.5f : 1.0f});
    if (p == 2) panel->setAlpha(0.5f);
    if (p == 3) panel->setEnabled(false);
    if (p == 5) panel->setInsetBorder(widths, {0, 0, 0, 0});
    for (int i = 0; i < 9; ++i) {
      auto cell = std::make_shared<View>(UIPoint{static_cast<float>(i % 3) * 40.3f, static_cast<float>(i / 3) * 45.7f},
                                         UISize{38.5f, 44});
      // Cell 8 has a fully transparent background. The lines below give cells 1 to 6 one
      // decoration each, while cells 0, 7 and 8 stay undecorated.
      cell->setBackgroundColor({static_cast<float>(i) / 9, 0.5f, 0.5f, i == 8 ? 0.0f : 1.0f});
      if (i == 1) cell->setBorder(15, {1, 0, 0, 1}, 1);
      if (i == 2) cell->setInsetBorder(widths, {0, 1, 0, 1});
      if (i == 3) cell->setGradientBorder(widths, {0, 0, 1, 1});
      if (i == 4) cell->setShadow({1, 2}, 3, 0, {0, 0, 0, 0.5f});
      if (i == 5) cell->setClipsToBounds(true);
      if (i == 6) cell->setShadow({0, 0}, -2, 1, {0, 0, 0, 0.5f});  // an inner shadow
      panel->addSubview(cell);
    }
    root->addSubview(panel);
  }
  return root;
}

void expectSameCalls(const std::vector<RecordingDrawContext::Call>& a, const std::vector<RecordingDrawContext::Call>& b) {
  // Stops here if the lengths differ, since the loop reads both lists with one index.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    // Values are compared exactly, floats included, because both trees should go through the same
    // arithmetic. SCOPED_TRACE adds the index of the differing call to the message.
    EXPECT_EQ(a[i].op, b[i].op);
    EXPECT_EQ(a[i].rect, b[i].rect);
    EXPECT_EQ(a[i].from, b[i].from);
    EXPECT_EQ(a[i].origin, b[i].origin);
    EXPECT_EQ(a[i].opacity, b[i].opacity);
    EXPECT_EQ(a[i].subpixel, b[i].subpixel);
    EXPECT_EQ(a[i].paint.kind, b[i].paint.kind);
    EXPECT_EQ(a[i].paint.color, b[i].paint.color);
    EXPECT_EQ(a[i].paint.color2, b[i].paint.color2);
    EXPECT_EQ(a[i].paint.start, b[i].paint.start);
    EXPECT_EQ(a[i].paint.end, b[i].paint.end);
    EXPECT_EQ(a[i].paint.width, b[i].paint.width);
  }
}

// Draws each tree, without a layout pass, into its context made empty, and compares the calls.
void displayAndCompare(RecordingDrawContext* plainCtx, UIView* plain, RecordingDrawContext* keptCtx, UIView* kept,
                       uint32_t width, uint32_t height, float scale) {
  const UIPoint zero{};
  // Both trees get the same frame size, scale and origin, so any difference in the calls comes
  // from the kind of view.
  for (const auto& [ctx, root] : {std::pair{plainCtx, plain}, std::pair{keptCtx, kept}}) {
    ctx->clear();
    ctx->beginFrame(width, height, scale);
    root->display(ctx, &zero);
  }
  expectSameCalls(plainCtx->calls(), keptCtx->calls());
}

TEST(DisplayPlainViews, DrawAsAViewKeepingUIViewsDrawingDoes) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    RecordingDrawContext plainCtx, keptCtx;
    // The frame is given in pixels: 400 x 300 units at scale 1.5 make 600 x 450.
    const auto width = static_cast<uint32_t>(400 * scale), height = static_cast<uint32_t>(300 * scale);
    std::shared_ptr<UIView> plain = decoratedTree<UIView>();
    std::shared_ptr<UIView> kept = decoratedTree<KeptView>();
    uitest::runFrame(plain.get(), &plainCtx, width, height, scale);
    uitest::runFrame(kept.get(), &keptCtx, width, height, scale);
    expectSameCalls(plainCtx.calls(), keptCtx.calls());
    // The second frame, one cell moved without a layout pass: drawn unsnapped.
    for (const std::shared_ptr<UIView>& root : {plain, kept}) {
      const std::shared_ptr<UIView>& cell = root->getSubviews()[1].view->getSubviews()[0].view;
      cell->setPosition({3.3f, 4.6f});
    }
    displayAndCompare(&plainCtx, plain.get(), &keptCtx, kept.get(), width, height, scale);
    // Makes sure the move did lead to unsnapped calls; otherwise the comparison could pass without
    // having covered that case.
    EXPECT_TRUE(std::any_of(plainCtx.calls().begin(), plainCtx.calls().end(),
                            [](const RecordingDrawContext::Call& c) { return c.subpixel; }));
  }
}

// Leaves in every state the display pass tells apart, under an opaque, a faded, a disabled and a
// clipping panel: each drawn as a view keeping UIView's drawing draws it.
template <typename View>
std::shared_ptr<UIView> leafTree() {
  auto root = std::make_shared<View>(UIPoint{}, UISize{400, 300});
  root->setBackgroundColor({0.1f, 0.1f, 0.1f, 1});
  // Collects two views per panel, eight in all, whose removal has to wait until the tree has been
  // laid out.
  std::vector<std::shared_ptr<UIView>> removed;
  for (int p = 0; p < 4; ++p) {
    auto panel = std::make_shared<View>(UIPoint{static_cast<float>(p % 2) * 200.5f, static_cast<float>(p / 2) * 150.25f},
                                        UISize{196, 146});
    panel->setBackgroundColor({0.2f, 0.2f, 0.25f, 1});
    if (p == 1) panel->setAlpha(0.5f);
    if (p == 2) panel->setEnabled(false);
    if (p == 3) panel->setClipsToBounds(true);
    for (int i = 0; i < 16; ++i) {
      auto cell = std::make_shared<View>(UIPoint{static_cast<float>(i % 4) * 48.3f, static_cast<float>(i / 4) * 36.6f},
                                         UISize{46.5f, 35});
      // Red grows with the index, so two cells swapped in the drawing order would differ in
      // colour.
      cell->setBackgroundColor({static_cast<float>(i) / 16, 0.5f, 0.5f, 1});
      // Cells 2, 4, 5 and 6 cover the four ways to be invisible: alpha 0, hidden, no width and no
      // height. Cells 7 and 8 differ in the alpha of their background instead, which leaves the
      // view itself visible.
      if (i == 1) cell->setAlpha(0.25f);
      if (i == 2) cell->setAlpha(0.0f);
      if (i == 3) cell->setEnabled(false);
      if (i == 4) cell->setHidden(true);
      if (i == 5) cell->setSize({0, 35});
      if (i == 6) cell->setSize({46.5f, 0});
      if (i == 7) cell->setBackgroundColor({1, 0, 0, 0});
      if (i == 8) cell->setBackgroundColor({1, 0, 0, 0.5f});
      if (i == 9) cell->setCacheMode(UIView::CRM_ResizeKind);
      if (i == 10) cell->setShadow({0, 0}, 0, 0, {0, 0, 0, 1});  // no reach: still plain
      if (i == 11 || i == 12) {
        // A leaf with a subview, and one whose only subview is removed but not yet deleted.
        auto inner = std::make_shared<View>(UIPoint{2, 2}, UISize{10, 10});
        inner->setBackgroundColor({0, 1, 0, 1});
        cell->addSubview(inner);
        if (i == 12) removed.push_back(inner);
      }
      panel->addSubview(cell);
      if (i == 13) removed.push_back(cell);  // a removed entry in the panel's list
    }
    root->addSubview(panel);
  }
  // Laid out, then the entries removed are left in their lists until the next layout pass.
  root->updateLayout(false);
  // This must come after the layout above: a removal before it would leave no stale entries in the
  // lists, and the states of cells 12 and 13 would go untested.
  for (const std::shared_ptr<UIView>& view : removed) view->removeFromParent(false);
  return root;
}

TEST(DisplayPlainViews, LeavesInEveryStateDrawAsViewsKeepingUIViewsDrawingDo) {
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    RecordingDrawContext plainCtx, keptCtx;
    const auto width = static_cast<uint32_t>(400 * scale), height = static_cast<uint32_t>(300 * scale);
    std::shared_ptr<UIView> plain = leafTree<UIView>();
    std::shared_ptr<UIView> kept = leafTree<KeptView>();
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass with one leaf moved without a layout pass (drawn unsnapped).
      if (pass == 1) {
        for (const std::shared_ptr<UIView>& root : {plain, kept}) {
          root->getSubviews()[0].view->getSubviews()[0].view->setPosition({3.3f, 4.6f});
        }
      }
      displayAndCompare(&plainCtx, plain.get(), &keptCtx, kept.get(), width, height, scale);
      // One panel fades its cells and another clips them, so a clip or an opacity not restored on
      // some path would show here after the pass.
      EXPECT_EQ(plainCtx.clipDepth(), 0);
      EXPECT_EQ(plainCtx.getOpacity(), 1.0f);
    }
  }
}

// Runs what it is given once, in its next onDraw: a view of the tree whose drawing changes others.
class ChangingView : public UIView {
 public:
  using UIView::UIView;
  void onDraw(UIDrawContext*) override {
    if (!change) return;
    // The function is moved to a local before it runs, so it can remove this very view or set a
    // new change without destroying the code being executed. A moved-from std::function has an
    // unspecified value, so the member is cleared explicitly; otherwise a second pass might run it
    // again.
    const std::function<void()> run = std::move(change);
    change = nullptr;
    run();
  }
  std::function<void()> change;
};

// Panels of plain cells, one panel with a changing view between its cells; every view a View.
template <typename View>
std::shared_ptr<UIView> changedTree() {
  auto root = std::make_shared<View>(UIPoint{}, UISize{400, 300});
  root->setBackgroundColor({0.1f, 0.1f, 0.1f, 1});
  for (int p = 0; p < 3; ++p) {
    auto panel = std::make_shared<View>(UIPoint{static_cast<float>(p) * 130.5f, 10.25f}, UISize{128, 280});
    panel->setBackgroundColor({0.2f, 0.2f, 0.25f, 1});
    for (int i = 0; i < 10; ++i) {
      std::shared_ptr<UIView> cell;
      // Cell 3 of panel 2 is the changing view in both trees, so cells on either side of it are
      // drawn before and after the change it makes.
      if (p == 2 && i == 3) {
        cell = std::make_shared<ChangingView>(UIPoint{4, 3.5f + static_cast<float>(i) * 27}, UISize{100, 25});
      } else {
        // Cells are 27 apart and start at 3.5, so the last one ends at 3.5 + 9 x 27 + 25 = 271.5,
        // inside the panel's 280.
        cell = std::make_shared<View>(UIPoint{4, 3.5f + static_cast<float>(i) * 27}, UISize{100, 25});
      }
      cell->setBackgroundColor({static_cast<float>(i) / 10, 0.5f, 0.5f, 1});
      panel->addSubview(cell);
    }
    root->addSubview(panel);
  }
  // Leaves the tree laid out, since the tests below call display without a layout pass of their
  // own.
  root->updateLayout(false);
  return root;
}

// The index is the place in the list as it stands at the moment of the call. Removed entries keep
// their slot until the next layout pass, and sorting can move cells, so the same numbers may name
// another cell later. The pointer returned owns nothing.
UIView* cellOf(const std::shared_ptr<UIView>& root, size_t panel, size_t cell) {
  return root->getSubviews()[panel].view->getSubviews()[cell].view.get();
}

// Each change of what a pass draws, made between passes (and during one) to a tree of plain
// views and to one keeping UIView's drawing: the next two passes draw both alike.
TEST(DisplayPlainViews, EveryChangeBetweenPassesIsDrawn) {
  using Change = std::function<void(const std::shared_ptr<UIView>& root)>;
  const float widths[4] = {1, 2, 1, 2};
  // The rows form a script, not separate cases: each change is made to the tree the earlier ones
  // left behind. "Shown" needs "hidden" before it, and the layout rows decide when removed entries
  // vanish and new orders take effect. Inserting or moving a row can change which cell a later
  // index means.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](auto&) {}},
      {"colour", [](auto& r) { cellOf(r, 0, 1)->setBackgroundColor({1, 0, 0, 1}); }},
      {"translucent colour", [](auto& r) { cellOf(r, 0, 1)->setBackgroundColor({1, 0, 0, 0.5f}); }},
      {"transparent colour", [](auto& r) { cellOf(r, 0, 1)->setBackgroundColor({1, 0, 0, 0}); }},
      {"colour back", [](auto& r) { cellOf(r, 0, 1)->setBackgroundColor({0, 1, 0, 1}); }},
      {"alpha", [](auto& r) { cellOf(r, 0, 2)->setAlpha(0.25f); }},
      {"alpha 0", [](auto& r) { cellOf(r, 0, 2)->setAlpha(0.0f); }},
      {"alpha 1", [](auto& r) { cellOf(r, 0, 2)->setAlpha(1.0f); }},
      {"hidden", [](auto& r) { cellOf(r, 0, 3)->setHidden(true); }},
      {"colour while hidden", [](auto& r) { cellOf(r, 0, 3)->setBackgroundColor({0, 0, 1, 1}); }},
      {"shown", [](auto& r) { cellOf(r, 0, 3)->setHidden(false); }},
      {"disabled", [](auto& r) { cellOf(r, 0, 4)->setEnabled(false); }},
      {"enabled", [](auto& r) { cellOf(r, 0, 4)->setEnabled(true); }},
      {"moved", [](auto& r) { cellOf(r, 0, 5)->setPosition({7.3f, 140.6f}); }},
      {"laid out", [](auto& r) { r->updateLayout(false); }},
      {"centred", [](auto& r) { cellOf(r, 0, 5)->setCenter({60.2f, 150.1f}); }},
      {"resized", [](auto& r) { cellOf(r, 0, 6)->setSize({80.5f, 20}); }},
      {"no width", [](auto& r) { cellOf(r, 0, 6)->setSize({0, 20}); }},
      {"no height", [](auto& r) { cellOf(r, 0, 6)->setSize({80, 0}); }},
      {"size back", [](auto& r) { cellOf(r, 0, 6)->setSize({100, 25}); }},
      {"laid out again", [](auto& r) { r->updateLayout(false); }},
      {"border", [](auto& r) { cellOf(r, 0, 7)->setBorder(15, {1, 1, 0, 1}, 1); }},
      {"no border", [](auto& r) { cellOf(r, 0, 7)->setBorder(15, {1, 1, 0, 1}, 0); }},
      {"inset border", [&](auto& r) { cellOf(r, 0, 7)->setInsetBorder(widths, {0, 0, 0, 0}); }},
      {"gradient border", [&](auto& r) { cellOf(r, 0, 8)->setGradientBorder(widths, {0, 0, 1, 1}); }},
      {"shadow", [](auto& r) { cellOf(r, 1, 1)->setShadow({1, 2}, 3, 0, {0, 0, 0, 0.5f}); }},
      {"no shadow", [](auto& r) { cellOf(r, 1, 1)->setShadow({0, 0}, 0, 0, {0, 0, 0, 0.5f}); }},
      {"inner shadow", [](auto& r) { cellOf(r, 1, 2)->setShadow({0, 0}, -2, 1, {0, 0, 0, 0.5f}); }},
      {"clips", [](auto& r) { cellOf(r, 1, 3)->setClipsToBounds(true); }},
      {"clips no more", [](auto& r) { cellOf(r, 1, 3)->setClipsToBounds(false); }},
      {"surface kind", [](auto& r) { cellOf(r, 1, 4)->setCacheMode(UIView::CRM_ResizeKind); }},
      {"no surface", [](auto& r) { cellOf(r, 1, 4)->setCacheMode(0); }},
      {"a subview",
       [](auto& r) {
         auto inner = std::make_shared<UIView>(UIPoint{2, 2}, UISize{10, 10});
         inner->setBackgroundColor({0, 1, 0, 1});
         cellOf(r, 1, 5)->addSubview(inner);
       }},
      {"the subview removed", [](auto& r) { cellOf(r, 1, 5)->getSubviews()[0].view->removeFromParent(false); }},
      {"its entry deleted", [](auto& r) { r->updateLayout(false); }},
      {"a cell removed", [](auto& r) { cellOf(r, 1, 6)->removeFromParent(false); }},
      {"a cell added",
       [](auto& r) {
         auto cell = std::make_shared<UIView>(UIPoint{10, 250}, UISize{30, 20});
         cell->setBackgroundColor({1, 0, 1, 1});
         r->getSubviews()[1].view->addSubview(cell);
       }},
      {"a cell to the front", [](auto& r) { cellOf(r, 1, 0)->bringToFront(); }},
      {"a cell to the back", [](auto& r) { cellOf(r, 1, 9)->sendToBack(); }},
      {"a cell above another",
       [](auto& r) {
         // A copy of the pointer, not a reference into the list that moveAbove works on.
         std::shared_ptr<UIView> below = r->getSubviews()[1].view->getSubviews()[2].view;
         cellOf(r, 1, 7)->moveAbove(below);
       }},
      {"sorted", [](auto& r) { r->updateLayout(false); }},
      {"a cell moved to another panel",
       [](auto& r) {
         // The copy keeps the cell alive while it leaves one panel's list and enters the other's.
         std::shared_ptr<UIView> cell = r->getSubviews()[1].view->getSubviews()[3].view;
         r->getSubviews()[0].view->addSubview(cell);
       }},
      {"all cells removed", [](auto& r) { r->getSubviews()[0].view->removeAllSubviews(false); }},
      {"panel faded", [](auto& r) { r->getSubviews()[1].view->setAlpha(0.5f); }},
      {"panel disabled", [](auto& r) { r->getSubviews()[1].view->setEnabled(false); }},
      {"panel moved", [](auto& r) { r->getSubviews()[1].view->setPosition({140.3f, 12.7f}); }},
      {"panel laid out", [](auto& r) { r->updateLayout(false); }},
      {"an earlier cell changed while drawing",
       [](auto& r) {
         // Cell 1 lies behind cell 3 and has been drawn by the time the change runs, so its new
         // position can appear only in the second pass. The pointer is looked up here, before
         // drawing, and captured by value.
         UIView* earlier = cellOf(r, 2, 1);
         static_cast<ChangingView*>(cellOf(r, 2, 3))->change = [earlier] { earlier->setPosition({8.5f, 30.5f}); };
       }},
      {"a later cell changed while drawing",
       [](auto& r) {
         // Cell 5 is still to be drawn when its colour changes, so the pass must not rely on
         // anything it worked out about that cell beforehand.
         UIView* later = cellOf(r, 2, 5);
         static_cast<ChangingView*>(cellOf(r, 2, 3))->change = [later] { later->setBackgroundColor({1, 1, 1, 1}); };
       }},
      {"a later cell hidden while drawing",
       [](auto& r) {
         UIView* later = cellOf(r, 2, 7);
         static_cast<ChangingView*>(cellOf(r, 2, 3))->change = [later] { later->setHidden(true); };
       }},
      {"a later cell removed while drawing",
       [](auto& r) {
         // The removed cell comes later in the list the pass is walking through; its entry must be
         // passed over without drawing it.
         UIView* later = cellOf(r, 2, 6);
         static_cast<ChangingView*>(cellOf(r, 2, 3))->change = [later] { later->removeFromParent(false); };
       }},
      {"a cell added while drawing",
       [](auto& r) {
         UIView* panel = r->getSubviews()[2].view.get();
         // The subview is added while the pass is going through this same panel's list, so the
         // list can grow, and its storage move, under the loop.
         static_cast<ChangingView*>(cellOf(r, 2, 3))->change = [panel] {
           auto cell = std::make_shared<UIView>(UIPoint{60, 200}, UISize{30, 20});
           cell->setBackgroundColor({0, 1, 1, 1});
           panel->addSubview(cell);
         };
       }},
      {"the drawing view removes itself",
       [](auto& r) {
         // The view leaves its parent from inside its own onDraw. This works with the order in
         // ChangingView::onDraw, which keeps the running function in a local.
         UIView* self = cellOf(r, 2, 3);
         static_cast<ChangingView*>(self)->change = [self] { self->removeFromParent(false); };
       }},
      {"the removed entries deleted", [](auto& r) { r->updateLayout(false); }},
  };
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    RecordingDrawContext plainCtx, keptCtx;
    const auto width = static_cast<uint32_t>(400 * scale), height = static_cast<uint32_t>(300 * scale);
    // The trees are built anew for each scale, because the script leaves them heavily changed.
    std::shared_ptr<UIView> plain = changedTree<UIView>();
    std::shared_ptr<UIView> kept = changedTree<KeptView>();
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(name);
      change(plain);
      change(kept);
      // The first pass draws the change and runs a pending ChangingView callback; the second draws
      // what that callback left behind.
      for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        displayAndCompare(&plainCtx, plain.get(), &keptCtx, kept.get(), width, height, scale);
      }
    }
  }
}

// Cells animated between and across passes, cancelled, and removed by an animation's completion:
// each pass draws the tree of plain views as the one keeping UIView's drawing.
TEST(DisplayPlainViews, AnimatedCellsAreDrawnAsTheyChange) {
  uitest::ManualClock clock;
  RecordingDrawContext plainCtx, keptCtx;
  std::shared_ptr<UIView> plain = changedTree<UIView>();
  std::shared_ptr<UIView> kept = changedTree<KeptView>();
  const auto compare = [&](const char* when) {
    SCOPED_TRACE(when);
    // Two passes at each moment show that drawing a tree doesn't alter what the next pass draws
    // while the clock stands still.
    for (int pass = 0; pass < 2; ++pass) displayAndCompare(&plainCtx, plain.get(), &keptCtx, kept.get(), 400, 300, 1.0f);
  };
  const auto animate = [&](float duration, const std::function<void(const std::shared_ptr<UIView>&)>& change,
                           bool removeWhenDone) {
    uint64_t handle = 0;
    // Each tree gets an animation of its own with the same duration. Both advance with the same
    // clock, so they hold equal values at each comparison.
    for (const std::shared_ptr<UIView>& root : {plain, kept}) {
      // Looked up before the animation starts and captured by value, since the completion runs
      // long after this iteration's variables are gone.
      UIView* removed = removeWhenDone ? cellOf(root, 1, 8) : nullptr;
      handle = UIAnimation::animate(
          UIAnimation::manager(), duration, [&](UIAnimationController*) { change(root); },
          [removed](uint32_t, UIAnimationController*) {
            if (removed) removed->removeFromParent(false);
          },
          nullptr, 0, nullptr);
    }
    return handle;
  };
  compare("before");
  animate(
      1.0f,
      [](const std::shared_ptr<UIView>& r) {
        cellOf(r, 0, 1)->setPosition({20.5f, 40.25f});
        cellOf(r, 0, 2)->setBackgroundColor({1, 1, 1, 1});
        cellOf(r, 0, 3)->setAlpha(0.0f);
        cellOf(r, 0, 4)->setSize({50, 10});
      },
      false);
  compare("started");
  for (const char* when : {"a third", "two thirds"}) {
    // Two steps of 0.33 bring the animation of one second to 0.66; the step of 0.5 after the loop
    // takes it past its end.
    clock.advance(0.33f);
    compare(when);
  }
  clock.advance(0.5f);
  clock.advance(0.0f);
  compare("ended");
  // The cells moved and resized by the animation are laid out only now, so "ended" and "laid out"
  // compare two different states.
  plain->updateLayout(false);
  kept->updateLayout(false);
  compare("laid out");
  // Cancelled half way: the values go back.
  animate(
      1.0f, [](const std::shared_ptr<UIView>& r) { cellOf(r, 1, 2)->setBackgroundColor({0, 0, 0, 1}); }, false);
  clock.advance(0.5f);
  compare("half way");
  UIAnimation::manager()->cancelAll();
  compare("cancelled");
  clock.advance(0.0f);
  compare("after the cancel");
  // The completion removes a cell.
  animate(
      0.5f, [](const std::shared_ptr<UIView>& r) { cellOf(r, 1, 1)->setAlpha(0.5f); }, true);
  // Half of the 0.5 seconds: the cell to be removed is still in place. The next step passes the
  // end and lets the completion run.
  clock.advance(0.25f);
  compare("before the completion");
  clock.advance(0.5f);
  clock.advance(0.0f);
  // A sort index of -1 marks an entry that is removed but still in the list. It proves that the
  // completion ran, and that the comparison below meets such an entry.
  EXPECT_EQ(plain->getSubviews()[1].view->getSubviews()[8].sort_index, -1);
  compare("removed by the completion");
  UIAnimation::manager()->cancelAll();
  UIAnimation::manager()->advance(0.0f);
}

// More opaque leaves than a background keeps covers for, of many sizes and in no order: the
// background is filled but for the 32 largest, whichever came first among equal ones.
TEST(DisplayCovers, ABackgroundIsFilledButForTheLargestCovers) {
  RecordingDrawContext ctx;
  auto root = std::make_shared<UIView>(UIPoint{}, UISize{400, 300});
  root->setBackgroundColor({0.1f, 0.1f, 0.1f, 1});
  std::vector<double> areas;
  for (int k = 0; k < 64; ++k) {
    // Distinct sizes, some equal, inside slots of 50 x 37 pixels.
    const float w = static_cast<float>(8 + (k * 7) % 41), h = static_cast<float>(6 + (k * 11) % 30);
    auto cell = std::make_shared<UIView>(UIPoint{static_cast<float>(k % 8) * 50, static_cast<float>(k / 8) * 37},
                                         UISize{w, h});
    cell->setBackgroundColor({0.5f, 0.5f, 0.5f, 1});
    root->addSubview(cell);
    areas.push_back(static_cast<double>(w) * h);
  }
  uitest::runFrame(root.get(), &ctx, 400, 300, 1.0f);
  // The root's fills come before its translation is set again for its onDraw.
  double filled = 0;
  int translations = 0;
  for (const RecordingDrawContext::Call& call : ctx.calls()) {
    // The count goes up only for translation calls, as && stops at the first false part. Leaving
    // the loop at the second one keeps the cells' own fills out of the sum.
    if (call.op == Op::Op_SetTranslation && ++translations == 2) break;
    if (call.op == Op::Op_FillRect) {
      filled += static_cast<double>(call.rect.right - call.rect.left) * (call.rect.bottom - call.rect.top);
    }
  }
  std::sort(areas.begin(), areas.end(), std::greater<double>());
  double kept = 0;
  // Only the sum of the 32 largest areas matters, so equal areas at the limit give the same result
  // whichever of them is chosen.
  for (size_t i = 0; i < 32; ++i) kept += areas[i];
  // The pieces must add up to the root's 120000 square units less the kept covers. Overlapping
  // pieces, or a smaller cover chosen over a larger one, would make the sum too large.
  EXPECT_EQ(filled, 400.0 * 300.0 - kept);
  // The 64 cells account for one fill each, so a count above 96 means that the root's background
  // alone was split into more than 32 pieces.
  EXPECT_GT(ctx.count(Op::Op_FillRect), 64u + 32u);
}

}  // namespace
