/*
 * Checks the scroller that turns drags, wheel input and edge overshoot into motion in fixed time
 * steps. Positions run from 0 at the start edge down to viewport minus content, so a positive
 * delta lowers the position. Tests either feed timed samples between beginTracking and release, or
 * call drag for a direct fling, and then advance time with step. Time left over below one step is
 * shared between scrollers, so tests that count on exact steps drain it first.
 */
#include "ui/core/scroll/kinetic_scroller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/platform/counter.h"

namespace {

// The leftover below one step is shared by every scroller: step a moving scroller 1 ms at a time
// until it moves, which leaves less than 1 ms over.
void drainLeftover() {
  KineticScroller s;
  s.init();
  s.setBounds({100, 100}, {10000, 10000}, false);
  // The middle of a large content area, so no edge can stop the motion before a step has been
  // made.
  s.setPosition({-5000, -5000});
  s.drag({1000, 0}, 1.0f);
  for (int i = 0; i < 40 && !s.step(1); ++i) {
  }
}

KineticScroller scroller(bool bounce) {
  KineticScroller s;
  s.init();
  s.setBounds({100, 100}, {1000, 1000}, bounce);
  // The valid range is 0 to 100 - 1000 = -900 on both axes, so -400 leaves room in each direction.
  s.setPosition({-400, -400});
  return s;
}

TEST(KineticScroller, ATurnOfMoreThan45DegreesResetsTheGesture) {
  KineticScroller s = scroller(false);
  s.beginTracking(0);
  s.addSample({10, 0}, 10, sys::msToCounter(10));
  // The angle is atan(9 / 10), just under the limit of 45 degrees, so this sample still joins the
  // gesture.
  s.addSample({10, 9}, 10, sys::msToCounter(20));   // 42 degrees off the sum: counts
  s.addSample({0, -10}, 10, sys::msToCounter(30));  // turned: dropped with the gesture
  s.addSample({-4, 0}, 8, sys::msToCounter(38));
  s.release(sys::msToCounter(40));
  // Only the last sample is left: -4 units in 8 ms is -500 units per second. The y velocity of 0
  // shows that the turning sample itself was not kept.
  EXPECT_FLOAT_EQ(s.getCurrentVelocity().x, -4.0f / 0.008f);
  EXPECT_FLOAT_EQ(s.getCurrentVelocity().y, 0.0f);
  EXPECT_FALSE(s.isStopped());
}

TEST(KineticScroller, ALateReleaseGivesNoFling) {
  struct Case {
    uint64_t releaseMs;
    float velocity;
  };
  const Case cases[] = {{50, 1000.0f}, {51, 0.0f}};  // 40 ms after the last sample at 10 ms is the limit
  for (const Case& c : cases) {
    KineticScroller s = scroller(false);
    s.beginTracking(0);
    s.addSample({10, 0}, 10, sys::msToCounter(10));
    // The pause is measured from the last sample: 50 - 10 = 40 ms still flings at 10 / 0.010 =
    // 1000, while 41 ms gives none.
    s.release(sys::msToCounter(c.releaseMs));
    EXPECT_FLOAT_EQ(s.getCurrentVelocity().x, c.velocity) << c.releaseMs;
  }
}

TEST(KineticScroller, FrictionStepsUntilAStepWouldMoveLessThanOneUnit) {
  drainLeftover();
  KineticScroller s = scroller(false);
  s.drag({1.6f, 0}, 0.016f);  // velocity 100 units/s, acceleration 6250
  ASSERT_TRUE(s.step(16));
  // The first step covers 0.5 * 6250 * 0.016 * 0.016 = 0.8 plus 1.6, so 2.4 units, and the
  // position goes from -400 to -402.4.
  const float d = 0.5f * 6250.0f * 0.016f * 0.016f + 1.6f;
  EXPECT_NEAR(s.getPosition().x, -400.0f - d, 1e-3);
  int steps = 1;
  while (s.step(16)) {
    EXPECT_GT(std::fabs(s.getStepDisplacement().x), 0.0f);
    ++steps;
  }
  EXPECT_TRUE(s.isStopped());
  EXPECT_LE(std::fabs(s.getStepDisplacement().x), 1.0f);
  EXPECT_GT(steps, 1);
  EXPECT_EQ(s.getCurrentVelocity().x, 0.0f);
}

TEST(KineticScroller, TheSpringReturnsWithoutOvershoot) {
  drainLeftover();
  KineticScroller s = scroller(true);
  s.setPosition({50, -400});  // 50 units past the start edge
  s.beginTracking(0);
  // Releasing without any sample gives no fling, so only the spring can move the content from
  // here.
  s.release(0);
  EXPECT_FALSE(s.isStopped());
  float previous = 50.0f;
  for (int i = 0; i < 200 && !s.isStopped(); ++i) {
    s.step(16);
    EXPECT_GE(s.getPosition().x, 0.0f);
    // Each position must lie between the edge and the one before it, which rules out both swinging
    // past 0 and moving outwards again.
    EXPECT_LE(s.getPosition().x, previous);
    previous = s.getPosition().x;
  }
  EXPECT_TRUE(s.isStopped());
  EXPECT_LE(s.getPosition().x, 0.5f);
}

TEST(KineticScroller, TwoFramesOf10MsGiveOneStepOnTheSecond) {
  drainLeftover();
  KineticScroller s = scroller(false);
  s.drag({20, 0}, 0.016f);
  // 10 ms is less than a step, so nothing moves, but the time is kept: the second call has 20 ms
  // and makes the step. A leftover from another test could move this first call already.
  EXPECT_FALSE(s.step(10));
  EXPECT_EQ(s.getPosition().x, -400.0f);
  EXPECT_TRUE(s.step(10));
  EXPECT_LT(s.getPosition().x, -400.0f);
}

TEST(KineticScroller, AWheelFlingPastAnEdgeItStandsAtIsIgnored) {
  struct Case {
    UIPoint position;
    UIPoint delta;
    bool flung;
  };
  // A negative delta raises the position, so at 0 it would push past the start edge, and a
  // positive one does the same at -900. Only the axis standing at its edge in that direction
  // matters.
  const Case cases[] = {
      {{0, -400}, {-5, 0}, false},   // at the start edge, pushing further out
      {{0, -400}, {5, 0}, true},
      {{-900, -400}, {5, 0}, false},  // at the end edge (content 1000 - viewport 100)
      {{-900, -400}, {-5, 0}, true},
      {{-400, 0}, {0, -5}, false},
  };
  for (const Case& c : cases) {
    KineticScroller s = scroller(false);
    s.setPosition(c.position);
    s.drag(c.delta, 0.033f);
    EXPECT_EQ(!s.isStopped(), c.flung) << c.position.x << "," << c.position.y << " " << c.delta.x;
  }
}

TEST(KineticScroller, AFlingWhileSpringingSetsTheSpringState) {
  struct Case {
    UIPoint delta;
    int32_t state;
  };
  // The spring was pulling the position upwards. A delta of -5 moves it the same way and gives -1;
  // a delta of 5 works against it and gives 0.
  const Case cases[] = {{{-5, -5}, -1}, {{5, 5}, 0}};
  for (const Case& c : cases) {
    drainLeftover();
    KineticScroller s = scroller(true);
    s.setPosition({-950, -950});  // past the end edge: the spring pulls positive
    s.beginTracking(0);
    s.release(0);
    ASSERT_TRUE(s.step(16));
    ASSERT_EQ(s.getSpringState(), 1);
    s.setPosition({-500, -500});
    s.drag(c.delta, 0.033f);
    EXPECT_EQ(s.getSpringState(), c.state);
  }
}

}  // namespace
