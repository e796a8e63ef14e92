/*
 * Drives the timeline's zoom slider through a view manager harness and checks the step, the
 * fraction within it and the spans it reports. Spans are in ticks of 90000 per second. Zooms set
 * from outside move the scale silently, whereas moves, wheel turns, drags and glides pass each new
 * span to a callback that may refuse it. A quick drag goes on as a glide after the release,
 * advanced by the run loop when the view is cached and by drawing when it is not.
 */
#include "app/timeline/ui_timeline_zoom_slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/platform/counter.h"
#include "kit/view_manager_harness.h"

namespace {

using app::UITimelineZoomSlider;

constexpr uint64_t kMinute = 60ull * 90000;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kDay = 24 * kHour;

// The callback captures this, so a Slider has to stay where it was built. It records a span before
// answering with accept, so refused spans are in the list too.
struct Slider {
  uitest::ViewManagerHarness harness;
  std::shared_ptr<UITimelineZoomSlider> view = std::make_shared<UITimelineZoomSlider>(UIPoint{0, 0}, UISize{600, 36});
  std::vector<uint64_t> spans;
  bool accept = true;
  Slider() {
    harness.manager->getContentLayer()->addSubview(view);
    view->zoomCallback = [this](UITimelineZoomSlider*, uint64_t span) {
      spans.push_back(span);
      return accept;
    };
  }
  // A pointer record whose span of time is ms.
  UIInputEvent timed(UIInputEvent e, uint64_t ms) {
    // Only the difference of the two times matters, 1000 being an arbitrary base. The event comes
    // in by value, so the caller's record stays unchanged.
    e.pointer.touches[0].previousTime = 1000;
    e.pointer.touches[0].time = 1000 + sys::msToCounter(ms);
    return e;
  }
};

TEST(TimelineZoomSlider, ConstructionAndSlotWidth) {
  Slider s;
  EXPECT_EQ(s.view->stepIndex(), 9u);
  EXPECT_EQ(s.view->fraction(), 0.0f);
  EXPECT_EQ(s.view->currentSpan(), 12 * kHour);  // f = 0 is the next longer step
  // The widest labels ("24 hours", "6 months") have 8 characters of the fake's advance.
  const float advance = uitest::FakeTextContext::ADVANCE *
                        s.harness.text.getFontSize(s.harness.text.getTextFormat(1, 0.0f)) / 16.0f;
  EXPECT_FLOAT_EQ(s.view->slotWidth(), 8 * advance + 25.0f);
  EXPECT_TRUE(s.view->getClipsToBounds());
}

// Fraction 1 stands for the step's own span and 0 for the next longer one, linear in between. Step
// 8 is 30 minutes and step 9 one hour, so 45 minutes gives (60 - 45) / (60 - 30) = 0.5. Step 9
// reaches up to 12 hours, so 2 hours lies 1/11 of the way from its own end. Step 16 ends at 365
// days, where longer spans stop.
TEST(TimelineZoomSlider, SetZoomPlacesTheScale) {
  const struct {
    uint64_t start;  // a span set first
    uint64_t span;
    uint32_t step;
    float fraction;
  } cases[] = {
      {kHour, kHour, 9, 1.0f},
      {kHour, 45 * kMinute, 8, 0.5f},
      {kHour, 365 * kDay, 16, 0.0f},
      {kHour, 730 * kDay, 16, 0.0f},
      {kHour, 9000, 0, 1.0f},
      {365 * kDay, 20 * 90000, 3, 1.0f - 5.0f / 15.0f},  // the search restarts from step 0
      {9000, 7 * kDay, 12, 1.0f},
      {2 * kHour, 4000, 9, 1.0f - (2.0f - 1.0f) / 11.0f},  // shorter than 100 ms: unchanged
  };
  for (const auto& c : cases) {
    Slider s;
    s.view->setZoom(c.start);
    s.view->setZoom(c.span);
    EXPECT_EQ(s.view->stepIndex(), c.step) << c.span;
    EXPECT_NEAR(s.view->fraction(), c.fraction, 1e-5) << c.span;
    EXPECT_TRUE(s.spans.empty());
  }
}

TEST(TimelineZoomSlider, MovesReportSpansClampAndRestoreOnRefusal) {
  Slider s;
  s.view->setZoom(kHour);
  s.view->moveBy(5.0f);  // right: shorter, towards 30 minutes
  EXPECT_EQ(s.view->stepIndex(), 8u);
  ASSERT_EQ(s.spans.size(), 1u);
  EXPECT_LT(s.spans[0], kHour);
  // A slot is wider than 25 pixels and covers 30 minutes here, so 5 pixels take off less than 6
  // minutes.
  EXPECT_GT(s.spans[0], 50 * kMinute);
  s.view->moveBy(-5.0f);  // and back
  EXPECT_EQ(s.view->stepIndex(), 9u);
  EXPECT_NEAR(s.view->fraction(), 1.0f, 1e-5);
  EXPECT_NEAR(static_cast<double>(s.spans.back()), static_cast<double>(kHour), 1.0);
  // A move of a whole slot or more is ignored.
  s.view->moveBy(s.view->slotWidth());
  EXPECT_EQ(s.spans.size(), 2u);
  // Both ends clamp.
  const float step = s.view->slotWidth() * 0.9f;
  // Each move stays below a whole slot, which would be ignored. Forty of them cover 36 slots, more
  // than the 17 steps have, so the end is reached from anywhere.
  for (int i = 0; i < 40; ++i) s.view->moveBy(-step);
  EXPECT_EQ(s.view->stepIndex(), 16u);
  EXPECT_EQ(s.view->fraction(), 0.0f);
  EXPECT_EQ(s.spans.back(), 365 * kDay);
  for (int i = 0; i < 40; ++i) s.view->moveBy(step);
  EXPECT_EQ(s.view->stepIndex(), 0u);
  EXPECT_EQ(s.view->fraction(), 1.0f);
  EXPECT_EQ(s.spans.back(), 9000u);
  // A refusing callback leaves step and fraction; so does no callback.
  s.view->setZoom(kHour);
  s.accept = false;
  s.view->moveBy(5.0f);
  EXPECT_EQ(s.view->stepIndex(), 9u);
  EXPECT_EQ(s.view->fraction(), 1.0f);
  s.view->zoomCallback = {};
  s.view->moveBy(5.0f);
  EXPECT_EQ(s.view->stepIndex(), 9u);
}

TEST(TimelineZoomSlider, WheelMovesThirtyPixelsPerUnit) {
  Slider s;
  s.view->setZoom(kHour);
  UIInputEvent wheel;
  wheel.type = UET_Wheel;
  wheel.wheel.x = 300;
  wheel.wheel.y = 18;
  wheel.wheel.verticalDelta = -0.1f;
  wheel.wheel.horizontalDelta = 0.0f;
  EXPECT_TRUE(s.harness.send(wheel));
  // A delta of -0.1 times 30 is 3 pixels to the left, towards longer spans, so the fraction falls
  // from 1 by 3 / slotWidth.
  EXPECT_NEAR(s.view->fraction(), 1.0f - 3.0f / s.view->slotWidth(), 1e-5);
  wheel.wheel.x = 700;  // outside
  s.harness.send(wheel);
  // The view is 600 wide, so the wheel at x = 700 adds no report to the one from before.
  EXPECT_EQ(s.spans.size(), 1u);
}

TEST(TimelineZoomSlider, DragsFlicksAndTheGlide) {
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached);
    Slider s;
    if (cached) s.view->setCacheMode(0x30001);
    s.view->setZoom(kHour);
    // Taken before the glide registers, so the same size at the end shows that nothing was left in
    // the run loop.
    const size_t loopItems = s.harness.runLoop.size();
    s.harness.send(s.timed(uitest::press(300, 18), 0));
    EXPECT_EQ(s.view->dragState(), UITimelineZoomSlider::DS_Dragging);
    s.view->setZoom(kDay);  // ignored while dragging
    EXPECT_EQ(s.view->stepIndex(), 9u);
    s.harness.send(s.timed(uitest::drag(290, 18), 10));
    s.harness.send(s.timed(uitest::drag(280, 18), 10));
    // The two drags of -10 pixels add up, and this distance is the glide's starting speed.
    EXPECT_FLOAT_EQ(s.view->dragDistance(), -20.0f);
    EXPECT_FLOAT_EQ(s.view->dragTime(), 2.0f);
    s.harness.send(s.timed(uitest::release(280, 18), 5));
    EXPECT_EQ(s.view->dragState(), UITimelineZoomSlider::DS_Released);
    EXPECT_EQ(s.view->isRegisteredWithRunLoop(), cached);
    s.view->setZoom(kDay);  // ignored while gliding
    EXPECT_EQ(s.view->stepIndex(), 9u);
    // Each frame moves by (0.018 ms)^2 v and slows v by 0.9.
    float v = -20.0f;
    int frames = 0;
    // The limit of 200 keeps a glide that never ends from hanging the test.
    while (s.view->dragState() != UITimelineZoomSlider::DS_Idle && frames < 200) {
      const float before = s.view->fraction();
      const int beforeStep = static_cast<int>(s.view->stepIndex());
      if (cached) {
        s.harness.runLoop.tick(16, 16);
      } else {
        const uint32_t pixels[2] = {600, 36};
        // The same 16 ms as the run loop's tick, so one expected movement serves both ways.
        s.harness.draw.prepareFrame(0.016f, pixels, 1.0f);
        s.view->onDraw(&s.harness.draw);
      }
      const float d = 16 * 0.018f;
      // Crossing into another step makes the fraction jump by one, so the steps passed are added
      // back. From step 9 at 1.0 to step 8 at 0.1, the move is 0.1 - 1.0 + 1 = 0.1 slot.
      const int steps = beforeStep - static_cast<int>(s.view->stepIndex());
      const float moved = (s.view->fraction() - before + static_cast<float>(steps)) * s.view->slotWidth();
      // With d = 0.288 the first frame moves -20 * 0.288 * 0.288, about -1.66 pixels, and each
      // later one 0.9 times the one before.
      EXPECT_NEAR(moved, d * v * d, 1e-3) << frames;
      v *= 0.9f;
      ++frames;
    }
    EXPECT_GT(frames, 50);
    EXPECT_LT(frames, 200);
    EXPECT_FALSE(s.view->isRegisteredWithRunLoop());
    EXPECT_EQ(s.harness.runLoop.size(), loopItems);
  }
}

TEST(TimelineZoomSlider, SlowOrShortDragsDoNotGlide) {
  Slider s;
  s.view->setCacheMode(0x30001);
  s.view->setZoom(kHour);
  // A slow drag: 10 pixels in 100 ms.
  s.harness.send(s.timed(uitest::press(300, 18), 0));
  s.harness.send(s.timed(uitest::drag(310, 18), 100));
  s.harness.send(s.timed(uitest::release(310, 18), 0));
  EXPECT_FALSE(s.view->isRegisteredWithRunLoop());
  EXPECT_EQ(s.view->dragDistance(), 0.0f);
  // Nothing glides: the timeline's zoom moves the slider again.
  EXPECT_EQ(s.view->dragState(), UITimelineZoomSlider::DS_Idle);
  s.view->setZoom(kDay);
  EXPECT_EQ(s.view->stepIndex(), 11u);
  EXPECT_EQ(s.view->fraction(), 1.0f);
  s.view->setZoom(kHour);
  // A fast one released after a pause longer than twice its time.
  s.harness.send(s.timed(uitest::press(300, 18), 0));
  s.harness.send(s.timed(uitest::drag(320, 18), 10));
  // The drag took 10 ms, so a pause of 30 ms is over the limit of 20.
  s.harness.send(s.timed(uitest::release(320, 18), 30));
  EXPECT_FALSE(s.view->isRegisteredWithRunLoop());
  // A reversing drag restarts the distance; cancel ends everything.
  s.harness.send(s.timed(uitest::press(300, 18), 0));
  s.harness.send(s.timed(uitest::drag(320, 18), 10));
  s.harness.send(s.timed(uitest::drag(310, 18), 10));
  // The 20 pixels to the right are dropped at the turn; kept, they would have left +10.
  EXPECT_FLOAT_EQ(s.view->dragDistance(), -10.0f);
  s.view->onPointerCancel(nullptr, 0);
  EXPECT_EQ(s.view->dragState(), UITimelineZoomSlider::DS_Idle);
  EXPECT_EQ(s.view->dragDistance(), 0.0f);
}

TEST(TimelineZoomSlider, ACallbackThatDropsTheSliderDuringAGlide) {
  Slider s;
  // Held by the test alone, so that the callback's reset ends it inside the run loop's tick.
  s.harness.manager->getContentLayer()->removeAllSubviews(true);
  s.harness.root->updateLayout(true);
  s.view->setCacheMode(0x30001);
  const size_t loopItems = s.harness.runLoop.size();
  UIInputEvent press = s.timed(uitest::press(300, 18), 0);
  UIInputEvent drag = s.timed(uitest::drag(280, 18), 10);
  UIInputEvent release = s.timed(uitest::release(280, 18), 0);
  // The slider is no longer in the layer, so the events go straight to its handlers instead of
  // through the harness.
  ASSERT_TRUE(s.view->onPointerDown(&press));
  s.view->onPointerDrag(&drag);
  s.view->onPointerUp(&release);
  ASSERT_TRUE(s.view->isRegisteredWithRunLoop());
  // Watches the slider without keeping it alive; a shared pointer here would defeat the reset in
  // the callback.
  std::weak_ptr<UITimelineZoomSlider> watch = s.view;
  s.view->zoomCallback = [&s](UITimelineZoomSlider*, uint64_t) {
    s.view.reset();
    return true;
  };
  s.harness.runLoop.tick(16, 16);
  EXPECT_TRUE(watch.expired());
  // A second tick shows that the run loop no longer calls the slider that is gone.
  s.harness.runLoop.tick(16, 32);
  EXPECT_EQ(s.harness.runLoop.size(), loopItems);
}

}  // namespace
