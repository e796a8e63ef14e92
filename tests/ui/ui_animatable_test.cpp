/*
 * Drives animated values by hand through the process-wide manager and checks what they report
 * while an animation is prepared, runs and ends. The block passed to UIAnimation::animate runs
 * inside that call, and its assignments become targets; manager->advance then moves time on. The
 * last frame and the end of an animation fall in two separate advances, so tests that look past
 * the end add one of 0 seconds.
 */
#include "ui/core/animation/animatable.h"

#include <gtest/gtest.h>

namespace {

struct AnimatableFixture : ::testing::Test {
  UIAnimationManager* manager = UIAnimation::manager();
  void TearDown() override {
    manager->cancelAll();
    manager->advance(0.0f);
  }
  template <typename V, typename T>
  uint64_t animate(V& value, T target, float duration) {
    return UIAnimation::animate(
        manager, duration, [&value, target](UIAnimationController*) { value = target; }, {}, nullptr, 0, nullptr);
  }
};

TEST(Easing, CurvesTable) {
  struct Case {
    UIEasingFunction curve;
    float t;
    float expected;
  };
  // The in-out curves mirror their first half after t 0.5: cubicInOut gives 4 * 0.25^3 = 0.0625 at
  // 0.25 and 1 - 0.0625 = 0.9375 at 0.75.
  const Case cases[] = {
      {UIEasing::cubicInOut, 0.0f, 0.0f},   {UIEasing::cubicInOut, 0.25f, 0.0625f},
      {UIEasing::cubicInOut, 0.5f, 0.5f},   {UIEasing::cubicInOut, 0.75f, 0.9375f},
      {UIEasing::cubicInOut, 1.0f, 1.0f},   {UIEasing::cubicOut, 0.5f, 0.875f},
      {UIEasing::cubicIn, 0.5f, 0.125f},    {UIEasing::quadIn, 0.5f, 0.25f},
      {UIEasing::quadOut, 0.5f, 0.75f},     {UIEasing::quadOut, 1.0f, 1.0f},
      {UIEasing::quadInOut, 0.25f, 0.125f}, {UIEasing::quadInOut, 0.75f, 0.875f},
      {UIEasing::quadInOut, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.curve(c.t, UIEasing::EES_Update), c.expected) << c.t;
  }
}

TEST_F(AnimatableFixture, AssignmentOutsideABlockIsImmediate) {
  animatable<UIPoint> point(UIPoint{1, 2});
  point = UIPoint{3, 4};
  EXPECT_EQ(point.current(), (UIPoint{3, 4}));
  EXPECT_EQ(point.target(), (UIPoint{3, 4}));
  EXPECT_EQ(point.getStatus(), UIEasing::EES_Finish);
}

TEST_F(AnimatableFixture, InsideABlockTheTargetShowsUntilTheAnimationStarts) {
  animatable<float> value(1.0f);
  float seenInBlock = -1.0f;
  UIAnimation::animate(
      manager, 1.0f,
      [&](UIAnimationController*) {
        value = 0.0f;
        seenInBlock = value.current();
      },
      {}, nullptr, 0, nullptr);
  EXPECT_EQ(seenInBlock, 0.0f);
  EXPECT_EQ(value.target(), 0.0f);
  // After the block the start value shows again, although the block itself read the target.
  EXPECT_EQ(value.current(), 1.0f);
  manager->advance(0.5f);
  EXPECT_FLOAT_EQ(value.current(), 0.5f);
  manager->advance(0.5f);
  EXPECT_EQ(value.current(), 0.0f);
}

TEST_F(AnimatableFixture, AssigningTheRunningTargetAgainChangesNothing) {
  animatable<float> value(0.0f);
  animate(value, 1.0f, 1.0f);
  manager->advance(0.5f);
  // A retarget here would restart from the shown 0.5 and give 0.5 + 0.5 * 0.75 = 0.875 below, not
  // 0.75.
  value = 1.0f;
  EXPECT_FLOAT_EQ(value.start(), 0.0f);
  manager->advance(0.25f);
  EXPECT_FLOAT_EQ(value.current(), 0.75f);
}

TEST_F(AnimatableFixture, LockMinimumShowsTheTargetAndOnlyGrowsWhileAnimated) {
  animatable<unsigned int, UIEasing::LockMinimumTargetValue> changes(0u);
  animate(changes, 3u, 1.0f);
  EXPECT_EQ(changes.current(), 3u);
  manager->advance(0.1f);
  EXPECT_EQ(changes.current(), 3u);
  // Dropped, because 0 is below the target of a running animation; the same assignment takes
  // effect once the animation has ended.
  changes = 0u;
  EXPECT_EQ(changes.target(), 3u);
  manager->advance(1.0f);
  manager->advance(0.0f);
  changes = 0u;
  EXPECT_EQ(changes.current(), 0u);
}

TEST_F(AnimatableFixture, SetTargetWhenDoneJumpsAtTheEndAlsoWhenCancelled) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    animatable<int, UIEasing::SetTargetWhenDone> value(0);
    const uint64_t handle = animate(value, 5, 1.0f);
    manager->advance(0.5f);
    // With this policy there are no values in between: 0 stays until the animation is over, then 5
    // appears.
    EXPECT_EQ(value.current(), 0);
    if (cancel) {
      manager->cancel(handle);
    } else {
      manager->advance(0.5f);
      EXPECT_EQ(value.current(), 0);  // the last frame of the animation
      manager->advance(0.0f);
    }
    EXPECT_EQ(value.current(), 5);
  }
}

TEST_F(AnimatableFixture, AValueTakenFromAPreparingBlockReturnsToItsStart) {
  animatable<float> value(1.0f);
  UIAnimation::animate(
      manager, 1.0f,
      [&](UIAnimationController*) {
        value = 5.0f;
        EXPECT_EQ(value.current(), 5.0f);
        // A block without a track takes the value at once; the preparing block lets it go.
        UIAnimation::animate(manager, 0.0f, [&](UIAnimationController*) { value = 2.0f; }, {}, nullptr, 0, nullptr);
      },
      {}, nullptr, 0, nullptr);
  // The inner block has taken the value from the outer one, so the later advance must not move it
  // towards 5.
  EXPECT_FALSE(value.isAnimating());
  EXPECT_EQ(value.current(), 2.0f);
  manager->advance(0.5f);
  EXPECT_EQ(value.current(), 2.0f);
}

}  // namespace
