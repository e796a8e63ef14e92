/*
 * Checks where a popover's panel lands, how its outline is drawn and what closes it. The placement
 * tests hand a UIPopoverStyle to the controller with its content, run updatePlacement and read the
 * answer back from getStyle: frame origin, content rectangle, shape size, arrow edge and arrow
 * offset. Tests that need the panel on screen show it in the 800 x 600 scene, send events straight
 * to its views and step the scene's clock by hand. The last two use the view manager harness
 * instead, because they depend on a dismissal that is still running.
 */
#include "ui/popovercontroller.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "kit/view_manager_harness.h"
#include "overlay_scene.h"
#include "ui/core/style/ui_style.h"
#include "ui/popover_delegate.h"

namespace {

using uitest::RecordingDrawContext;
using Style = UIPopoverStyle;
using Shape = UIPopoverControllerBase::UIPopoverShapeView;

// Holds one controller and a 200 x 100 content view. A test that needs a fresh controller assigns
// it to popover, and place() and show() then work on that one.
struct Popover : uitest::OverlayScene {
  std::shared_ptr<UIPopoverController> popover = std::make_shared<UIPopoverController>();
  std::shared_ptr<UIView> content = std::make_shared<UIView>(UIPoint{}, UISize{200, 100});
  // Each reason passed to the dismiss callback, in order, so a test sees how often the callback
  // ran as well as why.
  std::vector<uint32_t> reasons;

  Popover() {
    // Set on the first controller only: a test that puts another one in popover must set the
    // callback again before it can count reasons.
    popover->dismissCallback_ = [this](uint32_t reason) { reasons.push_back(reason); };
  }
  // A style pointing at rect with the given preferred and minimum sizes.
  static Style pointingAt(UIRect rect, UISize preferred, UISize minimum, int32_t permitted = Style::AD_Any) {
    // Fields not set here keep their defaults, so a test changes modal or transition on the result
    // before placing it.
    Style s;
    s.sourceRect = rect;
    s.preferredSize = preferred;
    s.minimumSize = minimum;
    s.permittedArrowDirections = permitted;
    return s;
  }
  // Works out a placement without presenting anything. Read the returned reference before popover
  // is given another controller.
  const Style& place(const Style& s) {
    popover->setContentView(content, &s);
    popover->updatePlacement();
    return popover->getStyle();
  }
  // The layout pass brings window positions up to date before a test sends events to the panel.
  void show() {
    popover->present(nullptr);
    layout();
  }
};

// The numbers follow from a few bounds: the panel keeps 20 from the window's left, right and
// bottom and 40 from its top, overlaps the source by 5 and spends 10 on the arrow. Upper left: the
// source's centre is at x 120, so a 200 wide panel starts at 120 - 100 = 20, and its top is 140 -
// 5 = 135. Above a source at y 460 the panel is 100 + 10 tall and starts at 460 + 5 - 110 = 355.
TEST_F(Popover, ArrowPlacementByQuadrantAndEdge) {
  // A window of 800 x 600: the content layer's centre is (400, 300).
  struct Case {
    const char* name;
    UIRect source;
    UISize preferred;
    // A candidate edge without room for the preferred size may shrink the content down to this
    // size; an edge with less room than that is passed over.
    UISize minimum;
    int32_t permitted;
    UIPoint frame;
    // Where the content sits inside the panel: 10 in when the arrow is on the top or left edge,
    // (0, 0) when it is on the right or bottom.
    UIPoint contentOrigin;
    UISize contentSize;
    int32_t edge;
    // The panel's middle minus the arrow tip. A source centred at x 770 would put a 300 wide panel
    // at 620 to 920; it is moved to 480 to 780, so its middle is 630 and the offset is 630 - 770 =
    // -140.
    float offsetX;
    // The same along the side edges: for a source centred at y 20 the panel would start at -30, is
    // held at 40, has its middle at 90 and gets 90 - 20 = 70.
    float offsetY;
  } cases[] = {
      {"upper left: below its source, 5 over it, content 10 lower", {100, 100, 140, 140}, {200, 100}, {200, 100},
       Style::AD_Any, {20, 135}, {0, 10}, {200, 100}, Style::AD_Top, 0, 0},
      {"upper right: below", {600, 100, 640, 140}, {200, 100}, {200, 100}, Style::AD_Any, {520, 135}, {0, 10},
       {200, 100}, Style::AD_Top, 0, 0},
      {"lower left: above", {100, 460, 140, 500}, {200, 100}, {200, 100}, Style::AD_Any, {20, 355}, {0, 0},
       {200, 100}, Style::AD_Bottom, 0, 0},
      {"lower right: above", {600, 460, 640, 500}, {200, 100}, {200, 100}, Style::AD_Any, {520, 355}, {0, 0},
       {200, 100}, Style::AD_Bottom, 0, 0},
      {"300 wide, source 30 from the right edge: moved left, tip back over the source", {760, 100, 780, 120},
       {300, 100}, {300, 100}, Style::AD_Any, {480, 115}, {0, 10}, {300, 100}, Style::AD_Top, -140, 0},
      {"upper left without the top edge: the left edge comes next", {100, 100, 140, 140}, {200, 100}, {200, 100},
       Style::AD_Left | Style::AD_Bottom | Style::AD_Right, {135, 70}, {10, 0}, {200, 100}, Style::AD_Left, 0, 0},
      {"upper right with the sides only: the right edge", {600, 100, 640, 140}, {200, 100}, {200, 100},
       Style::AD_Left | Style::AD_Right, {395, 70}, {0, 0}, {200, 100}, Style::AD_Right, 0, 0},
      {"a source near the top: held at 40, the tip still on the source", {100, 10, 140, 30}, {200, 100}, {200, 100},
       Style::AD_Left, {135, 40}, {10, 0}, {200, 100}, Style::AD_Left, 0, 70},
      {"a source near the bottom: moved up to 20 above the window's bottom", {100, 540, 140, 580}, {200, 100},
       {200, 100}, Style::AD_Left, {135, 480}, {10, 0}, {200, 100}, Style::AD_Left, 0, -30},
      {"too tall below: the shrunk top candidate", {100, 100, 140, 140}, {200, 500}, {200, 300}, Style::AD_Top,
       {20, 135}, {0, 10}, {200, 435}, Style::AD_Top, 0, 0},
      {"taller than wide: the taller of two candidates, the later one", {100, 300, 140, 310}, {100, 280}, {100, 100},
       Style::AD_Top | Style::AD_Bottom, {70, 305}, {0, 10}, {100, 265}, Style::AD_Top, 0, 0},
      {"wider than tall: equal widths, the earlier candidate stays", {100, 300, 140, 310}, {300, 280}, {300, 100},
       Style::AD_Top | Style::AD_Bottom, {20, 40}, {0, 0}, {300, 255}, Style::AD_Bottom, 50, 0},
      {"too tall beside: the side candidate spans the window", {100, 100, 140, 140}, {200, 700}, {200, 100},
       Style::AD_Left, {135, 40}, {10, 0}, {200, 540}, Style::AD_Left, 0, 190},
  };
  // Shrunk sizes come from the room left. Below a source ending at 140 the content runs from 145
  // to 580, 435 of the 500 asked for. For the source at y 300 to 310 the top edge offers 580 - 315
  // = 265 and the bottom edge 295 - 40 = 255. A panel taller than wide compares heights and takes
  // 265; one wider than tall compares widths, finds 300 twice and keeps the bottom edge, which a
  // source in the lower left tries first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case, so that no computed field of the previous case can carry
    // over.
    popover = std::make_shared<UIPopoverController>();
    const Style& s = place(pointingAt(c.source, c.preferred, c.minimum, c.permitted));
    EXPECT_EQ(s.frameOrigin, c.frame);
    EXPECT_EQ(s.contentOrigin, c.contentOrigin);
    EXPECT_EQ(s.contentSize, c.contentSize);
    EXPECT_EQ(s.arrowDirection, c.edge);
    EXPECT_FLOAT_EQ(s.arrowOffsetX, c.offsetX);
    EXPECT_FLOAT_EQ(s.arrowOffsetY, c.offsetY);
    const bool sideways = c.edge == Style::AD_Left || c.edge == Style::AD_Right;
    // The shape covers content and arrow together: 10 longer than the content along the arrow's
    // axis, equal to it along the other.
    EXPECT_EQ(s.shapeSize, (UISize{c.contentSize.width + (sideways ? 10.0f : 0.0f),
                                   c.contentSize.height + (sideways ? 0.0f : 10.0f)}));
  }
}

// The half of the window the source lies in picks the first edge, top for the upper half and
// bottom for the lower. The second is the side the source is on, left or right. The opposites of
// these two follow in the same sequence. The first source, centred at (220, 170), is upper left of
// (400, 300) and so gives top, left, bottom, right.
TEST_F(Popover, TheQuadrantGivesTheOrderOfTheEdges) {
  // A small panel fits on every edge: the first permitted one in the quadrant's order wins.
  struct Case {
    UIRect source;
    int32_t order[4];
  } cases[] = {
      {{200, 150, 240, 190}, {Style::AD_Top, Style::AD_Left, Style::AD_Bottom, Style::AD_Right}},
      {{560, 150, 600, 190}, {Style::AD_Top, Style::AD_Right, Style::AD_Bottom, Style::AD_Left}},
      {{200, 410, 240, 450}, {Style::AD_Bottom, Style::AD_Left, Style::AD_Top, Style::AD_Right}},
      {{560, 410, 600, 450}, {Style::AD_Bottom, Style::AD_Right, Style::AD_Top, Style::AD_Left}},
  };
  for (const Case& c : cases) {
    for (int k = 0; k < 4; ++k) {
      // Every edge from k on is permitted: the first of them in the order wins.
      int32_t permitted = 0;
      // Dropping the earlier edges one by one checks the whole order and not just its first entry:
      // k = 0 permits all four, k = 3 only the last.
      for (int j = k; j < 4; ++j) permitted |= c.order[j];
      popover = std::make_shared<UIPopoverController>();
      const Style& s = place(pointingAt(c.source, {60, 60}, {60, 60}, permitted));
      EXPECT_EQ(s.arrowDirection, c.order[k]) << c.source.left << "," << c.source.top << " from " << k;
    }
  }
}

// Below the source there are 580 - 145 = 435 for content that may not go under 700, so the top
// edge is ruled out and the panel is centred without an arrow. The height is cut to 600 - 40 - 20
// = 540 although the minimum asks for more.
TEST_F(Popover, NothingFitsFallsBackToACentredPanelInTheWindow) {
  // Taller than the window, only the top edge, minimum equal to preferred: no candidate.
  const Style& s = place(pointingAt({100, 100, 140, 140}, {200, 700}, {200, 700}, Style::AD_Top));
  EXPECT_EQ(s.arrowDirection, Style::AD_None);
  EXPECT_EQ(s.contentSize, (UISize{200, 540}));
  // Across, (800 - 200) / 2 = 300. Down, centring alone would give (600 - 540) / 2 = 30, and the
  // top bound raises that to 40.
  EXPECT_EQ(s.frameOrigin, (UIPoint{300, 40}));
  EXPECT_EQ(s.shapeSize, s.contentSize);
  // In a tiny window the panel still lies inside it.
  resizeWindow({30, 50});
  // The popover is not presented, so the placement for the new window size is run by hand.
  popover->updatePlacement();
  const Style& tiny = popover->getStyle();
  // Two side margins of 20 are already more than the width of 30, so a size that was not held at
  // zero would turn negative. Only the bounds are checked here, not one exact rectangle.
  EXPECT_GE(tiny.contentSize.width, 0.0f);
  EXPECT_GE(tiny.contentSize.height, 0.0f);
  EXPECT_GE(tiny.frameOrigin.x, 0.0f);
  EXPECT_GE(tiny.frameOrigin.y, 0.0f);
  EXPECT_LE(tiny.frameOrigin.x + tiny.contentSize.width, 30.0f);
  EXPECT_LE(tiny.frameOrigin.y + tiny.contentSize.height, 50.0f);
}

// With AD_NoArrow and no source rectangle, layoutMode decides the placement.
TEST_F(Popover, LayoutsWithoutASource) {
  struct Case {
    const char* name;
    int32_t mode;
    UISize window;
    // A minimum of FLT_MAX asks for all the room there is: 800 - 2 * 20 = 760 by 600 - 40 - 20 =
    // 540. In the 1400 x 1000 window the cap applies instead, centred at (1400 - 1024) / 2 = 188
    // and (1000 - 768) / 2 = 116.
    UISize minimum;
    // The origin is held inside the window too: in one 20 high, the band's 50 becomes 20 and no
    // height is left.
    UIPoint frame;
    UISize size;
  } cases[] = {
      {"centred at its preferred size", Style::LM_Centred, {800, 600}, {200, 100}, {300, 250}, {200, 100}},
      {"centred, the default minimum: the window less margins", Style::LM_Centred, {800, 600}, {FLT_MAX, FLT_MAX},
       {20, 30 + 10}, {760, 540}},
      {"centred, capped at 1024 x 768", Style::LM_Centred, {1400, 1000}, {FLT_MAX, FLT_MAX}, {188, 116},
       {1024, 768}},
      {"filling within margins", Style::LM_Fill, {800, 600}, {200, 100}, {20, 40}, {760, 540}},
      {"filling a narrow window", Style::LM_Fill, {470, 600}, {200, 100}, {0, 0}, {470, 600}},
      {"limited and centred", Style::LM_CentredLimited, {800, 600}, {200, 100}, {300, 250}, {200, 100}},
      {"limited in a narrow window fills it", Style::LM_CentredLimited, {470, 600}, {200, 100}, {0, 0}, {470, 600}},
      {"below the band", Style::LM_BelowBand, {800, 600}, {200, 100}, {0, 50}, {800, 550}},
      // A window smaller than the margins: an empty panel inside it, never a negative size.
      {"centred in a tiny window", Style::LM_Centred, {30, 20}, {200, 100}, {20, 20}, {0, 0}},
      {"below the band of a tiny window", Style::LM_BelowBand, {30, 20}, {200, 100}, {0, 20}, {30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This comes before the placement, which works from the content layer's size; the layout pass
    // hands the window's new size on to that layer.
    resizeWindow(c.window);
    popover = std::make_shared<UIPopoverController>();
    Style s;
    s.permittedArrowDirections = Style::AD_NoArrow;
    s.layoutMode = c.mode;
    s.preferredSize = {200, 100};
    s.minimumSize = c.minimum;
    const Style& r = place(s);
    EXPECT_EQ(r.arrowDirection, Style::AD_None);
    EXPECT_EQ(r.contentOrigin, (UIPoint{}));
    EXPECT_EQ(r.frameOrigin, c.frame);
    EXPECT_EQ(r.contentSize, c.size);
  }
}

// 480 is the width at which LM_CentredLimited changes from filling the window to centring the
// panel at its preferred size.
TEST_F(Popover, DialogStylePopoverGetsMarginsOnceTheWindowReaches480) {
  resizeWindow({470, 600});
  Style s;
  s.permittedArrowDirections = Style::AD_NoArrow;
  s.layoutMode = Style::LM_CentredLimited;
  s.preferredSize = {300, 200};
  popover->setContentView(content, &s);
  // Presenting places the panel and sizes the content by itself; no updatePlacement is needed
  // first.
  show();
  EXPECT_EQ(popover->getStyle().frameOrigin, (UIPoint{0, 0}));
  EXPECT_EQ(popover->getStyle().contentSize, (UISize{470, 600}));
  EXPECT_EQ(*content->getSize(), (UISize{470, 600}));
  // The resize notice re-places only across 480 (the content layer alone changes here, so the
  // panel's own relayout stays out of it).
  UISize from{470, 600}, to{475, 600};
  manager.contentLayer->setSize(to);
  // The new size is the first argument, the old one the second.
  popover->viewDidResize(&to, &from);
  // Still 470 although the layer is now 475 wide: both widths are below 480, so the old placement
  // stays.
  EXPECT_EQ(popover->getStyle().contentSize, (UISize{470, 600}));
  from = to;
  to = {480, 600};
  manager.contentLayer->setSize(to);
  popover->viewDidResize(&to, &from);
  // From 475 to 480 the limit is crossed: (480 - 300) / 2 = 90 and (600 - 200) / 2 = 200.
  EXPECT_EQ(popover->getStyle().frameOrigin, (UIPoint{90, 200}));
  EXPECT_EQ(popover->getStyle().contentSize, (UISize{300, 200}));
  EXPECT_EQ(*content->getSize(), (UISize{300, 200}));
  // The style and the content are right before the clock moves; the panel itself is checked once
  // 0.3 s have passed.
  clock.advance(0.3f);
  EXPECT_EQ(*popover->getBaseView()->getSize(), (UISize{300, 200}));
}

TEST_F(Popover, AFixedFrameAndTheContentSize) {
  Style s;
  // The rectangle holds edges, not a size: the content gets 250 - 50 = 200 by 160 - 60 = 100.
  s.frameRect = {50, 60, 250, 160};
  s.permittedArrowDirections = Style::AD_NoArrow;
  const Style& r = place(s);
  EXPECT_EQ(r.frameOrigin, (UIPoint{50, 60}));
  EXPECT_EQ(r.contentSize, (UISize{200, 100}));
  // The top left corner stays and the other edges follow: 50 + 120 = 170 and 60 + 80 = 140. The
  // new size shows in the style without another updatePlacement, and it becomes the minimum as
  // well.
  popover->setContentSize({120, 80});
  EXPECT_EQ(popover->getStyle().frameRect, (UIRect{50, 60, 170, 140}));
  EXPECT_EQ(popover->getStyle().contentSize, (UISize{120, 80}));
  EXPECT_EQ(popover->getStyle().minimumSize, (UISize{120, 80}));
}

TEST_F(Popover, ContentWithoutAStyleAndTheSourceView) {
  auto source = std::make_shared<UIView>(UIPoint{80, 60}, UISize{40, 20});
  auto holder = std::make_shared<UIView>(UIPoint{20, 40}, UISize{300, 300});
  holder->addSubview(source);
  manager.contentLayer->addSubview(holder);
  // The source rectangle is in window coordinates, so positions must be current before it is read.
  // The holder's offset is added to the source's: 20 + 80 = 100 across and 40 + 60 = 100 down.
  layout();
  // Without a style the content's own size serves as both preferred and minimum size.
  popover->setContentView(content, nullptr);
  EXPECT_EQ(popover->getStyle().preferredSize, (UISize{200, 100}));
  EXPECT_EQ(popover->getStyle().minimumSize, (UISize{200, 100}));
  popover->setSourceView(source.get());
  popover->updatePlacement();
  const Style& s = popover->getStyle();
  EXPECT_EQ(s.sourceRect, (UIRect{100, 100, 140, 120}));
  EXPECT_EQ(s.arrowDirection, Style::AD_Top);
  // The source ends at y 120, so the panel starts 5 higher, at 115.
  EXPECT_EQ(s.frameOrigin, (UIPoint{20, 115}));
}

// The outline starts at the body's top left corner and runs clockwise, with the arrow's three
// points inserted on their edge: 4 + 3 = 7 points, or 4 without an arrow.
TEST_F(Popover, OutlinePoints) {
  struct Case {
    int32_t edge;
    UIRect body;
    uint32_t count;
    UIPoint tip;  // the arrow's middle point, the third of the outline's arrow
    // The tip's index grows by one for each corner passed before it: one corner and a base point
    // put it at 2 on the top edge, four corners and a base point at 5 on the left edge. -1 means
    // no tip to check.
    int tipIndex;
  } cases[] = {
      {Style::AD_Top, {0, 10, 200, 110}, 7, {110, 0}, 2},
      {Style::AD_Right, {0, 0, 200, 100}, 7, {210, 40}, 3},
      {Style::AD_Bottom, {0, 0, 200, 100}, 7, {110, 110}, 4},
      {Style::AD_Left, {10, 0, 210, 100}, 7, {0, 40}, 5},
      {Style::AD_None, {0, 0, 200, 100}, 4, {}, -1},
  };
  for (const Case& c : cases) {
    Style s;
    s.arrowDirection = c.edge;
    // The offsets are subtracted from the body's middle: 100 - (-10) = 110 along the top and
    // bottom edges, 50 - 10 = 40 along the sides.
    s.arrowOffsetX = -10;
    s.arrowOffsetY = 10;
    // The whole panel's size. With the arrow on the top or left the body starts 10 in and already
    // reaches the panel's far corner; with the arrow on the right or bottom the strip lies beyond
    // the body and is added here. bodyRect must take it off again.
    const UISize size{c.body.right + (c.edge == Style::AD_Right ? 10.0f : 0.0f),
                      c.body.bottom + (c.edge == Style::AD_Bottom ? 10.0f : 0.0f)};
    EXPECT_EQ(Shape::bodyRect(size, c.edge), c.body) << c.edge;
    UIPoint points[Shape::kMaxOutlinePoints];
    ASSERT_EQ(Shape::buildOutline(points, c.body, s), c.count) << c.edge;
    EXPECT_EQ(points[0], (UIPoint{c.body.left, c.body.top}));
    if (c.tipIndex >= 0) {
      EXPECT_EQ(points[c.tipIndex], c.tip) << c.edge;
    }
  }
}

TEST(PopoverDeath, MoreThanSevenOutlinePointsIsFatal) {
  Style s;
  // Two edge bits at once ask for two arrows, 4 + 3 + 3 = 10 points, more than the check lets
  // through.
  s.arrowDirection = Style::AD_Top | Style::AD_Bottom;
  UIPoint points[Shape::kMaxOutlinePoints];
  EXPECT_DEATH(Shape::buildOutline(points, {0, 10, 100, 90}, s), "i <= 7");
}

TEST(PopoverDeath, PresentingWithoutASharedOwnerIsFatal) {
  uitest::FakeViewManager manager;
  // No shared_ptr owns a controller on the stack, so present must stop. The other tests need
  // make_shared for the same reason.
  UIPopoverController popover;
  EXPECT_DEATH(popover.present(nullptr), "std::shared_ptr");
}

// A content view that is also the delegate: it supplies the arrow colour and keeps the points it
// was asked about.
struct ArrowDelegate : UIView, IUIPopoverDelegate {
  ArrowDelegate() : UIView({}, {200, 100}) {}
  // The low alpha shows whether the fill takes the colour as given or makes it opaque.
  void arrowColorAt(const UIPoint& point, UIColor* colour) override {
    asked.push_back(point);
    *colour = {0.2f, 0.4f, 0.6f, 0.1f};
  }
  std::vector<UIPoint> asked;
};

TEST_F(Popover, TheDelegateColoursTheArrowAndTheFillFollowsThePermittedSet) {
  auto delegate = std::make_shared<ArrowDelegate>();
  content = delegate;
  popover->setContentView(content, nullptr);
  // The controller recognises the delegate in the content view itself and links back to it; no
  // separate registration is made.
  EXPECT_EQ(delegate->popover, popover.get());
  Style s = pointingAt({760, 100, 780, 120}, {300, 100}, {300, 100});
  // The same content again, now with a style that pushes the arrow off the middle, so the point
  // asked about differs from the plain middle of 150.
  popover->setContentView(content, &s);
  show();
  // The arrow's base on the top edge: 150 from the left less the offset of -140.
  ASSERT_EQ(delegate->asked.size(), 1u);
  EXPECT_EQ(delegate->asked[0], (UIPoint{290, 0}));
  ctx.beginFrame(800, 600, 1.0f);
  popover->getShapeView()->onDraw(&ctx);
  auto fills = ctx.callsOf(RecordingDrawContext::Op_FillGeometry);
  ASSERT_EQ(fills.size(), 1u);
  // Red, green and blue are the delegate's; the alpha is raised from 0.1 to 1.
  EXPECT_EQ(fills[0].paint.color, (UIColor{0.2f, 0.4f, 0.6f, 1.0f}));
  EXPECT_EQ(ctx.callsOf(RecordingDrawContext::Op_CreatePolygon)[0].edges, 7u);
  // The first popover goes before the second is presented, so the two are never shown together.
  manager.dismissAllModals();

  auto plain = std::make_shared<UIPopoverController>();
  Style dialog;
  // With no arrow permitted the fill comes from the palette, and the outline is a plain rectangle
  // of 4 edges.
  dialog.permittedArrowDirections = Style::AD_NoArrow;
  plain->setContentView(std::make_shared<UIView>(UIPoint{}, UISize{100, 100}), &dialog);
  plain->present(nullptr);
  // Drops the first popover's calls, so the counts and index 0 below belong to the second one.
  ctx.clear();
  plain->getShapeView()->onDraw(&ctx);
  fills = ctx.callsOf(RecordingDrawContext::Op_FillGeometry);
  ASSERT_EQ(fills.size(), 1u);
  UIColor palette4;
  UIStyle::color(&palette4, 4);
  EXPECT_EQ(fills[0].paint.color, palette4);
  EXPECT_EQ(ctx.callsOf(RecordingDrawContext::Op_CreatePolygon)[0].edges, 4u);
}

// The result of onPointerDown tells the two outcomes apart: true when the body takes the press,
// false when the press dismisses the popover.
TEST_F(Popover, TapsOutsideAndInTheArrowStripDismissWithReasonZero) {
  place(pointingAt({100, 100, 140, 140}, {200, 100}, {200, 100}));
  show();
  ASSERT_TRUE(popover->isPresented());
  Shape* shape = popover->getShapeView();
  // The panel is at (20, 135); its top 10 are the arrow strip.
  UIInputEvent body = pointer(UET_PointerDown, 100, 200);
  EXPECT_TRUE(shape->onPointerDown(&body));
  EXPECT_TRUE(reasons.empty());
  // y 140 lies between 135 and 145: inside the panel's rectangle but above its body, so it counts
  // as outside.
  UIInputEvent strip = pointer(UET_PointerDown, 30, 140);
  EXPECT_FALSE(shape->onPointerDown(&strip));
  EXPECT_EQ(reasons, (std::vector<uint32_t>{UIPopoverControllerBase::DR_Outside}));
  EXPECT_FALSE(popover->isPresented());
  EXPECT_FALSE(manager.hasModal());

  // Presented again without another place(): content and style last through a dismissal.
  show();
  UIInputEvent outside = pointer(UET_PointerDown, 700, 500);
  EXPECT_FALSE(shape->onPointerDown(&outside));
  EXPECT_EQ(reasons.size(), 2u);
  EXPECT_EQ(reasons[1], UIPopoverControllerBase::DR_Outside);
}

TEST_F(Popover, EscapeAndTheCancelEventDismissUnlessModal) {
  struct Case {
    uint8_t modal;
    UIInputEvent event;
    bool dismissed;
  } cases[] = {
      {0, key(UET_UnhandledKeyDown, UIK_Escape), true},
      {0, event(UET_DialogCancel), true},
      {0, key(UET_UnhandledKeyDown, UIK_Enter), false},
      {1, key(UET_UnhandledKeyDown, UIK_Escape), false},
      {1, event(UET_DialogCancel), false},
  };
  for (const Case& c : cases) {
    popover = std::make_shared<UIPopoverController>();
    reasons.clear();
    popover->dismissCallback_ = [this](uint32_t reason) { reasons.push_back(reason); };
    Style s = pointingAt({100, 100, 140, 140}, {200, 100}, {200, 100});
    s.modal = c.modal;
    place(s);
    show();
    // True is returned just when the event closed the popover; an event it ignores is reported as
    // not handled.
    EXPECT_EQ(popover->getBaseView()->onEvent(&c.event), c.dismissed);
    EXPECT_EQ(popover->isPresented(), !c.dismissed);
    EXPECT_EQ(reasons, c.dismissed ? std::vector<uint32_t>{UIPopoverControllerBase::DR_Cancelled}
                                   : std::vector<uint32_t>{});
    if (c.modal) {
      // A modal popover ignores taps outside as well.
      UIInputEvent outside = pointer(UET_PointerDown, 700, 500);
      popover->getShapeView()->onPointerDown(&outside);
      EXPECT_TRUE(popover->isPresented());
      // The modal flag blocks Escape, cancel and outside taps, not a dismissal from code, which
      // closes with the reason it is given.
      popover->dismiss(UIPopoverControllerBase::DR_Accepted);
      EXPECT_EQ(reasons, std::vector<uint32_t>{UIPopoverControllerBase::DR_Accepted});
    }
  }
}

TEST_F(Popover, TransitionsAndTheDisappearCallback) {
  struct Case {
    int32_t transition;
    float fromAlpha;
    // A slide starts off the window: the panel is 110 tall, so from -120 its bottom is at -10, and
    // 600 is the window's lower edge. A fade starts at the final position.
    float fromY;
  } cases[] = {{Style::TR_Fade, 0.0f, 135}, {Style::TR_FromAbove, 1.0f, -120}, {Style::TR_FromBelow, 1.0f, 600}};
  for (const Case& c : cases) {
    popover = std::make_shared<UIPopoverController>();
    int disappeared = 0;
    popover->didDisappearCallback_ = [&disappeared] { ++disappeared; };
    Style s = pointingAt({100, 100, 140, 140}, {200, 100}, {200, 100});
    s.transition = c.transition;
    place(s);
    show();
    UIView* panel = popover->getBaseView();
    // Read before the clock moves, so these are the transition's starting values.
    EXPECT_EQ(panel->getCurrentAlpha(), c.fromAlpha) << c.transition;
    EXPECT_EQ(panel->getCurrentPosition().y, c.fromY) << c.transition;
    // The two steps add up to the 0.3 s the transition takes.
    clock.advance(0.15f);
    clock.advance(0.15f);
    EXPECT_EQ(panel->getCurrentAlpha(), 1.0f);
    EXPECT_EQ(panel->getCurrentPosition(), (UIPoint{20, 135}));
    popover->dismiss(UIPopoverControllerBase::DR_Outside);
    // On the fake manager the callback has run by the time dismiss returns, before the panel has
    // finished leaving.
    EXPECT_EQ(disappeared, 1);
    clock.advance(0.3f);
    // Dismissing plays the transition backwards, so the panel ends where it came from.
    EXPECT_EQ(panel->getCurrentAlpha(), c.fromAlpha);
    EXPECT_EQ(panel->getCurrentPosition().y, c.fromY);
  }
}

TEST_F(Popover, TheWindowResizingAndTheScaleEventReplaceThePanel) {
  place(pointingAt({600, 100, 640, 140}, {200, 100}, {200, 100}));
  show();
  clock.advance(0.3f);
  UIView* panel = popover->getBaseView();
  EXPECT_EQ(*panel->getPosition(), (UIPoint{520, 135}));
  // The modal layer stretches the panel; the panel keeps its size and is placed for the window.
  resizeWindow({700, 600});
  EXPECT_EQ(*panel->getSize(), (UISize{200, 110}));
  // The right bound is now 700 - 20 = 680, so the panel moves from 520 to 680 - 200 = 480.
  EXPECT_EQ(*panel->getPosition(), (UIPoint{480, 135}));
  // The arrow has to be redrawn elsewhere: the panel's middle is now 580 and the source is still
  // centred at 620, an offset of -40.
  EXPECT_TRUE(popover->getBaseView()->isRedrawPending());
  // A source moved under the popover is followed on the scale event.
  Style moved = popover->getStyle();
  moved.sourceRect = {100, 100, 140, 140};
  popover->setContentView(content, &moved);
  const UIInputEvent scale = event(UET_ScaleChanged);
  // The panel is placed again, yet the event is still reported as not handled.
  EXPECT_FALSE(panel->onEvent(&scale));
  EXPECT_EQ(*panel->getPosition(), (UIPoint{20, 135}));
}

// On the real view manager, where presenting and dismissing take their 0.3 s.
TEST(PopoverOnTheViewManager, PresentedAgainDuringItsFadeOutItShowsAndTakesThePress) {
  uitest::ViewManagerHarness h;
  // Covers the whole window and logs what reaches it, so a press that gets past the popover shows
  // up in the log.
  auto below = h.probe("below", {0, 0}, {800, 600});
  auto popover = std::make_shared<UIPopoverController>();
  auto content = std::make_shared<UIView>(UIPoint{}, UISize{200, 100});
  const Style s = Popover::pointingAt({100, 100, 140, 140}, {200, 100}, {200, 100});
  popover->setContentView(content, &s);
  popover->present(nullptr);
  h.settle();
  popover->dismiss(UIPopoverControllerBase::DR_Outside);
  // Only 0.1 s of the 0.3 s have run, so the panel is still fading out when it is presented again.
  h.clock.advance(0.1f);
  popover->present(nullptr);
  // Settling runs past the moment the first dismissal would have ended. If that ending still
  // removed the panel, the parent and alpha checks below would fail.
  h.settle();
  UIView* panel = popover->getBaseView();
  EXPECT_EQ(panel->getParentView(), h.manager->getModalLayer().get());
  EXPECT_EQ(panel->getCurrentAlpha(), 1.0f);
  EXPECT_TRUE(h.manager->isTopModal(popover.get()));

  // A tap outside closes it for good; the next press reaches the screen.
  h.send(uitest::press(700, 500));
  h.send(uitest::release(700, 500));
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
  // Emptied so that only the next press counts; a popover still in the way would keep it from the
  // view below.
  h.log.clear();
  h.send(uitest::press(700, 500));
  EXPECT_EQ(h.log, (uitest::Log{"below:down", "below:become"}));
}

// A popover closes only itself: dismissed a second time, during its fade-out or after it, or
// while another modal stands above it, it leaves the other modals alone and reports once.
TEST(PopoverOnTheViewManager, ADismissalClosesOnlyThatPopoverAndOnlyOnce) {
  struct Case {
    float between;  // seconds between the two dismissals of the top popover
  } cases[] = {{0.0f}, {0.1f}, {1.0f}};
  // 0 repeats the dismissal at once, 0.1 falls within the 0.3 s fade-out and 1 comes well after
  // it.
  for (const Case& c : cases) {
    uitest::ViewManagerHarness h;
    const Style s = Popover::pointingAt({100, 100, 140, 140}, {200, 100}, {200, 100});
    std::vector<uint32_t> reasons[2];
    std::shared_ptr<UIPopoverController> popovers[2];
    for (int i = 0; i < 2; ++i) {
      popovers[i] = std::make_shared<UIPopoverController>();
      // i is captured by value because it changes with each turn; reasons is shared by both
      // callbacks and captured by reference.
      popovers[i]->dismissCallback_ = [&reasons, i](uint32_t reason) { reasons[i].push_back(reason); };
      popovers[i]->setContentView(std::make_shared<UIView>(UIPoint{}, UISize{200, 100}), &s);
      popovers[i]->present(nullptr);
      h.settle();
    }
    popovers[1]->dismiss(UIPopoverControllerBase::DR_Accepted);
    // Small steps give the animations frames in between: 0.1 takes two of them, and for 0 the loop
    // does not run.
    for (float t = 0.0f; t < c.between; t += 0.05f) h.clock.advance(0.05f);
    // A dismissal that closed whatever is on top, instead of its own popover, could take down
    // popovers[0] here.
    popovers[1]->dismiss(UIPopoverControllerBase::DR_Accepted);
    h.settle();
    EXPECT_TRUE(h.manager->isTopModal(popovers[0].get())) << c.between;
    EXPECT_TRUE(popovers[0]->isPresented()) << c.between;
    EXPECT_EQ(reasons[0], std::vector<uint32_t>{}) << c.between;
    EXPECT_EQ(reasons[1], std::vector<uint32_t>{UIPopoverControllerBase::DR_Accepted}) << c.between;

    // The lower one dismissed under a new top popover leaves that one shown.
    popovers[1]->present(nullptr);
    h.settle();
    // popovers[0] is still presented but not on top, so closing it must reach past the top modal
    // without touching it.
    popovers[0]->dismiss(UIPopoverControllerBase::DR_Accepted);
    h.settle();
    EXPECT_TRUE(h.manager->isTopModal(popovers[1].get())) << c.between;
    EXPECT_TRUE(popovers[1]->isPresented()) << c.between;
  }
}

}  // namespace
