#include "app/timeline/d2d_timeline_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/timeline/ui_timeline_delegate.h"
#include "app/timeline/ui_timeline_event_visualizer.h"
#include "app/video/i_playback_data_provider.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/wall_clock.h"
#include "kit/view_manager_harness.h"

namespace {

using app::D2DTimelineView;
using Engine = Timeline::TimelineEngine;
using Op = uitest::RecordingDrawContext::Op;

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kT0 = 800000ull * kSecond;  // some day in 2000

// What the view told its delegate.
struct Delegate : app::UITimelineDelegate {
  std::vector<uint64_t> selected;
  std::vector<uint64_t> zooms;
  std::vector<std::pair<uint64_t, uint64_t>> selections;
  uint32_t ranges = 0;
  void timelineDidSelectTime(app::UITimeline*, uint64_t time) override { selected.push_back(time); }
  void timelineDidRequestSeek(app::UITimeline*, const app::EventRegion&) override {}
  void timelineZoomChanged(app::UITimeline*, uint64_t span) override { zooms.push_back(span); }
  void timelineVisibleRangeChanged(app::UITimeline*, uint64_t, uint64_t) override { ++ranges; }
  void timelineSelectionChanged(app::UITimeline*, uint64_t start, uint64_t end) override {
    selections.emplace_back(start, end);
  }
};

// A full-mode timeline of 250 x 600 as the replay pane shows it (time runs down the view), or a
// compact one of 800 x 100, over [kT0, kT0 + 600 s] (one second a pixel of the full one) with the
// cursor at kT0 + 300 s, under the real view manager. Frames draw the whole tree into the
// recording context.
struct Rig {
  uitest::ViewManagerHarness h;
  Delegate delegate;
  std::shared_ptr<D2DTimelineView> view;
  Engine* engine = nullptr;

  explicit Rig(bool compact = false) {
    view = app::makeD2DTimelineView({0, 0}, compact ? UISize{800, 100} : UISize{250, 600});
    h.manager->getContentLayer()->addSubview(view);
    view->setDelegate(&delegate);
    if (compact) view->setInteractionMode(1);
    engine = view->timeAxis();
    view->suspendFollowing(-1.0f);
    view->setCurrentTime(kT0 + 300 * kSecond, -1);
    frame(0.0f);
    engine->setRange(kT0, kT0 + 600 * kSecond, true);
    // The axis fades its labels in over some frames; the tests start with a still timeline.
    for (int i = 0; i < 12; ++i) frame(0.016f);
    delegate = Delegate{};
  }
  void frame(float dt) {
    const uint32_t pixels[2] = {800, 600};
    h.root->updateLayout(false);
    h.draw.prepareFrame(dt, pixels, 1.0f);
    h.root->updateSurfaceCaches(&h.draw);
    h.draw.beginDisplay(UIRect::none());
    const UIPoint zero{};
    h.root->display(&h.draw, &zero);
    h.draw.endDraw();
  }
  // A pointer record at the engine-space point (time pixel x, row y), ms after the previous one.
  UIInputEvent record(uint32_t type, uint32_t phase, float x, float y, uint64_t ms = 10) {
    const UIPoint p = view->batchingCanvas().forwardTransform().map({x, y});
    UIInputEvent e = uitest::pointerRecord(type, phase, static_cast<int16_t>(std::lround(p.x)),
                                           static_cast<int16_t>(std::lround(p.y)));
    e.pointer.touches[0].previousTime = clock_;
    clock_ += sys::msToCounter(ms);
    e.pointer.touches[0].time = clock_;
    return e;
  }
  void press(float x, float y, uint32_t buttons = UIInputEvent::B_Left) {
    UIInputEvent e = record(UET_PointerDown, TP_Began, x, y);
    e.pointer.buttons = buttons;
    h.send(e);
  }
  void drag(float x, float y, uint64_t ms = 10) { h.send(record(UET_PointerDrag, TP_Moved, x, y, ms)); }
  void release(float x, float y, uint64_t ms = 10) { h.send(record(UET_PointerUp, TP_Ended, x, y, ms)); }
  uint64_t at(float x) const { return kT0 + static_cast<uint64_t>(x) * kSecond; }
  // Lines of the cursor's width drawn since the recording was cleared.
  size_t cursorLines() const {
    size_t n = 0;
    for (const auto& c : h.draw.callsOf(Op::Op_StrokeLine)) n += c.paint.width == 2.0f && c.paint.color.g < 0.3f;
    return n;
  }

  uint64_t clock_ = 1000 * sys::PERFORMANCE_FREQUENCY;
};

TEST(D2DTimelineView, ConstructionShowsHalfAnHourEachSideOfNow) {
  uitest::ViewManagerHarness h;
  uint64_t before = 0;
  sys::timeNow(&before, true);
  auto view = app::makeD2DTimelineView({0, 0}, {250, 600});
  Engine* engine = view->timeAxis();
  EXPECT_EQ(view->engine(), engine);
  const uint64_t cursor = engine->cursorTime();
  EXPECT_GE(cursor + kSecond, before & 0x7ffffffffffffull);
  EXPECT_EQ(engine->rangeEnd(true) - engine->rangeStart(true), 3600 * kSecond);
  EXPECT_EQ(engine->rangeStart(true) + 1800 * kSecond, cursor);
  // The owner's mode changes keep the range.
  view->setInteractionMode(1);
  EXPECT_EQ(engine->rangeStart(true) + 1800 * kSecond, cursor);
  EXPECT_EQ(engine->rangeEnd(true) - engine->rangeStart(true), 3600 * kSecond);
  view->setInteractionMode(0);
  EXPECT_TRUE(engine->isFollowingCursor());
  EXPECT_EQ(view->holdTimer(), 0.0f);
  EXPECT_EQ(view->lastChange(), 1u);
  // Axis, selection, then the visualizer's slices and events.
  ASSERT_EQ(engine->itemCount(), 4u);
  EXPECT_EQ(engine->itemAt(0), &view->axisItem());
  EXPECT_EQ(engine->itemAt(1), &view->selectionItem());
  EXPECT_EQ(engine->layoutMode(), 2u);
  EXPECT_EQ(engine->compactMode(), 0u);
  EXPECT_TRUE(view->selectionItem().isVisible());
  EXPECT_TRUE(view->getRawTouchEventsEnabled());
}

TEST(D2DTimelineView, PressOnTheCursorDragsItAndShowsTheLineWhilePaused) {
  Rig r;
  r.view->setPaused(true);
  r.h.draw.clear();
  r.frame(0.016f);
  EXPECT_EQ(r.cursorLines(), 0u);  // paused: no line
  r.press(306, 40);                // within metric 10 of the cursor at 300
  EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_Cursor);
  EXPECT_TRUE(r.view->renderer().isCursorDragged());
  r.drag(350, 40);
  r.drag(420, 40);
  ASSERT_EQ(r.delegate.selected.size(), 2u);
  EXPECT_NEAR(static_cast<double>(r.delegate.selected[0]), static_cast<double>(r.at(350)), kSecond);
  EXPECT_NEAR(static_cast<double>(r.delegate.selected[1]), static_cast<double>(r.at(420)), kSecond);
  EXPECT_EQ(r.engine->cursorTime(), r.delegate.selected[1]);
  r.h.draw.clear();
  r.frame(0.016f);
  EXPECT_EQ(r.cursorLines(), 1u);  // dragged: the line shows although paused
  r.release(420, 40);
  EXPECT_EQ(r.delegate.selected.size(), 2u);  // the release of a drag selects nothing more
  EXPECT_FALSE(r.view->renderer().isCursorDragged());
  EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_None);
  r.h.draw.clear();
  r.frame(0.016f);
  EXPECT_EQ(r.cursorLines(), 0u);
}

TEST(D2DTimelineView, TapPutsTheCursorThereOnce) {
  Rig r;
  r.press(500, 40);
  EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_None);
  r.drag(505, 43);  // below the metric: still a tap
  r.release(505, 43);
  ASSERT_EQ(r.delegate.selected.size(), 1u);
  EXPECT_NEAR(static_cast<double>(r.delegate.selected[0]), static_cast<double>(r.at(505)), kSecond);
  EXPECT_EQ(r.engine->cursorTime(), r.delegate.selected[0]);
  EXPECT_FALSE(r.view->isTouching());
}

TEST(D2DTimelineView, StrayAndCancelledPointerSequences) {
  Rig r;
  const uint64_t cursor = r.engine->cursorTime();
  const uint64_t start = r.engine->rangeStart(true);
  // Moves and releases without a press, straight to the view.
  UIInputEvent move = r.record(UET_PointerDrag, TP_Moved, 450, 40);
  r.view->onPointerDrag(&move);
  UIInputEvent up = r.record(UET_PointerUp, TP_Ended, 450, 40);
  r.view->onPointerUp(&up);
  EXPECT_TRUE(r.delegate.selected.empty());
  EXPECT_EQ(r.engine->cursorTime(), cursor);
  EXPECT_EQ(r.engine->rangeStart(true), start);
  // A pan cancelled midway: the sequence ends, later moves do nothing.
  r.press(400, 40);
  r.drag(370, 40);
  ASSERT_EQ(r.view->dragMode(), D2DTimelineView::DM_Panning);
  UIInputEvent cancel = r.record(UET_PointerCancel, TP_Cancelled, 370, 40);
  r.view->onPointerCancel(&cancel, 0);
  EXPECT_FALSE(r.view->isTouching());
  EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_None);
  const uint64_t panned = r.engine->rangeStart(true);
  UIInputEvent later = r.record(UET_PointerDrag, TP_Moved, 300, 40);
  r.view->onPointerDrag(&later);
  EXPECT_EQ(r.engine->rangeStart(true), panned);
  EXPECT_TRUE(r.delegate.selected.empty());
  // A press during an animation stops it where it is.
  r.view->setVisibleRange(kT0 + 3600 * kSecond, kT0 + 4200 * kSecond);
  r.frame(0.016f);
  r.press(100, 40);
  EXPECT_EQ(r.engine->rangeStart(false), r.engine->rangeStart(true));
  r.release(100, 40);
}

TEST(D2DTimelineView, SelectionsFromTheSecondaryButtonAndByTheirEdges) {
  Rig r;
  // A secondary press starts a new selection at once (press and gesture), its moves draw it out.
  r.press(100, 40, UIInputEvent::B_Right);
  EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_Selecting);
  r.frame(0.016f);
  r.drag(200, 40);
  r.frame(0.016f);
  r.drag(250, 40);
  r.frame(0.016f);
  r.release(250, 40);
  r.frame(0.016f);
  app::UITimeline::Selection s = r.view->getSelection();
  EXPECT_NEAR(static_cast<double>(s.start), static_cast<double>(r.at(100)), kSecond);
  EXPECT_NEAR(static_cast<double>(s.end), static_cast<double>(r.at(250)), kSecond);
  ASSERT_FALSE(r.delegate.selections.empty());  // reported while dragged
  EXPECT_NEAR(static_cast<double>(r.delegate.selections.back().second), static_cast<double>(r.at(250)), kSecond);
  EXPECT_TRUE(r.delegate.selected.empty());

  // A primary press near an edge drags that edge; the cursor stays.
  const uint64_t cursor = r.engine->cursorTime();
  r.press(245, 40);
  EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_Selecting);
  r.drag(400, 40);
  r.frame(0.016f);
  r.release(400, 40);
  r.frame(0.016f);
  s = r.view->getSelection();
  EXPECT_NEAR(static_cast<double>(s.start), static_cast<double>(r.at(100)), kSecond);
  EXPECT_NEAR(static_cast<double>(s.end), static_cast<double>(r.at(400)), kSecond);
  EXPECT_EQ(r.engine->cursorTime(), cursor);
}

TEST(D2DTimelineView, LongPressStartsASelection) {
  Rig r;
  // The press happened 600 ms ago: the recognizer fires on the next run-loop tick.
  UIInputEvent down = r.record(UET_PointerDown, TP_Began, 100, 40);
  down.pointer.touches[0].time = sys::performanceCounter() - sys::msToCounter(600);
  r.h.send(down);
  EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_None);
  r.h.runLoop.tick(16, 16);
  EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_Selecting);
  r.frame(0.016f);
  r.drag(220, 40);
  r.frame(0.016f);
  r.release(220, 40);
  r.frame(0.016f);
  const app::UITimeline::Selection s = r.view->getSelection();
  EXPECT_NEAR(static_cast<double>(s.start), static_cast<double>(r.at(100)), kSecond);
  EXPECT_NEAR(static_cast<double>(s.end), static_cast<double>(r.at(220)), kSecond);
  EXPECT_TRUE(r.delegate.selected.empty());  // no tap after the hold
}

TEST(D2DTimelineView, QuickSwipesFlingSlowAndReversingOnesDoNot) {
  // A pan moves the range with the pointer at once; the fling then leaves a target beyond it.
  const auto pendingTicks = [](Rig& r) {
    const uint64_t target = r.engine->rangeStart(false);
    const uint64_t current = r.engine->rangeStart(true);
    return target > current ? target - current : current - target;
  };
  {
    Rig r;
    r.press(400, 40);
    for (float x : {380.0f, 360.0f, 340.0f, 320.0f}) r.drag(x, 40);
    EXPECT_EQ(r.view->dragMode(), D2DTimelineView::DM_Panning);
    EXPECT_FLOAT_EQ(r.view->swipeDistance(), 80.0f);  // four moves of 20 towards earlier pixels
    EXPECT_FLOAT_EQ(r.view->swipeTime(), 4.0f);       // 40 ms
    EXPECT_EQ(r.engine->rangeStart(true), kT0 + 80 * kSecond);
    r.release(320, 40);
    EXPECT_GT(pendingTicks(r), 10 * kSecond);
  }
  {
    Rig r;
    r.press(400, 40);
    r.drag(380, 40);
    r.drag(360, 40);
    r.drag(370, 40);  // reverses: the accumulators start again from this move
    EXPECT_FLOAT_EQ(r.view->swipeDistance(), -10.0f);
    EXPECT_FLOAT_EQ(r.view->swipeTime(), 1.0f);
    r.drag(368, 40);  // shorter than 3: again
    EXPECT_FLOAT_EQ(r.view->swipeDistance(), 2.0f);
    EXPECT_FLOAT_EQ(r.view->swipeTime(), 1.0f);
  }
  {
    Rig r;  // the same swipe released after a pause twice as long as it took: no fling
    r.press(400, 40);
    for (float x : {380.0f, 360.0f, 340.0f, 320.0f}) r.drag(x, 40);
    r.release(320, 40, 100);
    EXPECT_EQ(pendingTicks(r), 0u);
  }
}

TEST(D2DTimelineView, PinchZoomsAndNeverFlings) {
  Rig r;
  r.press(150, 40);
  UIInputEvent second = r.record(UET_PointerDown, TP_Began, 150, 40);
  second.pointer.touchCount = 2;
  second.pointer.touches[0].phase = TP_Moved;
  second.pointer.touches[1] = second.pointer.touches[0];
  second.pointer.touches[1].id = 2;
  second.pointer.touches[1].phase = TP_Began;
  const UIPoint p2 = r.view->batchingCanvas().forwardTransform().map({450, 40});
  second.pointer.touches[1].x = static_cast<int16_t>(p2.x);
  second.pointer.touches[1].y = static_cast<int16_t>(p2.y);
  r.h.send(second);
  const uint64_t span = r.engine->rangeEnd(true) - r.engine->rangeStart(true);
  // The touches part fast: a swipe's worth of movement, but two touches.
  for (int step = 1; step <= 4; ++step) {
    UIInputEvent move = r.record(UET_PointerDrag, TP_Moved, 150.0f - 20.0f * step, 40);
    move.pointer.touchCount = 2;
    move.pointer.touches[1] = move.pointer.touches[0];
    move.pointer.touches[1].id = 2;
    const UIPoint q2 = r.view->batchingCanvas().forwardTransform().map({450.0f + 20.0f * step, 40});
    move.pointer.touches[1].x = static_cast<int16_t>(q2.x);
    move.pointer.touches[1].y = static_cast<int16_t>(q2.y);
    r.h.send(move);
  }
  EXPECT_LT(r.engine->rangeEnd(true) - r.engine->rangeStart(true), span);  // spread apart: zoomed in
  UIInputEvent up = r.record(UET_PointerUp, TP_Ended, 70, 40);
  up.pointer.touchCount = 2;
  up.pointer.touches[1] = up.pointer.touches[0];
  up.pointer.touches[1].id = 2;
  r.h.send(up);
  EXPECT_EQ(r.view->swipeTime(), -10.0f);
  EXPECT_EQ(r.engine->rangeStart(false), r.engine->rangeStart(true));
  EXPECT_FALSE(r.view->isTouching());
}

TEST(D2DTimelineView, SetCurrentTimeScrollsByMode) {
  const struct {
    int32_t mode;
    float cursorPixel;  // where the new time lies in [kT0, kT0 + 600 s]
    bool recentres;
  } cases[] = {
      {0, 450, false},  {0, 900, true},  {1, 450, true},
      {1, 900, true},   {-1, 900, false}, {-1, -100, false},
  };
  for (const auto& c : cases) {
    Rig r;
    const uint64_t time = static_cast<uint64_t>(static_cast<int64_t>(r.at(0)) + static_cast<int64_t>(c.cursorPixel) * static_cast<int64_t>(kSecond));
    r.view->setCurrentTime(time, c.mode);
    EXPECT_EQ(r.engine->cursorTime(), time) << c.mode << " " << c.cursorPixel;
    const uint64_t middle = (r.engine->rangeStart(false) + r.engine->rangeEnd(false)) / 2;
    if (c.recentres) {
      EXPECT_NEAR(static_cast<double>(middle), static_cast<double>(time), kSecond) << c.mode << " " << c.cursorPixel;
    } else {
      EXPECT_EQ(r.engine->rangeStart(false), kT0) << c.mode << " " << c.cursorPixel;
    }
  }
  // While the user drags, the cursor is the user's.
  Rig r;
  r.press(100, 40);
  r.drag(150, 40);
  ASSERT_EQ(r.view->dragMode(), D2DTimelineView::DM_Panning);
  const uint64_t cursor = r.engine->cursorTime();
  r.view->setCurrentTime(cursor + 10 * kSecond, -1);
  EXPECT_EQ(r.engine->cursorTime(), cursor);
  // A cursor of 0 stops the animation and suspends following.
  Rig zero;
  zero.view->suspendFollowing(0.0f);
  zero.view->setCurrentTime(0, 1);
  EXPECT_EQ(zero.view->holdTimer(), -1.0f);
}

TEST(D2DTimelineView, SuspendFollowingHoldsTheRangeForItsFrameTime) {
  Rig r;
  r.view->suspendFollowing(3.0f);
  EXPECT_EQ(r.view->holdTimer(), 300.0f);
  EXPECT_FALSE(r.engine->isFollowingCursor());
  for (int i = 0; i < 5; ++i) r.frame(0.5f);  // 2.5 s
  r.view->setCurrentTime(r.at(900), -1);     // far past the end
  r.frame(0.1f);
  EXPECT_EQ(r.engine->rangeStart(false), kT0);
  EXPECT_FALSE(r.engine->isFollowingCursor());
  r.frame(0.5f);  // the timer runs out: following again
  EXPECT_EQ(r.view->holdTimer(), 0.0f);
  EXPECT_TRUE(r.engine->isFollowingCursor());
  r.view->setCurrentTime(r.at(950), -1);  // a following engine moves the range to a new cursor
  EXPECT_GT(r.engine->rangeEnd(false), r.at(950));

  // A user action suspends it until suspendFollowing(0) brings it back for good.
  UIInputEvent wheel;
  wheel.type = UET_Wheel;
  wheel.wheel.x = 100;
  wheel.wheel.y = 300;
  wheel.wheel.verticalDelta = 1.0f / 3.0f;
  r.h.send(wheel);
  EXPECT_EQ(r.view->holdTimer(), -1.0f);
  r.frame(0.016f);
  EXPECT_FALSE(r.engine->isFollowingCursor());
  r.view->suspendFollowing(0.0f);
  r.frame(0.016f);
  r.frame(0.016f);
  EXPECT_TRUE(r.engine->isFollowingCursor());
}

TEST(D2DTimelineView, WheelZoomsAroundThePointer) {
  Rig r;
  UIInputEvent wheel;
  wheel.type = UET_Wheel;
  const UIPoint p = r.view->batchingCanvas().forwardTransform().map({150, 40});
  wheel.wheel.x = static_cast<int32_t>(p.x);
  wheel.wheel.y = static_cast<int32_t>(p.y);
  wheel.wheel.verticalDelta = 1.0f / 3.0f;  // one notch: zoom in by 1.9 / 3
  EXPECT_TRUE(r.h.send(wheel));
  const double span = 600.0 * (1.0 - 1.9 / 3.0);
  EXPECT_NEAR(static_cast<double>(r.engine->rangeEnd(false) - r.engine->rangeStart(false)) / kSecond, span, 1.0);
  // The time under the pointer stays at its pixel.
  EXPECT_NEAR(static_cast<double>(r.engine->rangeStart(false) - kT0) / kSecond, 150.0 * (1.9 / 3.0), 1.0);
  wheel.wheel.x = 400;  // outside the view
  EXPECT_FALSE(r.h.send(wheel));
}

TEST(D2DTimelineView, ZoomStepKeepsTheCursorShare) {
  const struct {
    uint64_t span;  // seconds
    bool anchored;
    double start;   // seconds after kT0, or NAN for refused
  } cases[] = {
      {300, false, 75.0},     // f = 0.25 with the cursor at 150
      {1200, false, -150.0},  // zooming out by the same share
      {300, true, 37.5},      // anchored: g = f (1 - (m - c) / h)
      {1200, true, -450.0},   // anchored out: 1 - f
      {0, false, NAN},        // below the span limit
  };
  for (const auto& c : cases) {
    Rig r;
    r.view->setCurrentTime(r.at(150), -1);
    const bool ok = r.view->zoomStep(c.span * kSecond, c.anchored, false);
    if (std::isnan(c.start)) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(r.engine->rangeStart(true), kT0);
      continue;
    }
    EXPECT_TRUE(ok) << c.span;
    EXPECT_NEAR((static_cast<double>(r.engine->rangeStart(true)) - static_cast<double>(kT0)) / kSecond, c.start, 0.01)
        << c.span << " " << c.anchored;
    EXPECT_EQ(r.engine->rangeEnd(true) - r.engine->rangeStart(true), c.span * kSecond);
  }
}

TEST(D2DTimelineView, InteractionModes) {
  Rig r;
  r.view->setInteractionMode(1);
  r.frame(0.016f);
  EXPECT_FALSE(r.view->selectionItem().isVisible());
  EXPECT_EQ(r.view->renderer().fontSize(), 8.0f);
  EXPECT_EQ(r.engine->layoutMode(), 0u);
  EXPECT_EQ(r.engine->compactMode(), 1u);
  // The compact cursor head is painted standing: 14 x 28.
  ASSERT_EQ(r.view->renderer().bitmapTargets().size(), 4u);
  EXPECT_EQ(r.view->renderer().bitmapTargets()[0]->painter->size.height, 28.0f);
  r.view->setInteractionMode(2);
  r.frame(0.016f);
  EXPECT_FALSE(r.view->selectionItem().isVisible());
  EXPECT_EQ(r.view->renderer().fontSize(), 8.0f);
  EXPECT_EQ(r.engine->layoutMode(), 0u);
  r.view->setInteractionMode(0);
  r.frame(0.016f);
  EXPECT_TRUE(r.view->selectionItem().isVisible());
  EXPECT_EQ(r.view->renderer().fontSize(), 12.0f);
  EXPECT_EQ(r.engine->layoutMode(), 2u);
  EXPECT_EQ(r.view->renderer().bitmapTargets()[0]->painter->size.width, 48.0f);
}

TEST(D2DTimelineView, ReleasedResourcesAreMadeAndPaintedAgain) {
  Rig r;
  ASSERT_EQ(r.view->renderer().bitmapTargets().size(), 4u);
  EXPECT_EQ(r.view->renderer().bitmapRefs(), 4);
  // The window goes away (event 21): every bitmap and text goes.
  UIInputEvent away;
  away.type = UET_WindowGoingAway;
  r.view->handleSystemEvent(&away);
  EXPECT_FALSE(r.view->bitmapsCreated());
  EXPECT_TRUE(r.view->renderer().bitmapTargets().empty());
  EXPECT_EQ(r.view->renderer().bitmapRefs(), 0);
  EXPECT_EQ(r.view->renderer().layoutRefs(), 0);
  r.h.draw.clear();
  r.frame(0.016f);
  EXPECT_TRUE(r.view->bitmapsCreated());
  EXPECT_EQ(r.view->renderer().bitmapTargets().size(), 4u);
  EXPECT_EQ(r.h.draw.count(Op::Op_BeginDrawToTarget), 4u);
  const struct {
    float width, height;
  } sizes[] = {{48, 16}, {90, 62}, {120, 23}, {141, 21}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.view->renderer().bitmapTargets()[i]->painter->size.width, sizes[i].width);
    EXPECT_EQ(r.view->renderer().bitmapTargets()[i]->painter->size.height, sizes[i].height);
  }
  // The view's own part of a scale change (event 20): the same four painted again.
  const std::vector<app::D2DTimelineRenderer::TimelineBitmap*> before = r.view->renderer().bitmapTargets();
  UIInputEvent scale;
  scale.type = UET_ScaleChanged;
  scale.scale.factor = 1.0f;
  r.view->onEvent(&scale);
  r.h.draw.clear();
  r.frame(0.016f);
  EXPECT_EQ(r.h.draw.count(Op::Op_BeginDrawToTarget), 4u);
  EXPECT_EQ(r.view->renderer().bitmapTargets(), before);
  // An idle frame paints none.
  r.h.draw.clear();
  r.frame(0.016f);
  EXPECT_EQ(r.h.draw.count(Op::Op_BeginDrawToTarget), 0u);
}

TEST(D2DTimelineView, ADelegateMayDropTheViewWhileItIsCalled) {
  struct Dropping : app::UITimelineDelegate {
    std::shared_ptr<D2DTimelineView>* view = nullptr;
    void timelineDidSelectTime(app::UITimeline*, uint64_t) override {
      (*view)->removeFromParent(true);
      view->reset();
    }
    void timelineDidRequestSeek(app::UITimeline*, const app::EventRegion&) override {}
    void timelineZoomChanged(app::UITimeline*, uint64_t) override {}
    void timelineVisibleRangeChanged(app::UITimeline*, uint64_t, uint64_t) override {}
    void timelineSelectionChanged(app::UITimeline*, uint64_t, uint64_t) override {}
  } dropping;
  Rig r;
  dropping.view = &r.view;
  r.view->setDelegate(&dropping);
  r.press(500, 40);
  r.release(500, 40);
  EXPECT_EQ(r.view, nullptr);
}

}  // namespace
