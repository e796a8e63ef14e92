/*
 * Drives the drag, tap, long-press and pinch recognizers with hand-made touch records and checks
 * what they answer, when their actions fire and when they fail. One fixture attaches single-finger
 * recognizers to a large view and counts their callbacks. Waiting for a double click or a long
 * press goes through the fake manager's run loop, which tests tick by hand; instead of sleeping
 * they date the touches before or after the current counter. The pinch recognizer has a fixture of
 * its own, which feeds it complete touch lists and collects the wheel and drag records it
 * produces.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/platform/counter.h"
#include "kit/fake_view_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/gesture/pinch_gesture_recognizer.h"
#include "ui/core/gesture/ui_drag_gesture_recognizer.h"
#include "ui/core/gesture/ui_long_press_gesture_recognizer.h"
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"
#include "ui/core/view/ui_view.h"

namespace {

// Builds a record with one touch whose phase follows from the event type. time is in counter
// units, not milliseconds. Coordinates are cut to whole units, so 529.9 becomes 529.
UIInputEvent touch(uint32_t type, float x, float y, uint64_t time = 0, float previousX = 0, float previousY = 0) {
  UIInputEvent e;
  e.type = type;
  e.pointer.touchCount = 1;
  UITouchPoint& t = e.pointer.touches[0];
  t.id = 1;
  t.phase = type == UET_PointerDown ? TP_Began : type == UET_PointerUp ? TP_Ended : TP_Moved;
  t.x = static_cast<int16_t>(x);
  t.y = static_cast<int16_t>(y);
  t.previousX = static_cast<int16_t>(previousX);
  t.previousY = static_cast<int16_t>(previousY);
  t.time = time;
  t.tapCount = 1;
  return e;
}

// A 1000 x 1000 target at the window's origin, so that window and view coordinates agree except
// where a test moves it; recognitions and failures are counted.
struct GestureFixture : ::testing::Test {
  GestureFixture() { target->updateLayout(true); }
  template <typename R>
  std::shared_ptr<R> attach(std::shared_ptr<R> r) {
    // Counts recognitions and failures apart; the action has its own counter, since it is a
    // separate callback.
    r->stateCallback = [this](UIEventRecognizer*, bool recognized) { (recognized ? recognitions : failures)++; };
    target->addGestureRecognizer(r);
    return r;
  }
  UIEventRecognizer::Action countActions() {
    return [this](UIEventRecognizer*, const UIInputEvent*) { ++actions; };
  }

  // Declared before target and so destroyed after it: recognizers that go with the view can still
  // take themselves off this run loop.
  uitest::FakeViewManager manager;
  std::shared_ptr<UIView> target = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1000, 1000});
  int actions = 0;
  int recognitions = 0;
  int failures = 0;
};

TEST_F(GestureFixture, DragThresholdAndDirections) {
  struct Case {
    uint32_t directions;
    UIPoint move;
    bool fires;
  };
  // The threshold is a straight-line distance of 30: 18 and 24 give the square root of 324 + 576 =
  // 900. DD_Right needs movement to the right, so 300 up or down does not fire, while 40 to the
  // right with 300 down does.
  const Case cases[] = {
      {UIDragGestureRecognizer::DD_All, {30, 0}, true},
      {UIDragGestureRecognizer::DD_All, {0, -30}, true},
      {UIDragGestureRecognizer::DD_All, {18, 24}, true},  // exactly 30 away
      {UIDragGestureRecognizer::DD_All, {29.9f, 0}, false},
      {UIDragGestureRecognizer::DD_Right, {-300, 0}, false},
      {UIDragGestureRecognizer::DD_Right, {0, 300}, false},
      {UIDragGestureRecognizer::DD_Right, {0, -300}, false},
      {UIDragGestureRecognizer::DD_Right, {40, 300}, true},
  };
  for (const Case& c : cases) {
    actions = 0;
    // A recognizer keeps its state after firing, so each case gets a new one, and the old one must
    // not stay on the target.
    target->removeAllGestureRecognizers();
    auto drag = attach(std::make_shared<UIDragGestureRecognizer>(countActions()));
    drag->setDirections(c.directions);
    // Positions are whole units in the record: 29.9 is given as the sum of the start's fraction.
    const UIInputEvent down = touch(UET_PointerDown, 500, 500);
    EXPECT_TRUE(drag->onPointerDown(&down));
    UIInputEvent move = touch(UET_PointerDrag, 500 + c.move.x, 500 + c.move.y);
    EXPECT_TRUE(drag->onPointerDrag(&move));
    EXPECT_TRUE(drag->onPointerDrag(&move));  // claims the press's drags, fires once
    EXPECT_EQ(actions, c.fires ? 1 : 0) << c.directions << " " << c.move.x << "," << c.move.y;
  }
}

TEST_F(GestureFixture, DragUpAnswers) {
  auto drag = attach(std::make_shared<UIDragGestureRecognizer>(countActions()));
  // x = 1500 is off the target, which ends at 1000, so the press is refused.
  const UIInputEvent outside = touch(UET_PointerDown, 1500, 10);
  EXPECT_FALSE(drag->onPointerDown(&outside));
  const UIInputEvent down = touch(UET_PointerDown, 990, 10);
  ASSERT_TRUE(drag->onPointerDown(&down));
  const UIInputEvent up = touch(UET_PointerUp, 1100, 10);
  EXPECT_FALSE(drag->onPointerUp(&up));  // outside and not recognized
  const UIInputEvent move = touch(UET_PointerDrag, 1100, 10);
  // Moves 1100 - 990 = 110 from the press, which recognizes the drag. From then on the same
  // release is accepted although it lies outside the view.
  drag->onPointerDrag(&move);
  EXPECT_TRUE(drag->onPointerUp(&up));
  EXPECT_EQ(drag->location, (UIPoint{1100, 10}));
}

TEST_F(GestureFixture, TapMovementAndDuration) {
  struct Case {
    int16_t firstX;  // two drags: to firstX, then to finalX
    int16_t finalX;
    uint64_t upMs;
    bool recognized;
  };
  // The allowed movement ends between 8 and 9 units in either direction: 108 passes, 109 and 91
  // fail. The allowed duration is 350 ms inclusive.
  const Case cases[] = {
      {104, 108, 100, true},  {105, 109, 100, false}, {95, 91, 100, false},
      {120, 100, 100, false},  // 20 away fails at once, even when it comes back
      {100, 100, 350, true},  {100, 100, 351, false},
  };
  for (const Case& c : cases) {
    actions = recognitions = failures = 0;
    target->removeAllGestureRecognizers();
    auto tap = attach(std::make_shared<UITapGestureRecognizer>(countActions(), 1));
    const UIInputEvent down = touch(UET_PointerDown, 100, 100, 0);
    ASSERT_TRUE(tap->onPointerDown(&down));
    // Each drag also carries the position before it, so the records form an unbroken path from the
    // press at 100.
    const UIInputEvent first = touch(UET_PointerDrag, c.firstX, 100, 0, 100, 100);
    const UIInputEvent second = touch(UET_PointerDrag, c.finalX, 100, 0, c.firstX, 100);
    EXPECT_TRUE(tap->onPointerDrag(&first));
    EXPECT_TRUE(tap->onPointerDrag(&second));
    // The press is dated 0, so the release time is the duration itself and the result does not
    // depend on how fast the test runs.
    const UIInputEvent up = touch(UET_PointerUp, c.finalX, 100, sys::msToCounter(c.upMs));
    EXPECT_TRUE(tap->onPointerUp(&up));  // inside, recognized or not
    EXPECT_EQ(actions, c.recognized ? 1 : 0) << c.finalX << " " << c.upMs;
    EXPECT_GE(failures, c.recognized ? 0 : 1) << c.finalX << " " << c.upMs;
    if (c.recognized) {
      EXPECT_EQ(failures, 0);
    }
  }
}

TEST_F(GestureFixture, APendingDoubleTapTimesOutOnTheRunLoop) {
  auto tap = attach(std::make_shared<UITapGestureRecognizer>(countActions(), 2));
  // The down lies far ahead of the counter, so the wait has not run out yet.
  const uint64_t later = sys::performanceCounter() + sys::msToCounter(60'000);
  UIInputEvent down = touch(UET_PointerDown, 100, 100, later);
  tap->onPointerDown(&down);
  UIInputEvent up = touch(UET_PointerUp, 100, 100, later + sys::msToCounter(50));
  EXPECT_TRUE(tap->onPointerUp(&up));
  // The first release recognizes nothing yet; it leaves an item on the run loop that watches for
  // the second press.
  EXPECT_EQ(manager.runLoop.size(), 1u);
  manager.runLoop.tick(16, 16);
  EXPECT_EQ(failures, 0);
  // The second press of the double click.
  down.pointer.touches[0].tapCount = 2;
  tap->onPointerDown(&down);
  up.pointer.touches[0].tapCount = 2;
  EXPECT_TRUE(tap->onPointerUp(&up));
  EXPECT_EQ(actions, 1);
  // Once recognized, the tap has nothing to wait for, and its item is gone without another tick.
  EXPECT_EQ(manager.runLoop.size(), 0u);

  // A single press whose double-click time has passed fails on the next tick.
  const uint64_t past = sys::performanceCounter() - sys::msToCounter(600);
  down = touch(UET_PointerDown, 100, 100, past);
  tap->onPointerDown(&down);
  up = touch(UET_PointerUp, 100, 100, past + sys::msToCounter(50));
  tap->onPointerUp(&up);
  manager.runLoop.tick(16, 32);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(tap->getState(), UIEventRecognizer::RS_Failed);
  // The tick after the failure is the latest by which the item must have left the run loop.
  manager.runLoop.tick(16, 48);
  EXPECT_EQ(manager.runLoop.size(), 0u);
}

TEST_F(GestureFixture, TheTapsRunLoopItemLeavesWithTheRecognizer) {
  {
    auto tap = std::make_shared<UITapGestureRecognizer>(countActions(), 2);
    target->addGestureRecognizer(tap);
    const UIInputEvent down = touch(UET_PointerDown, 100, 100, sys::performanceCounter());
    tap->onPointerDown(&down);
    const UIInputEvent up = touch(UET_PointerUp, 100, 100, sys::performanceCounter());
    tap->onPointerUp(&up);
    ASSERT_EQ(manager.runLoop.size(), 1u);
    // Drops the target's reference; the local one ends with the block. The count is therefore
    // checked after the brace, when the recognizer is gone.
    target->removeAllGestureRecognizers();
  }
  EXPECT_EQ(manager.runLoop.size(), 0u);
}

TEST_F(GestureFixture, AFailureCallbackMayFreeTheWaitingTap) {
  auto tap = std::make_shared<UITapGestureRecognizer>(countActions(), 2);
  target->addGestureRecognizer(tap);
  // Set directly instead of through attach(), whose callback just counts. It captures the fixture
  // and not the tap, since a shared pointer to the tap in its own callback would keep it alive for
  // good.
  tap->stateCallback = [this](UIEventRecognizer*, bool) {
    ++failures;
    target->removeAllGestureRecognizers();
  };
  const uint64_t past = sys::performanceCounter() - sys::msToCounter(600);
  const UIInputEvent down = touch(UET_PointerDown, 100, 100, past);
  tap->onPointerDown(&down);
  const UIInputEvent up = touch(UET_PointerUp, 100, 100, past + sys::msToCounter(50));
  tap->onPointerUp(&up);
  ASSERT_EQ(manager.runLoop.size(), 1u);
  std::weak_ptr<UITapGestureRecognizer> watch = tap;
  // Leaves the target's reference as the last one the test holds, so that the callback frees the
  // recognizer in the middle of its own tick.
  tap.reset();
  manager.runLoop.tick(16, 16);
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(watch.expired());
  // A further tick must not call the recognizer that was freed.
  manager.runLoop.tick(16, 32);
  EXPECT_EQ(manager.runLoop.size(), 0u);
}

TEST_F(GestureFixture, LongPressCountsTheNetMovement) {
  struct Case {
    std::vector<UIPoint> path;
    int touches;
    bool recognized;
  };
  // What counts is the distance from the press when the duration is up, not the path: 60 out and
  // back passes. The limit lies between 59, which passes, and 60, which fails.
  const Case cases[] = {
      {{{160, 100}, {100, 100}}, 1, true},  // out 60 and back
      {{{160, 100}}, 1, false},              // ends 60 away
      {{{159, 100}}, 1, true},
      {{}, 2, false},                        // two touches are not tracked
  };
  for (const Case& c : cases) {
    actions = 0;
    target->removeAllGestureRecognizers();
    auto press = attach(std::make_shared<UILongPressGestureRecognizer>(countActions()));
    // Dated 600 ms ago, so the required duration has passed by the first tick, yet the moves below
    // are still processed before it.
    UIInputEvent down = touch(UET_PointerDown, 100, 100, sys::performanceCounter() - sys::msToCounter(600));
    down.pointer.touchCount = static_cast<int16_t>(c.touches);
    EXPECT_EQ(press->onPointerDown(&down), c.touches == 1);
    for (const UIPoint& p : c.path) {
      const UIInputEvent move = touch(UET_PointerDrag, p.x, p.y);
      EXPECT_TRUE(press->onPointerDrag(&move));
    }
    manager.runLoop.tick(16, 16);
    EXPECT_EQ(actions, c.recognized ? 1 : 0) << c.path.size() << " " << c.touches;
    // Empty in all the cases: after a recognition, after a failure, and when the press was refused
    // and nothing waited.
    EXPECT_EQ(manager.runLoop.size(), 0u);
  }
}

TEST_F(GestureFixture, LongPressWaitsForItsDurationAndReportsWindowCoordinates) {
  target->setPosition({50, 50});
  target->updateLayout(true);
  auto press = attach(std::make_shared<UILongPressGestureRecognizer>(countActions()));
  const UIInputEvent down = touch(UET_PointerDown, 100, 100, sys::performanceCounter() + sys::msToCounter(60'000));
  ASSERT_TRUE(press->onPointerDown(&down));
  manager.runLoop.tick(16, 16);
  EXPECT_EQ(actions, 0);
  EXPECT_EQ(manager.runLoop.size(), 1u);
  const UIInputEvent up = touch(UET_PointerUp, 100, 100);
  EXPECT_TRUE(press->onPointerUp(&up));
  // The first release ended the press, so a second one finds none to answer for.
  EXPECT_FALSE(press->onPointerUp(&up));
  manager.runLoop.tick(16, 32);  // idle: stays registered
  EXPECT_EQ(manager.runLoop.size(), 1u);

  const UIInputEvent early = touch(UET_PointerDown, 100, 100, sys::performanceCounter() - sys::msToCounter(600));
  ASSERT_TRUE(press->onPointerDown(&early));
  manager.runLoop.tick(16, 48);
  EXPECT_EQ(actions, 1);
  // The view now starts at (50, 50), so in its own coordinates the press is at (50, 50). The
  // reported (100, 100) is the window's.
  EXPECT_EQ(press->location, (UIPoint{100, 100}));
}

// Pinch records of one recognizer, with the synthetic drags it hands over.
struct PinchFixture : ::testing::Test {
  PinchFixture() {
    pinch.onPinch = [this](ui::PinchGestureRecognizer*, const UIInputEvent&, const UIInputEvent& p) { pinches.push_back(p); };
    pinch.onPinchEnded = [this](const UIInputEvent& drag, ui::PinchGestureRecognizer*) { drags.push_back(drag); };
  }
  // Touches are given as pairs of id and position, in the order the recognizer will see them.
  // lifted names the finger that ends; its default 0 matches none, because the ids here start at
  // 1.
  static UIInputEvent record(uint32_t type, std::vector<std::pair<uint64_t, UIPoint>> points, uint64_t lifted = 0) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = static_cast<int16_t>(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      UITouchPoint& t = e.pointer.touches[i];
      t.id = points[i].first;
      t.x = static_cast<int16_t>(points[i].second.x);
      t.y = static_cast<int16_t>(points[i].second.y);
      t.phase = points[i].first == lifted ? TP_Ended : TP_Moved;
    }
    return e;
  }
  // A at (100, 100), B at (200, 100).
  void begin() {
    // Both presses answer false, even the second, which makes the pinch active. Only records after
    // that are claimed.
    EXPECT_FALSE(pinch.processTouches(record(UET_PointerDown, {{1, {100, 100}}})));
    EXPECT_FALSE(pinch.processTouches(record(UET_PointerDown, {{1, {100, 100}}, {2, {200, 100}}})));
    EXPECT_TRUE(pinch.isActive());
  }

  ui::PinchGestureRecognizer pinch;
  std::vector<UIInputEvent> pinches;
  std::vector<UIInputEvent> drags;
};

TEST_F(PinchFixture, CentreAndDeltas) {
  struct Case {
    const char* name;
    UIPoint a;
    UIPoint b;
    int32_t centreX;
    float horizontal;
  };
  // The centre is the finger that stayed, or B's new position when both moved. The delta is the
  // old spread less the new one: 100 - 120 = -20, and 200 - 90 = 110 gives -10. Spreading is thus
  // negative.
  const Case cases[] = {
      {"only B moves: centre A", {100, 100}, {220, 100}, 100, -20},
      {"only A moves: centre B", {90, 100}, {200, 100}, 200, -10},
      {"both spread along x", {90, 100}, {210, 100}, 210, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pinches.clear();
    begin();
    EXPECT_TRUE(pinch.processTouches(record(UET_PointerDrag, {{1, c.a}, {2, c.b}})));
    ASSERT_EQ(pinches.size(), 1u);
    const UIInputEvent& p = pinches[0];
    EXPECT_EQ(p.type, UET_Wheel);
    EXPECT_EQ(p.handled, 0);
    EXPECT_EQ(p.wheel.source, 1u);
    EXPECT_EQ(p.wheel.x, c.centreX);
    EXPECT_EQ(p.wheel.y, 100);
    EXPECT_FLOAT_EQ(p.wheel.horizontalDelta, c.horizontal);
    EXPECT_FLOAT_EQ(p.wheel.verticalDelta, 0.0f);
    // Ends the pinch so that begin() starts the next case from an idle recognizer.
    pinch.processTouches(record(UET_PointerCancel, {{1, c.a}}));
  }
}

TEST_F(PinchFixture, BothFingersOnOnePointMakeNoRecord) {
  begin();
  // The fingers meet and the spread is 0. The record is still claimed as part of the pinch, but no
  // wheel record comes of it.
  EXPECT_TRUE(pinch.processTouches(record(UET_PointerDrag, {{1, {150, 100}}, {2, {150, 100}}})));
  EXPECT_TRUE(pinches.empty());
  EXPECT_TRUE(pinch.processTouches(record(UET_PointerDrag, {{1, {150, 100}}, {2, {150, 100}}})));  // no motion
  EXPECT_TRUE(pinches.empty());
}

TEST_F(PinchFixture, LiftingAHandsOverADragOfBFromTheStartOfA) {
  begin();
  pinch.processTouches(record(UET_PointerDrag, {{1, {90, 100}}, {2, {230, 110}}}));
  // Lifting one of the two tracked fingers ends the pinch, and the answer false leaves the release
  // to others.
  EXPECT_FALSE(pinch.processTouches(record(UET_PointerUp, {{1, {90, 100}}, {2, {230, 110}}}, 1)));
  ASSERT_EQ(drags.size(), 1u);
  const UIInputEvent& d = drags[0];
  EXPECT_EQ(d.type, UET_PointerDrag);
  EXPECT_EQ(d.pointer.touchCount, 1);
  EXPECT_EQ(d.pointer.touches[0].phase, TP_Moved);
  EXPECT_EQ(d.pointer.touches[0].id, 2u);
  EXPECT_EQ(d.pointer.touches[0].x, 230);
  // The previous position is where A began, (100, 100), not B's own start at (200, 100), so the
  // drag that follows spans from A's start to B.
  EXPECT_EQ(d.pointer.touches[0].previousX, 100);
  EXPECT_EQ(d.pointer.touches[0].previousY, 100);
  EXPECT_FALSE(pinch.isActive());
}

TEST_F(PinchFixture, AThirdFingerAndADisabledRecognizer) {
  begin();
  // Finger 3 comes first in the list on purpose: the order of the touches decides which one
  // becomes B.
  EXPECT_TRUE(pinch.processTouches(record(UET_PointerDown, {{3, {300, 300}}, {1, {100, 100}}, {2, {200, 100}}})));
  // B is now the first touch whose id differs from A's: finger 3.
  pinch.processTouches(record(UET_PointerDrag, {{1, {100, 100}}, {3, {320, 300}}, {2, {200, 100}}}));
  ASSERT_EQ(pinches.size(), 1u);
  // A stayed at 100 while finger 3 moved from 300 to 320, so A is the centre.
  EXPECT_EQ(pinches[0].wheel.x, 100);
  // Finger 2 is neither A nor B by now, so lifting it does not end the pinch and the record is
  // still claimed.
  EXPECT_TRUE(pinch.processTouches(record(UET_PointerUp, {{1, {100, 100}}, {3, {320, 300}}, {2, {200, 100}}}, 2)));

  ui::PinchGestureRecognizer off;
  int calls = 0;
  off.onPinch = [&](ui::PinchGestureRecognizer*, const UIInputEvent&, const UIInputEvent&) { ++calls; };
  off.onPinchEnded = [&](const UIInputEvent&, ui::PinchGestureRecognizer*) { ++calls; };
  // Disabled, it answers false to the whole sequence of press, third finger, move and lift, and
  // calls neither callback.
  off.enabled = false;
  EXPECT_FALSE(off.processTouches(record(UET_PointerDown, {{1, {100, 100}}})));
  EXPECT_FALSE(off.processTouches(record(UET_PointerDown, {{1, {100, 100}}, {2, {200, 100}}, {3, {0, 0}}})));
  EXPECT_FALSE(off.processTouches(record(UET_PointerDrag, {{1, {90, 100}}, {2, {220, 100}}})));
  EXPECT_FALSE(off.processTouches(record(UET_PointerUp, {{1, {90, 100}}, {2, {220, 100}}}, 1)));
  EXPECT_EQ(calls, 0);

  ui::PinchGestureRecognizer refused;
  // A refusal here keeps the second finger from making the pinch active.
  refused.shouldBegin = [](ui::PinchGestureRecognizer*) { return false; };
  refused.processTouches(record(UET_PointerDown, {{1, {100, 100}}}));
  refused.processTouches(record(UET_PointerDown, {{1, {100, 100}}, {2, {200, 100}}}));
  EXPECT_FALSE(refused.isActive());
}

}  // namespace
