/*
 * Checks the timeline engine's range arithmetic, springs, row layout, pointer routing and item
 * lifetime. The engine keeps a shown range and a target range: rangeStart(true) reads the shown
 * one, rangeStart(false) the target. Range changes made with true move both at once; with false
 * they move the target, and later updates carry the shown range there by springs. An update also
 * hands pending pointer flags to the items, draws them on the canvas if there is one, and returns
 * flags telling how the range changed. Tests of those flags therefore run an update first as a
 * baseline.
 */
#include "timeline/timeline_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "probe_item.h"
#include "recording_canvas.h"

namespace {

using Timeline::TimelineEngine;
using timeline_test::ProbeItem;
using timeline_test::RecordingCanvas;

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kDay = 24 * kHour;
// Far from both ends of the tick range, so a range is pinned only where a test asks for it.
constexpr uint64_t kCentre = 26 * 365 * kDay;

TEST(TimelineEngineTest, ConstructionCentresTheRangeAndPinsWrappedEnds) {
  TimelineEngine engine(kCentre, 60);
  EXPECT_EQ(engine.rangeStart(true), kCentre - 30 * kMinute);
  EXPECT_EQ(engine.rangeEnd(false), kCentre + 30 * kMinute);
  EXPECT_EQ(engine.cursorTime(), kCentre);
  EXPECT_EQ(engine.contentWidth(), 800.0f);

  // One minute minus half of sixty would fall below zero, so the start is pinned to 0; the other
  // engine would pass the largest tick and is pinned there.
  TimelineEngine low(kMinute, 60);
  EXPECT_EQ(low.rangeStart(true), 0u);
  TimelineEngine high(Timeline::kAllOnes - kMinute, 60);
  EXPECT_EQ(high.rangeEnd(true), Timeline::kAllOnes);
}

TEST(TimelineEngineTest, SetRangeChecksSpanAndOrder) {
  struct Case {
    uint64_t span;
    // The result is 1 for an accepted range, 0 for an empty or reversed one, and 0xffffffff, minus
    // one as unsigned, for a refused span. 45000 ticks are half a second.
    uint32_t expected;
  } cases[] = {
      {45000, 0xffffffffu},                   // the minimum span is exclusive
      {45001, 1},
      {TimelineEngine::kMaxSpan, 0xffffffffu},  // 365 days, exclusive too
      {TimelineEngine::kMaxSpan - 1, 1},
      {10, 0xffffffffu},
  };
  for (const Case& c : cases) {
    TimelineEngine engine(kCentre, 60);
    EXPECT_EQ(engine.setRange(kCentre, kCentre + c.span, true), c.expected) << c.span;
    if (c.expected == 1) {
      EXPECT_EQ(engine.rangeEnd(true) - engine.rangeStart(true), c.span);
    } else {
      EXPECT_EQ(engine.rangeStart(true), kCentre - 30 * kMinute);
    }
  }
  TimelineEngine engine(kCentre, 60);
  EXPECT_EQ(engine.setRange(kCentre, kCentre, true), 0u);
  EXPECT_EQ(engine.setRange(kCentre + kHour, kCentre, true), 0u);
  // The modes waive limits: bits 8 and 16 skip the span checks, 4 the maximum, 2 the minimum.
  EXPECT_EQ(engine.setRangeWithMode(kCentre, kCentre + 10, TimelineEngine::WaiveUpperBound, true), 1);
  EXPECT_EQ(engine.setRangeWithMode(kCentre, kCentre + 10, TimelineEngine::WaiveMinSpan, true), 1);
  // Only the maximum is waived here, so 10 ticks still fail the minimum.
  EXPECT_EQ(engine.setRangeWithMode(kCentre, kCentre + 10, TimelineEngine::WaiveMaxSpan, true), -1);
  EXPECT_EQ(engine.setRangeWithMode(kCentre, kCentre + 400 * kDay, TimelineEngine::WaiveMaxSpan, true), 1);
}

// Following moves the target range only when the cursor is outside it or on an edge. In the
// ten-minute range, a cursor one tick past the end gives a start one minute before it (10
// percent); a cursor on the start gives a start nine minutes before it (90 percent).
TEST(TimelineEngineTest, FollowingPlacesTheCursorAtTenOrNinetyPercent) {
  struct Case {
    int64_t offsetFromEnd;  // cursor relative to the range end
    double share;           // where the cursor lands, or -1 for no move
  } cases[] = {
      {1, 0.1}, {0, 0.1}, {static_cast<int64_t>(kHour), 0.1}, {-static_cast<int64_t>(kMinute), -1},
      {-static_cast<int64_t>(10 * kMinute), 0.9},  // at the start
      {-static_cast<int64_t>(11 * kMinute), 0.9},
  };
  for (const Case& c : cases) {
    TimelineEngine engine(kCentre, 10);  // ten minutes wide
    const uint64_t start = engine.rangeStart(false);
    const uint64_t end = engine.rangeEnd(false);
    const uint64_t time = static_cast<uint64_t>(static_cast<int64_t>(end) + c.offsetFromEnd);
    engine.setCursorTime(time);
    if (c.share < 0) {
      EXPECT_EQ(engine.rangeStart(false), start);
      continue;
    }
    EXPECT_EQ(engine.rangeEnd(false) - engine.rangeStart(false), end - start);
    // The expected start is worked out in double and cut to ticks, so that the comparison can be
    // exact.
    EXPECT_EQ(engine.rangeStart(false), time - static_cast<uint64_t>(static_cast<double>(end - start) * c.share))
        << c.offsetFromEnd;
    EXPECT_EQ(engine.rangeStart(true), start);  // only the target moves
  }
  TimelineEngine still(kCentre, 10);
  still.setFollowCursor(false);
  still.setCursorTime(kCentre + kHour);
  EXPECT_EQ(still.rangeStart(false), kCentre - 5 * kMinute);
}

// A factor f makes the span (1 + f) times as long: 0.5 turns 60 minutes into 90, -0.9 into 6.
// Times are whole ticks, so two ticks of rounding are allowed.
TEST(TimelineEngineTest, ZoomKeepsTheTimeUnderThePixel) {
  const float pixels[] = {0.0f, 137.0f, 400.0f, 799.0f};
  const float factors[] = {0.5f, -0.5f, 0.05f, -0.9f};
  for (float x : pixels) {
    for (float f : factors) {
      TimelineEngine engine(kCentre, 60);
      const uint64_t before = engine.pixelToTime(x);
      const uint64_t span = engine.rangeEnd(true) - engine.rangeStart(true);
      engine.zoomAround(x, f, true);
      const uint64_t after = engine.rangeEnd(true) - engine.rangeStart(true);
      EXPECT_NEAR(static_cast<double>(after), span * (1.0 + f), 2.0) << x << " " << f;
      EXPECT_NEAR(static_cast<double>(engine.pixelToTime(x)), static_cast<double>(before), 2.0) << x << " " << f;
      EXPECT_NEAR(engine.timeToPixel(before, false), x, 0.01f);
    }
  }
  TimelineEngine engine(kCentre, 60);
  const uint64_t start = engine.rangeStart(true);
  // These factors are refused and leave the range alone: -1 would leave no span at all, and 1
  // already lies outside the accepted values.
  for (float f : {1.0f, -1.0f, 0.0f, 1.5f}) {
    engine.zoomAround(400.0f, f, true);
    EXPECT_EQ(engine.rangeStart(true), start) << f;
  }
}

TEST(TimelineEngineTest, ZoomInStopsAtHalfASecondAndZoomsOutAgain) {
  TimelineEngine engine(kCentre, 60);
  ASSERT_EQ(engine.setRange(kCentre, kCentre + 60000, true), 1u);
  engine.zoomAround(400.0f, -0.5f, true);  // 30000 ticks: refused
  EXPECT_EQ(engine.rangeEnd(true) - engine.rangeStart(true), 60000u);
  engine.zoomAround(400.0f, 0.5f, true);
  EXPECT_EQ(engine.rangeEnd(true) - engine.rangeStart(true), 90000u);
}

TEST(TimelineEngineTest, PinchZoomsAroundThePointThatStayed) {
  TimelineEngine engine(kCentre, 60);
  const uint64_t atRight = engine.pixelToTime(600.0f);
  // The right finger stays, the left one moves left by 20 (moves are last minus new): zoom in.
  engine.pinchZoom(600.0f, 0.0f, 200.0f, 20.0f);
  // The left finger came from 220, so the distance between the fingers grows from 380 to 400 and
  // the span shrinks.
  EXPECT_LT(engine.rangeEnd(true) - engine.rangeStart(true), 60 * kMinute);
  EXPECT_NEAR(static_cast<double>(engine.pixelToTime(600.0f)), static_cast<double>(atRight), 2.0);

  TimelineEngine both(kCentre, 60);
  // The fingers go from 210 and 570 to 200 and 600, so their distance grows by 400 / 360 = 10 / 9.
  // Only x = 300 stays put under that stretch: 300 - 90 x 10 / 9 = 200 and 300 + 270 x 10 / 9 =
  // 600.
  const uint64_t pivotTime = both.pixelToTime(300.0f);
  // Both fingers move apart around x = 300: the left one 10 left, the right one 30 right.
  both.pinchZoom(200.0f, 10.0f, 600.0f, -30.0f);
  EXPECT_NEAR(static_cast<double>(both.pixelToTime(300.0f)), static_cast<double>(pivotTime), 2.0);
}

TEST(TimelineEngineTest, ScrollMovesByPixelsAtTheCurrentScale) {
  TimelineEngine engine(kCentre, 60);
  const uint64_t start = engine.rangeStart(true);
  // 60 minutes over 800 pixels are 4.5 seconds a pixel, so 80 pixels are 6 minutes. The return
  // value is a distance without sign, also for -160.
  EXPECT_EQ(engine.scrollByPixels(80.0f, true), 6 * kMinute);
  EXPECT_EQ(engine.rangeStart(true), start + 6 * kMinute);
  EXPECT_EQ(engine.scrollByPixels(-160.0f, false), 12 * kMinute);
  // The second scroll starts from the target the first one left: 6 - 12 = -6 minutes. The shown
  // range waits for update.
  EXPECT_EQ(engine.rangeStart(false), start - 6 * kMinute);
  EXPECT_EQ(engine.rangeStart(true), start + 6 * kMinute);
  EXPECT_EQ(engine.scrollByPixels(0.0f, false), 0u);
  EXPECT_FLOAT_EQ(engine.flingDistance(2.0f), 40.0f);
}

TEST(TimelineEngineTest, DragPastTheBoundsKeepsTheSpanAgainstThem) {
  // At the ends of the tick range nothing lies beyond: the range keeps its span against them,
  // however often it is dragged there, in both directions.
  TimelineEngine engine(kCentre, 60);
  const uint64_t top = Timeline::kAllOnes;
  ASSERT_EQ(engine.setRange(top - 2 * kHour, top - kHour, true), 1u);
  for (int drag = 0; drag < 3; ++drag) {
    // Three widths are three hours, more than the one hour left above the range, so an unpinned
    // end would wrap.
    engine.scrollByPixels(3 * 800.0f, true);
    // Runs the springs for a while after the pin, to show that the shown range does not creep away
    // from the bound.
    for (int i = 0; i < 200; ++i) {
      engine.update(1.6f, true);
    }
    EXPECT_EQ(engine.rangeStart(false), top - kHour) << drag;
    EXPECT_EQ(engine.rangeStart(true), top - kHour) << drag;
    EXPECT_EQ(engine.rangeEnd(true), top) << drag;
  }
  ASSERT_EQ(engine.setRange(kHour, 2 * kHour, true), 1u);
  for (int drag = 0; drag < 3; ++drag) {
    engine.scrollByPixels(-3 * 800.0f, true);
    EXPECT_EQ(engine.rangeStart(true), 0u) << drag;
    EXPECT_EQ(engine.rangeEnd(true), kHour) << drag;
  }
  // A cursor followed to the start of the ticks keeps the span as well.
  engine.setFollowCursor(true);
  ASSERT_EQ(engine.setRange(10 * kHour, 11 * kHour, true), 1u);
  // Placing the cursor at 90 percent would need a start 54 minutes before it, below zero; the
  // range becomes 0 to 1 hour instead.
  engine.setCursorTime(kMinute);
  EXPECT_EQ(engine.rangeStart(false), 0u);
  EXPECT_EQ(engine.rangeEnd(false), kHour);
}

TEST(TimelineEngineTest, AWiderViewShowsMoreTimeAtTheSameScale) {
  TimelineEngine engine(kCentre, 60);
  const float perPixel = engine.ticksPerPixel();
  const uint64_t start = engine.rangeStart(true);
  engine.setSize(1600.0f, 600.0f);
  EXPECT_FLOAT_EQ(engine.ticksPerPixel(), perPixel);
  EXPECT_EQ(engine.rangeStart(true), start);
  // Twice the pixels at the same ticks per pixel make two hours; the start stays and the end
  // moves, in the target as well as in the shown range.
  EXPECT_EQ(engine.rangeEnd(true), start + 2 * kHour);
  EXPECT_EQ(engine.rangeEnd(false), start + 2 * kHour);
  // Insets keep the times at their pixels.
  const uint64_t atPixel = engine.pixelToTime(500.0f);
  engine.setInsets(100.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(engine.contentRect().left, 100.0f);
  EXPECT_NEAR(engine.timeToPixel(atPixel, false), 500.0f, 0.001f);
}

// A resize or new insets that add or take time are reported by the next update, so that the owner
// hears of the range it now shows (the providers' observed ranges, the zoom slider).
TEST(TimelineEngineTest, AGeometryThatChangesTheRangeIsReported) {
  const struct {
    const char* name;
    float width;
    float leftInset;
    uint32_t expected;
  } cases[] = {
      {"wider", 1600.0f, 0.0f, TimelineEngine::ZoomedOut},
      {"narrower", 400.0f, 0.0f, TimelineEngine::ZoomedIn},
      {"a left inset", 800.0f, 100.0f, TimelineEngine::MovedLater},
      {"the same size", 800.0f, 0.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineEngine engine(kCentre, 60);
    engine.setSize(800.0f, 100.0f);
    // The first update sets what later ones compare with; the second must report nothing, so the
    // flag checked below can come only from the geometry.
    engine.update(1.0f, true);
    ASSERT_EQ(engine.update(1.0f, true), 0u);
    engine.setSize(c.width, 100.0f);
    // An inset of 100 pixels cuts off the first 7.5 minutes while times keep their pixels, which
    // reads as a move later, not as a zoom.
    if (c.leftInset != 0.0f) engine.setInsets(c.leftInset, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(engine.update(1.0f, true), c.expected);
    EXPECT_EQ(engine.update(1.0f, true), 0u);
  }
}

TEST(TimelineEngineTest, SpringsSettleOnTheTargetInSubStepsOfSevenUnits) {
  TimelineEngine engine(kCentre, 60);
  ASSERT_EQ(engine.setRange(kCentre - 2 * kHour, kCentre + 3 * kHour, false), 1u);
  int frames = 0;
  // Settled means exact: both ends equal the target tick for tick and the velocity is zero, not
  // merely small.
  auto settled = [&] {
    return engine.rangeStart(true) == kCentre - 2 * kHour && engine.rangeEnd(true) == kCentre + 3 * kHour &&
           engine.pixelVelocity(false, 1.0f) == 0.0f;
  };
  while (!settled() && frames < 2000) {
    engine.update(1.6667f, true);
    ++frames;
  }
  // 600 frames of 1.6667 units are 1000 units, so a unit is a hundredth of a second.
  EXPECT_LT(frames, 600);  // within ten seconds
  engine.update(1.6667f, true);
  EXPECT_TRUE(settled());

  // One update of 14 units is two sub-steps of 7; one of 10 is 7 and 3.
  struct Case {
    float whole;
    float first;
    float second;
  } cases[] = {{14.0f, 7.0f, 7.0f}, {10.0f, 7.0f, 3.0f}, {5.0f, 2.5f, 2.5f}};
  for (const Case& c : cases) {
    TimelineEngine a(kCentre, 60);
    TimelineEngine b(kCentre, 60);
    a.setRange(kCentre, kCentre + 4 * kHour, false);
    b.setRange(kCentre, kCentre + 4 * kHour, false);
    a.update(c.whole, true);
    b.update(c.first, true);
    b.update(c.second, true);
    // The result depends on the step size, so equal ranges show that a large update is cut the
    // same way: 10 becomes 7 and 3. An update of 5 stays whole and differs from two of 2.5.
    if (c.first == 7.0f) {
      EXPECT_EQ(a.rangeStart(true), b.rangeStart(true)) << c.whole;
      EXPECT_EQ(a.rangeEnd(true), b.rangeEnd(true)) << c.whole;
    } else {
      EXPECT_NE(a.rangeStart(true), b.rangeStart(true)) << c.whole;  // a single step of 5 differs
    }
  }
}

TEST(TimelineEngineTest, UpdateReportsHowTheRangeChanged) {
  struct Case {
    int64_t startMove;
    int64_t endMove;
    uint32_t expected;
  } cases[] = {
      {-60, 60, TimelineEngine::ZoomedOut}, {60, -60, TimelineEngine::ZoomedIn},
      {-60, -60, TimelineEngine::MovedEarlier}, {60, 60, TimelineEngine::MovedLater},
      {0, 60, TimelineEngine::ZoomedOut},  // a zoom anchored at the start
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    TimelineEngine engine(kCentre, 60);
    engine.update(1.0f, true);
    const uint64_t s = engine.rangeStart(true);
    const uint64_t e = engine.rangeEnd(true);
    if (c.startMove != 0 || c.endMove != 0) {
      // A negative move wraps when multiplied by the unsigned kSecond, and the addition wraps it
      // back, giving the earlier time.
      ASSERT_EQ(engine.setRange(s + c.startMove * kSecond, e + c.endMove * kSecond, true), 1u);
    }
    EXPECT_EQ(engine.update(1.0f, true), c.expected) << c.startMove << " " << c.endMove;
    EXPECT_EQ(engine.update(1.0f, true), 0u);
  }
  // An animating item reports 32 while drawn.
  RecordingCanvas canvas;
  TimelineEngine engine(kCentre, 60);
  engine.setCanvas(&canvas);
  ProbeItem item;
  item.animating = true;
  engine.addItem(&item, 0, 0);
  engine.update(1.0f, true);
  EXPECT_EQ(engine.update(1.0f, true), TimelineEngine::ItemAnimating);
  // An animated zoom is reported while it moves fast, against the target when asked.
  engine.setRange(kCentre - 2 * kHour, kCentre + 2 * kHour, false);
  EXPECT_EQ(engine.update(1.0f, false), TimelineEngine::ZoomedOut | TimelineEngine::ItemAnimating);
}

TEST(TimelineEngineTest, ItemsAreLaidOutByGroupAndDrawnByOrder) {
  RecordingCanvas canvas;
  canvas.logItems = true;
  TimelineEngine engine(kCentre, 60);
  engine.setCanvas(&canvas);
  engine.setFixedGroupLimit(0);
  // The heights differ so that the rows show: items of one group share a row as tall as its
  // tallest, and the next row starts 6 pixels below it, at 92 + 6 = 98.
  ProbeItem axis(92.0f), selection(5.0f), slices(12.0f), events(144.0f);
  EXPECT_TRUE(engine.addItem(&axis, 0, 999));
  EXPECT_TRUE(engine.addItem(&events, 1, 10));
  EXPECT_TRUE(engine.addItem(&selection, 0, 1000));
  EXPECT_TRUE(engine.addItem(&slices, 1, 9));
  EXPECT_FALSE(engine.addItem(&axis, 2, 0));
  EXPECT_EQ(engine.itemAt(0), &axis);
  EXPECT_EQ(engine.itemAt(3), &events);
  // Entry numbers follow the order value, not the order of adding: 9, 10, 999 and 1000 become 0 to
  // 3.
  EXPECT_EQ(slices.entryNumber(), 0);
  EXPECT_EQ(selection.entryNumber(), 3);
  canvas.log.clear();
  engine.update(1.0f, true);
  const std::vector<std::string> expected = {"drawItem 9 98.000000", "drawItem 10 98.000000",
                                             "drawItem 999 0.000000", "drawItem 1000 0.000000"};
  EXPECT_EQ(canvas.calls("drawItem"), expected);
  EXPECT_EQ(canvas.calls("clip").size(), 1u);  // no overflow: one clip for all

  // A hidden item is neither drawn nor given input.
  selection.setVisible(0);
  engine.setPointer({400.0f, 50.0f}, TimelineEngine::Press, 1);
  canvas.log.clear();
  engine.update(1.0f, true);
  EXPECT_EQ(canvas.calls("drawItem").size(), 3u);
  EXPECT_TRUE(selection.inputs.empty());
  ASSERT_EQ(axis.inputs.size(), 1u);
  EXPECT_FALSE(axis.inputs[0].outside);
  EXPECT_TRUE(events.inputs[0].outside);  // above its row

  ProbeItem stranger;
  EXPECT_FALSE(engine.removeItem(&stranger));
  EXPECT_TRUE(engine.removeItem(&slices));
  EXPECT_EQ(slices.entryNumber(), -1);
  EXPECT_EQ(slices.owner(), nullptr);
  EXPECT_EQ(slices.releases, 1);
  EXPECT_EQ(slices.detaches, 1);
  EXPECT_EQ(events.entryNumber(), 0);
  EXPECT_EQ(engine.removeAllItems(), 3u);
  EXPECT_EQ(axis.owner(), nullptr);
}

TEST(TimelineEngineTest, PointerInputRunsThroughTheItemsInRowOrder) {
  RecordingCanvas canvas;
  TimelineEngine engine(kCentre, 60);
  engine.setCanvas(&canvas);
  ProbeItem first(20.0f), second(20.0f);
  first.addFlags = 64;
  // Its order is higher than that of the second item, yet it gets input first because its group's
  // row comes first.
  engine.addItem(&first, 0, 2);
  engine.addItem(&second, 1, 1);
  engine.setPointer({200.0f, 30.0f}, TimelineEngine::Press | TimelineEngine::Gesture, 1);
  engine.update(1.0f, true);
  ASSERT_EQ(first.inputs.size(), 1u);
  ASSERT_EQ(second.inputs.size(), 1u);
  EXPECT_EQ(first.inputs[0].flags, 10u);
  EXPECT_EQ(second.inputs[0].flags, 74u);  // what the first item returned
  EXPECT_TRUE(first.inputs[0].outside);
  EXPECT_FALSE(second.inputs[0].outside);
  EXPECT_FLOAT_EQ(second.inputs[0].y, 4.0f);  // 30 - (20 + 6)
  EXPECT_EQ(first.inputs[0].time, engine.pixelToTime(200.0f));
  engine.update(1.0f, true);
  EXPECT_EQ(first.inputs.size(), 1u);  // the flags were consumed

  // Outside the content a press gets End; a move does not.
  engine.setPointer({900.0f, 30.0f}, TimelineEngine::Press, 1);
  engine.update(1.0f, true);
  EXPECT_EQ(first.inputs.back().flags & 0x1f, TimelineEngine::Press | TimelineEngine::End);
  engine.setPointer({900.0f, 30.0f}, TimelineEngine::Move | TimelineEngine::Gesture, 1);
  engine.update(1.0f, true);
  EXPECT_EQ(first.inputs.back().flags & 0x1f, TimelineEngine::Move | TimelineEngine::Gesture);
}

TEST(TimelineEngineTest, RowsBeyondTheContentOverflowAndScroll) {
  RecordingCanvas canvas;
  canvas.logItems = true;
  TimelineEngine engine(kCentre, 60);
  engine.setCanvas(&canvas);
  engine.setSize(800.0f, 100.0f);
  engine.setFixedGroupLimit(0);
  ProbeItem fixed(40.0f), tall(80.0f);
  engine.addItem(&fixed, 0, 1);
  // The tall item starts at 40 + 6 = 46 and ends at 126, 26 pixels below the 100-pixel content.
  // Group 0 is fixed and does not scroll.
  engine.addItem(&tall, 1, 0);
  engine.update(1.0f, true);
  EXPECT_EQ(engine.overflowFlags(), TimelineEngine::RowsBelow);
  EXPECT_FALSE(engine.scrollRows(-10.0f, false));  // nothing hidden above yet
  EXPECT_TRUE(engine.scrollRows(30.0f, false));
  EXPECT_FLOAT_EQ(engine.rowScrollOffset(), -30.0f);
  canvas.log.clear();
  engine.update(1.0f, true);
  EXPECT_EQ(engine.overflowFlags(), TimelineEngine::RowsAbove);  // 16 to 96 now fits below
  // The scrolled band is clipped below its start; the fixed band gets the whole content.
  const std::vector<std::string> clips = {"clip 0.000000 46.000000 800.000000 100.000000",
                                          "clip 0.000000 0.000000 800.000000 100.000000"};
  EXPECT_EQ(canvas.calls("clip"), clips);
  EXPECT_EQ(canvas.calls("drawItem")[0], "drawItem 0 16.000000");
  EXPECT_TRUE(engine.scrollRows(-100.0f, false));
  EXPECT_FLOAT_EQ(engine.rowScrollOffset(), 0.0f);
}

TEST(TimelineEngineTest, LayoutModeTurnsTheContentAndUpdatesTheItems) {
  RecordingCanvas canvas;
  TimelineEngine engine(kCentre, 60);
  engine.setCanvas(&canvas);
  engine.setSize(250.0f, 500.0f);
  engine.setLayoutMode(2);
  // Time runs down the view: the content is 500 long and 250 deep.
  EXPECT_EQ(engine.contentWidth(), 500.0f);
  EXPECT_EQ(engine.contentRect().bottom - engine.contentRect().top, 250.0f);
  EXPECT_TRUE(canvas.isVertical());
  // Drops the calls made by the layout change, so that the compact mode is seen to reach the
  // canvas as one call.
  canvas.log.clear();
  engine.setCompactMode(1);
  EXPECT_EQ(canvas.log, std::vector<std::string>{"setCompactMode 1"});
}

TEST(TimelineEngineTest, ItemsAndCanvasMayGoBeforeTheEngine) {
  TimelineEngine engine(kCentre, 60);
  {
    // The item leaves scope first, and the engine's count drops to zero without a removeItem here;
    // the update after it must run with nothing left.
    ProbeItem item;
    engine.addItem(&item, 0, 0);
    EXPECT_EQ(engine.itemCount(), 1u);
  }
  EXPECT_EQ(engine.itemCount(), 0u);
  engine.update(1.0f, true);
  {
    RecordingCanvas canvas;
    engine.setCanvas(&canvas);
    engine.update(1.0f, true);
  }
  EXPECT_EQ(engine.canvas(), nullptr);
  // The other way round: the engine goes first and detaches the item, which outlives it.
  auto item = std::make_unique<ProbeItem>();
  {
    TimelineEngine shortLived(kCentre, 60);
    shortLived.addItem(item.get(), 0, 0);
  }
  EXPECT_EQ(item->owner(), nullptr);
  EXPECT_EQ(item->detaches, 1);
}

TEST(TimelineEngineDeathTest, AnItemLeavingDuringTheFrameIsABrokenInvariant) {
  struct Leaving : ProbeItem {
    void draw(Timeline::TimelineCanvas*) override { owner()->removeItem(this); }
  };
  // The statement runs in a child process, which must abort with this message; the objects are
  // therefore created inside it.
  EXPECT_DEATH(
      {
        RecordingCanvas canvas;
        TimelineEngine engine(kCentre, 60);
        engine.setCanvas(&canvas);
        Leaving item;
        engine.addItem(&item, 0, 0);
        engine.update(1.0f, true);
      },
      "items change only outside update");
}

TEST(TimelineEngineTest, AnItemThatRemovesAnotherOnDetachFindsItGone) {
  struct Remover : ProbeItem {
    // Runs while the engine is being destroyed. removeItem finds the other item already gone and
    // returns false.
    void onDetach(Timeline::TimelineEngine* engine) override { removed = engine->removeItem(other); }
    ProbeItem* other = nullptr;
    // Starts as true, so a false afterwards proves that onDetach ran.
    bool removed = true;
  };
  ProbeItem other;
  Remover remover;
  remover.other = &other;
  {
    TimelineEngine engine(kCentre, 60);
    engine.addItem(&remover, 0, 0);
    engine.addItem(&other, 0, 1);
  }
  EXPECT_FALSE(remover.removed);
  EXPECT_EQ(other.owner(), nullptr);
  EXPECT_EQ(other.detaches, 1);
}

TEST(TimelineEngineTest, MagnificationStretchesTheMiddleAndInvertsExactly) {
  TimelineEngine engine(kCentre, 60);
  engine.setMagnification(5.0f);
  const float h = 400.0f;
  // With h = 400 this is 400 / ln 3, about 364.1, which makes the ends of the view map to
  // themselves.
  const float c = h / std::log(0.005f * h + 1.0f);
  for (float x : {0.0f, 100.0f, 399.0f, 400.0f, 650.0f, 800.0f}) {
    const uint64_t t = engine.pixelToTime(x);
    EXPECT_NEAR(engine.timeToPixel(t, false), x, 0.05f) << x;
  }
  // A time 200 linear pixels before the centre lands at h - c ln(k 200 + 1).
  const uint64_t linearQuarter = engine.rangeStart(true) + (engine.rangeEnd(true) - engine.rangeStart(true)) / 4;
  // 200 pixels before the centre land at 400 - 364.1 x ln 2, about 147.6, instead of 200.
  EXPECT_NEAR(engine.timeToPixel(linearQuarter, false), h - c * std::log(0.005f * 200.0f + 1.0f), 0.05f);
}

}  // namespace
