/*
 * Checks a pin layer without a real map view: the tests append pins, let the layer group, hit
 * test, clamp or draw them, and compare the results with numbers worked out by hand. Drawing goes
 * to a recording context whose log is read back. Pins have to be appended before they are grouped,
 * and the clamp tests call place first, because the inner rectangle and the scroll band come from
 * the viewport given to update.
 */
#include "ui/map/map_pin_layer.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"

namespace {

class TestPinLayer : public UIMapPinLayer {
 public:
  using UIMapPinLayer::UIMapPinLayer;
  void draw(UIMapView*, UIDrawContext*, const UIMapViewRectF64*) override {}
};

struct MapPinLayerTest : ::testing::Test {
  MapPinLayerTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
  // Map coordinates are the view coordinates divided by 1000, so view x 108 becomes map x 0.108
  // and a group's limits can be predicted.
  static UIMapViewPin viewPin(float x, float y, int16_t id) {
    UIMapViewPin p{};
    p.viewPosition = {x, y};
    p.x = x / 1000.0;
    p.y = y / 1000.0;
    p.pinId = id;
    return p;
  }
  // A layer over a 400 x 300 view with the default hit radius.
  static void place(TestPinLayer& layer) {
    const UIRect viewport{0, 0, 400, 300};
    layer.update(nullptr, nullptr, &viewport, 5);
  }

  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::RecordingDrawContext ctx{&text, &graphics};
};

TEST_F(MapPinLayerTest, GroupsByDistanceToTheSeed) {
  TestPinLayer layer(utils::defaultHeap(), 8);
  for (int16_t i = 0; i < 3; ++i) layer.appendViewPin(viewPin(100.0f + 8 * i, 100, i));
  EXPECT_EQ(layer.groupViewPins(10.0f), 1u);
  const UIMapPinGroup& g = layer.getGroups()[0];
  EXPECT_EQ(g.count, 2);
  // The centre is the middle of the two members, (100 + 108) / 2 = 104; the limits are the
  // members' own map coordinates.
  EXPECT_EQ(g.centre, (UIPoint{104, 100}));
  EXPECT_DOUBLE_EQ(g.minX, 0.1);
  EXPECT_DOUBLE_EQ(g.maxX, 0.108);
  // The third pin, 16 px from the seed, stays single although only 8 from the second.
  const UIMapViewPin* pins = layer.getViewPins();
  EXPECT_TRUE(pins[0].grouped && pins[1].grouped);
  EXPECT_FALSE(pins[2].grouped);
  // Hit tests: grouped pins are skipped, the first group in order is found.
  const UIPoint onFirst{100, 100}, onSecond{108, 100}, onThird{116, 100};
  EXPECT_EQ(layer.hitTestPins(&onFirst), -1);
  EXPECT_EQ(layer.hitTestPins(&onThird), 2);
  EXPECT_EQ(layer.hitTestGroups(&onSecond), 0);
  const UIPoint far{300, 300};
  EXPECT_EQ(layer.hitTestGroups(&far), -1);
  UIMapPin member{};
  member.x = 0.104;
  member.y = 0.1;
  // A pin is matched to a group by its map position. The limits count as inside: y 0.1 is both the
  // lowest and the highest y here. An x of 0.116 is past maxX 0.108.
  EXPECT_EQ(layer.findGroupOfPin(&member), 0);
  member.x = 0.116;
  EXPECT_EQ(layer.findGroupOfPin(&member), -1);
}

TEST_F(MapPinLayerTest, CountTextsFollowTheCountAndShowIt) {
  TestPinLayer layer(utils::defaultHeap(), 4000);
  // The pins share one point, so two or more form a single group whose count is the number of
  // members.
  const auto regroup = [&](int members) {
    layer.clearViewPins();
    for (int16_t i = 0; i < members; ++i) layer.appendViewPin(viewPin(200, 150, i));
    layer.groupViewPins(10.0f);
  };
  // Compares the log's length before and after, so that a text from an earlier call is not taken
  // for a new one. If nothing was drawn the result is empty.
  const auto drawnCount = [&] {
    const size_t before = text.drawn().size();
    layer.drawGroupCounts(&ctx, 5, 5);
    return text.drawn().size() > before ? text.drawn().back().text : std::u16string();
  };
  struct Case {
    int members;
    const char16_t* shown;
  } cases[] = {{9, u"9"}, {10, u"10"}, {1234, u"1234"}, {2, u"2"}};
  // The cases run on one layer and the count goes up to four digits and back to one, so a layout
  // kept from an earlier count would show as a wrong text.
  for (const Case& c : cases) {
    regroup(c.members);
    EXPECT_EQ(drawnCount(), c.shown) << c.members;
  }
  // A layout is kept while the count stays.
  const uint32_t live = text.liveCount();
  regroup(2);
  drawnCount();
  EXPECT_EQ(text.liveCount(), live);
  // Groups that go give their texts up.
  regroup(1);
  EXPECT_EQ(layer.getGroupCount(), 0u);
  EXPECT_EQ(text.liveCount(), live - 1);
  regroup(3);
  drawnCount();
  layer.clearGroups();
  EXPECT_EQ(text.liveCount(), live - 1);
}

TEST_F(MapPinLayerTest, AppendsPastTheCapacityAreDropped) {
  TestPinLayer layer(utils::defaultHeap(), 3);
  UIMapPin pin{};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(layer.appendPin(pin));
  EXPECT_FALSE(layer.appendPin(pin));
  EXPECT_EQ(layer.getPinCount(), 3u);
  for (int16_t i = 0; i < 5; ++i) layer.appendViewPin(viewPin(10.0f * i, 0, i));
  EXPECT_EQ(layer.getViewPinCount(), 3u);
  // One group at most for a capacity of 3.
  layer.clearViewPins();
  // i / 2 is an integer division, which gives x 100, 100 and 400: the first two pins coincide and
  // the third is far out of reach.
  for (int16_t i = 0; i < 3; ++i) layer.appendViewPin(viewPin(100.0f + 30 * (i / 2) * 10, 100, i));
  EXPECT_LE(layer.groupViewPins(10.0f), 1u);
}

TEST_F(MapPinLayerTest, BoundingRectOfThePins) {
  TestPinLayer layer(utils::defaultHeap(), 4);
  UIMapViewRectF64 r;
  layer.getBoundingRect(&r);
  EXPECT_EQ(r, UIMapViewRectF64::empty());
  UIMapPin a{}, b{};
  // The limits have to be taken per axis: a supplies left 0.2 and bottom 0.7, b supplies top 0.3
  // and right 0.4.
  a.x = 0.2, a.y = 0.7;
  b.x = 0.4, b.y = 0.3;
  layer.appendPin(a);
  layer.appendPin(b);
  layer.getBoundingRect(&r);
  EXPECT_EQ(r, (UIMapViewRectF64{0.2, 0.3, 0.4, 0.7}));
}

TEST_F(MapPinLayerTest, ClampIntoTheInnerRectangleByQuadrant) {
  TestPinLayer layer(utils::defaultHeap(), 4);
  place(layer);  // inner {10, 10, 390, 290}
  EXPECT_EQ(layer.getInnerRect(), (UIRect{10, 10, 390, 290}));
  // A path that leaves the view is cut at the view's edge, not at the inner rectangle, and the cut
  // is then moved inward. From (100, 100) to (-100, 200) it meets x = 0 at y 150, so the result is
  // (10, 150), although y is 145 at x = 10. From (40, 20) to (-60, -80) it would meet x = 0 at y
  // -20, so the top edge counts instead: x 20 at y = 0 gives (20, 10).
  struct Case {
    const char* name;
    UIPoint from;
    UIPoint to;
    UIPoint out;
  } cases[] = {
      {"inside", {100, 100}, {200, 200}, {200, 200}},
      {"left edge crossed within the inner extent", {100, 100}, {-100, 200}, {10, 150}},
      {"left edge crossed above the inner top", {40, 26}, {-60, -24}, {10, 10}},
      {"past the corner: through the view's top", {40, 20}, {-60, -80}, {20, 10}},
      {"through the top edge: the inner top at that x", {100, 100}, {140, -100}, {120, 10}},
      {"into the band without leaving the view", {100, 100}, {5, 100}, {10, 100}},
      {"lower right quadrant through the right edge", {300, 250}, {500, 250}, {390, 250}},
      {"lower right quadrant through the bottom edge", {300, 250}, {320, 350}, {310, 290}},
  };
  for (const Case& c : cases) {
    UIPoint out;
    layer.clampPointToRect(&c.from, &c.to, &out);
    EXPECT_NEAR(out.x, c.out.x, 1e-3) << c.name;
    EXPECT_NEAR(out.y, c.out.y, 1e-3) << c.name;
  }
}

TEST_F(MapPinLayerTest, AutoScrollDecisionTable) {
  TestPinLayer layer(utils::defaultHeap(), 4);
  place(layer);  // band {50, 350, 50, 250}
  // Scrolling needs a target outside the inner rectangle and a move that heads outward, where one
  // axis is enough: (8, 3) to (5, 3) scrolls for its x alone, (2, 2) to (5, 5) heads back on both.
  // In the last row the target's x is exactly the band's left line, 50, and nothing scrolls
  // although y 5 is outside.
  struct Case {
    const char* name;
    UIPoint from;
    UIPoint to;
    bool scroll;
  } cases[] = {
      {"inside the band", {100, 100}, {5, 5}, true},
      {"within the inner rectangle", {100, 100}, {200, 200}, false},
      {"above the band moving up", {200, 30}, {200, 5}, true},
      {"above the band moving down", {200, 2}, {200, 5}, false},
      {"below moving down", {200, 280}, {200, 295}, true},
      {"left moving left", {20, 150}, {5, 150}, true},
      {"left moving right", {2, 150}, {5, 150}, false},
      {"right moving right", {380, 150}, {395, 150}, true},
      {"top-left corner moving left", {8, 3}, {5, 3}, true},
      {"top-left corner moving out of neither", {2, 2}, {5, 5}, false},
      {"bottom-right corner moving down", {396, 290}, {396, 296}, true},
      {"on a band line", {200, 100}, {50, 5}, false},
  };
  for (const Case& c : cases) {
    UIPoint out;
    EXPECT_EQ(layer.clampPointToRect(&c.from, &c.to, &out), c.scroll) << c.name;
  }
}

TEST_F(MapPinLayerTest, BadgesArrowsAndThresholds) {
  TestPinLayer layer(utils::defaultHeap(), 4);
  UIPoint points[3] = {{0, 0}, {10, 0}, {5, 10}};
  const UIColor red{1, 0, 0, 1};
  layer.drawPinBadges(&ctx, &red, points, 3);
  const auto fills = ctx.callsOf(uitest::RecordingDrawContext::Op_FillGeometry);
  const auto shapes = ctx.callsOf(uitest::RecordingDrawContext::Op_CreatePolygon);
  ASSERT_EQ(fills.size(), 3u);
  ASSERT_EQ(shapes.size(), 3u);
  // A badge is its shape filled three times: shifted down by 4, then by 2, in darker tones, and
  // last in place in the full colour. Alpha is not darkened.
  EXPECT_EQ(shapes[0].from, (UIPoint{0, 4}));
  EXPECT_EQ(shapes[1].from, (UIPoint{0, 2}));
  EXPECT_EQ(shapes[2].from, (UIPoint{0, 0}));
  EXPECT_EQ(fills[0].paint.color, (UIColor{0.25f, 0, 0, 1}));
  EXPECT_EQ(fills[1].paint.color, (UIColor{0.65f, 0, 0, 1}));
  EXPECT_EQ(fills[2].paint.color, red);
  EXPECT_EQ(points[2], (UIPoint{5, 10}));
  EXPECT_EQ(ctx.liveCount(), 0u);

  ctx.clear();
  const UIPoint centre{50, 60};
  layer.drawMoveArrows(&ctx, &centre, &red, 20);
  layer.drawMoveArrows(&ctx, &centre, &red, 20);
  EXPECT_EQ(ctx.count(uitest::RecordingDrawContext::Op_CreatePolygon), 4u);  // made once
  const auto moves = ctx.callsOf(uitest::RecordingDrawContext::Op_SetTranslation);
  ASSERT_GE(moves.size(), 5u);
  // The arrows lie 20 px above, below, right and left of (50, 60). The fifth call puts the
  // translation back to zero, so later drawing is not shifted.
  EXPECT_EQ(moves[0].from, (UIPoint{50, 40}));
  EXPECT_EQ(moves[1].from, (UIPoint{50, 80}));
  EXPECT_EQ(moves[2].from, (UIPoint{70, 60}));
  EXPECT_EQ(moves[3].from, (UIPoint{30, 60}));
  EXPECT_EQ(moves[4].from, (UIPoint{0, 0}));

  // Distances are measured in a straight line: (7, 3) is about 7.62 px away and no drag yet,
  // though its x and y add up to 10. A distance equal to the radius counts as within it.
  const UIPoint a{0, 0}, b{8, 0}, c{7, 3};
  EXPECT_TRUE(UIMapPinLayer::isBeyondDragThreshold(&a, &b));
  EXPECT_FALSE(UIMapPinLayer::isBeyondDragThreshold(&a, &c));
  EXPECT_TRUE(UIMapPinLayer::isWithinRadius(&a, &b, 8));
  EXPECT_FALSE(UIMapPinLayer::isWithinRadius(&a, &b, 7.9f));
}

}  // namespace
