/*
 * Checks how animations share tracks, compete for values and report their end, with time moved by
 * hand through manager->advance. Each call to animate runs its block at once; with a duration and
 * a free track it returns a handle, otherwise it applies the values directly and returns 0.
 * Completions record one result code per animation, which tells a normal end from a cancelled,
 * replaced or aborted one. An animation shows its final value in one advance and completes in the
 * next, which explains the extra advances before results are read.
 */
#include "ui/core/animation/ui_animation_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/core/animation/animatable.h"
#include "ui/core/animation/ui_animation_controller.h"

namespace {

struct Completion {
  std::vector<uint32_t> results;
  UIAnimationCompletion callback() {
    // The callback keeps a pointer to this object, so a Completion has to outlive the animation it
    // is passed to.
    return [this](uint32_t result, UIAnimationController*) { results.push_back(result); };
  }
};

// Every test starts and ends with an idle process-wide manager.
struct AnimationFixture : ::testing::Test {
  UIAnimationManager* manager = UIAnimation::manager();
  // The advance after cancelAll is needed before isBusy is read: the manager can still report busy
  // in the advance that ends its last animation, as the scripted timeline shows.
  void TearDown() override {
    manager->cancelAll();
    manager->advance(0.0f);
    EXPECT_FALSE(manager->isBusy());
  }
  // The value is captured by reference and assigned while animate runs. Without an easing the
  // progress is linear, and without a Completion an empty callback is passed.
  uint64_t animateTo(animatable<float>& value, float target, float duration, Completion* done = nullptr,
                     uint32_t options = 0, const void* owner = nullptr, UIEasingFunction easing = nullptr) {
    return UIAnimation::animate(
        manager, duration, [&value, target](UIAnimationController*) { value = target; },
        done ? done->callback() : UIAnimationCompletion(), easing, options, owner);
  }
};

TEST_F(AnimationFixture, ValidOptionCombinationsRun) {
  const uint32_t valid[] = {0, 2, 4, 8, 8 | 2, 8 | 4, 8 | 4 | 2, 0x20, 0x20 | 2, 0x40 | 2, 0x60 | 2, 0x60 | 6};
  for (uint32_t options : valid) {
    SCOPED_TRACE(options);
    animatable<float> value(0.0f);
    Completion done;
    // A handle other than 0 shows that the options were accepted and a track was taken; cancelling
    // in each round gives the track back.
    EXPECT_NE(animateTo(value, 1.0f, 0.5f, &done, options), 0u);
    manager->cancelAll();
    EXPECT_EQ(done.results, (std::vector<uint32_t>{EAS_Cancelled}));
  }
}

TEST(AnimationDeathTest, InvalidOptionCombinationsAreFatal) {
  // The entries with 0x40 fail for lack of bit 2, which their counterparts in the valid table
  // have, except 8 | 0x40 | 2, where 8 is the bit that does not fit.
  const uint32_t invalid[] = {8 | 0x20, 8 | 0x40 | 2, 8 | 1, 0x40, 0x40 | 0x20, 0x40 | 4};
  for (uint32_t options : invalid) {
    SCOPED_TRACE(options);
    // The statement runs in a child process, so the abort leaves this process and its manager
    // alone. The pattern spans two lines of output, hence the explicit line break.
    EXPECT_DEATH(UIAnimation::animate(UIAnimation::manager(), 1.0f, {}, {}, nullptr, options, nullptr),
                 "UIAnimationParam::validateAnimationOptions\\(options\\).*\n.*Invalid animation options "
                 "combination!");
  }
}

TEST_F(AnimationFixture, ScriptedTimelineCompletesInTheFourthAdvance) {
  animatable<float> value(0.0f);
  Completion done;
  const uint64_t handle = animateTo(value, 3.0f, 0.3f, &done);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(value.target(), 3.0f);
  EXPECT_EQ(value.current(), 0.0f);
  struct Step {
    float current;
    size_t completions;
  };
  // 3.0 over 0.3 s moves by 1.0 in each advance of 0.1 s. The third advance shows the target and
  // the fourth only completes; the manager turns idle one advance later still.
  const Step steps[] = {{1.0f, 0}, {2.0f, 0}, {3.0f, 0}, {3.0f, 1}};
  for (const Step& step : steps) {
    manager->advance(0.1f);
    EXPECT_NEAR(value.current(), step.current, 1e-5f);
    EXPECT_EQ(done.results.size(), step.completions);
    EXPECT_TRUE(manager->isBusy());
  }
  EXPECT_EQ(done.results, (std::vector<uint32_t>{EAS_Finished}));
  EXPECT_FALSE(value.isAnimating());
  EXPECT_FALSE(manager->cancel(handle));
  manager->advance(0.1f);
  EXPECT_FALSE(manager->isBusy());
}

TEST_F(AnimationFixture, ZeroDurationRunsTheBlockAndCompletesAtOnce) {
  animatable<float> value(1.0f);
  Completion done;
  // Handle 0 means there is nothing to cancel: the block and the completion have both run before
  // animate returns.
  EXPECT_EQ(animateTo(value, 0.0f, 0.0f, &done), 0u);
  EXPECT_EQ(value.current(), 0.0f);
  EXPECT_EQ(done.results, (std::vector<uint32_t>{EAS_Finished}));
}

TEST_F(AnimationFixture, ZeroDurationOverridesARunningAnimation) {
  animatable<float> value(0.0f);
  Completion first;
  animateTo(value, 1.0f, 1.0f, &first);
  manager->advance(0.5f);
  animateTo(value, 5.0f, 0.0f);
  EXPECT_EQ(value.current(), 5.0f);
  // Taking a value without an animation reports Cancelled to the one that held it; a new animation
  // that takes over reports Replaced instead.
  EXPECT_EQ(first.results, (std::vector<uint32_t>{EAS_Cancelled}));
  manager->advance(1.0f);
  EXPECT_EQ(value.current(), 5.0f);
}

TEST_F(AnimationFixture, WithoutAFreeTrackTheBlockIsAbortedAndAppliedAtOnce) {
  // One value more than there are tracks, sized up front so that no element moves in memory while
  // it is animated.
  std::vector<animatable<float>> values(UIAnimation::MAX_NUMBER_TRACKS + 1);
  for (uint32_t i = 0; i < UIAnimation::MAX_NUMBER_TRACKS; ++i) {
    ASSERT_NE(animateTo(values[i], 1.0f, 1.0f), 0u);
  }
  Completion done;
  EXPECT_EQ(animateTo(values.back(), 7.0f, 1.0f, &done), 0u);
  // Aborted tells the caller that no animation took place, yet the block has run and its value is
  // in force.
  EXPECT_EQ(done.results, (std::vector<uint32_t>{EAS_Aborted}));
  EXPECT_EQ(values.back().current(), 7.0f);
  EXPECT_FALSE(values.back().isAnimating());
}

TEST_F(AnimationFixture, HandlesCarryTheGenerationAndGoStale) {
  animatable<float> value(0.0f);
  const uint64_t first = animateTo(value, 1.0f, 0.1f);
  // The low 32 bits of a handle are the track index, here 0, and the high 32 bits the track's
  // generation. Because the generation is not 0, a valid handle differs from 0 even on the first
  // track.
  EXPECT_EQ(first & 0xffffffffu, 0u);
  EXPECT_NE(first >> 32, 0u);
  EXPECT_EQ(manager->trackFromHandle(first)->getGeneration(), first >> 32);
  manager->advance(0.1f);
  manager->advance(0.1f);
  EXPECT_EQ(manager->trackFromHandle(first), nullptr);
  const uint64_t second = animateTo(value, 2.0f, 0.1f);
  EXPECT_EQ(second & 0xffffffffu, 0u);  // the same track, reused
  // Index and track are the same as before, so only the new generation keeps the old handle from
  // cancelling the second animation.
  EXPECT_NE(second, first);
  EXPECT_FALSE(manager->cancel(first));
  EXPECT_FALSE(manager->cancel(0));
  EXPECT_TRUE(manager->cancel(second));
  EXPECT_FALSE(manager->cancel(second));
}

TEST_F(AnimationFixture, ANewBlockReplacesTheRunningAnimationOfAValue) {
  animatable<float> alpha(1.0f);
  Completion first;
  Completion second;
  animateTo(alpha, 0.0f, 1.0f, &first);
  manager->advance(0.25f);
  EXPECT_FLOAT_EQ(alpha.current(), 0.75f);
  animateTo(alpha, 1.0f, 1.0f, &second);
  EXPECT_EQ(first.results, (std::vector<uint32_t>{EAS_Replaced}));
  // The second animation starts from the value on screen, so nothing jumps: halfway it shows 0.75
  // + 0.25 * 0.5 = 0.875.
  EXPECT_FLOAT_EQ(alpha.start(), 0.75f);
  manager->advance(0.5f);
  EXPECT_FLOAT_EQ(alpha.current(), 0.875f);
  manager->advance(0.5f);
  manager->advance(0.0f);
  EXPECT_EQ(second.results, (std::vector<uint32_t>{EAS_Finished}));
  EXPECT_EQ(alpha.current(), 1.0f);
}

TEST_F(AnimationFixture, AShorterBlockOnlyRetargetsALongerRunningAnimationWithOption2) {
  animatable<float> plain(0.0f);
  animatable<float> retargeted(0.0f);
  animateTo(plain, 1.0f, 1.0f);
  animateTo(retargeted, 1.0f, 1.0f, nullptr, UIAnimation::AO_Retarget);
  manager->advance(0.5f);
  plain = 4.0f;  // outside a block: dropped while animated without option 2
  retargeted = 4.0f;
  EXPECT_EQ(plain.target(), 1.0f);
  EXPECT_EQ(retargeted.target(), 4.0f);
  EXPECT_FLOAT_EQ(retargeted.start(), 0.5f);
  manager->advance(0.25f);
  EXPECT_FLOAT_EQ(plain.current(), 0.75f);
  // Retargeting moves the start to the shown 0.5 but does not restart the clock. At 0.75 s the
  // value is 0.5 + (4.0 - 0.5) * 0.75 = 3.125, a visible jump from 0.5.
  EXPECT_FLOAT_EQ(retargeted.current(), 0.5f + 3.5f * 0.75f);
}

TEST_F(AnimationFixture, AShortBlockLeavesAValueWithALongerRunningAnimation) {
  for (uint32_t options : {0u, UIAnimation::AO_Retarget}) {
    SCOPED_TRACE(options);
    Completion longer;
    Completion shorter;
    animatable<float> value(0.0f);
    animateTo(value, 1.0f, 2.0f, &longer, options);
    manager->advance(1.0f);
    // The longer animation has 1 s left and keeps the value. The shorter one still occupies a
    // track and finishes on its own time without moving anything.
    animateTo(value, 3.0f, 0.5f, &shorter);
    EXPECT_TRUE(longer.results.empty());
    EXPECT_EQ(value.target(), options ? 3.0f : 1.0f);  // retargeted only with option 2
    manager->advance(0.5f);
    manager->advance(0.0f);
    EXPECT_EQ(shorter.results, (std::vector<uint32_t>{EAS_Finished}));
    EXPECT_TRUE(value.isAnimating());
    manager->advance(0.5f);
    // 1.0 + 0.5 + 0.5 s reach the end of the 2 s animation; this advance of 0 delivers its
    // completion.
    manager->advance(0.0f);
    EXPECT_EQ(longer.results, (std::vector<uint32_t>{EAS_Finished}));
    EXPECT_EQ(value.current(), options ? 3.0f : 1.0f);
  }
}

TEST_F(AnimationFixture, NestedBlocksOfEqualDurationGiveTheValueToTheInnerOne) {
  animatable<float> alpha(1.0f);
  Completion outer;
  Completion inner;
  UIAnimation::animate(
      manager, 0.5f,
      [&](UIAnimationController*) {
        alpha = 0.5f;
        animateTo(alpha, 0.0f, 0.5f, &inner);
      },
      outer.callback(), nullptr, 0, nullptr);
  // The start is 1.0 and not the outer target 0.5, since the outer animation had not shown a frame
  // when the inner one took the value.
  EXPECT_EQ(alpha.start(), 1.0f);
  EXPECT_EQ(alpha.target(), 0.0f);
  manager->advance(0.25f);
  EXPECT_FLOAT_EQ(alpha.current(), 0.5f);
  manager->advance(0.25f);
  manager->advance(0.0f);
  EXPECT_EQ(inner.results, (std::vector<uint32_t>{EAS_Finished}));
  // Losing its only value while its block still runs does not make the outer animation Replaced;
  // it runs out and reports Finished.
  EXPECT_EQ(outer.results, (std::vector<uint32_t>{EAS_Finished}));
  EXPECT_EQ(alpha.current(), 0.0f);
}

TEST_F(AnimationFixture, ALongerOuterBlockKeepsTheValueAndTakesTheNewTarget) {
  animatable<float> alpha(1.0f);
  Completion outer;
  Completion inner;
  UIAnimation::animate(
      manager, 1.0f,
      [&](UIAnimationController*) {
        alpha = 0.5f;
        animateTo(alpha, 0.0f, 0.5f, &inner);
      },
      outer.callback(), nullptr, 0, nullptr);
  // The inner animation never held a value; it runs out on its own.
  manager->advance(0.5f);
  // Halfway through the outer second, on the way from 1 to 0. Had the inner animation held the
  // value, it would already be at 0 after its 0.5 s.
  EXPECT_FLOAT_EQ(alpha.current(), 0.5f);
  manager->advance(0.5f);
  manager->advance(0.0f);
  EXPECT_EQ(inner.results, (std::vector<uint32_t>{EAS_Finished}));
  EXPECT_EQ(outer.results, (std::vector<uint32_t>{EAS_Finished}));
  EXPECT_EQ(alpha.current(), 0.0f);
}

TEST_F(AnimationFixture, AutoreverseRunsBackAndRepeatAlternatesUntilCancelled) {
  animatable<float> value(0.0f);
  Completion once;
  animateTo(value, 1.0f, 0.5f, &once, UIAnimation::AO_AutoReverse | UIAnimation::AO_Retarget);
  // Each direction takes two advances of 0.25 s. The turn costs an advance of its own, which is
  // why 1.0 appears twice, and the completion comes in the sixth.
  const float forwardThenBack[] = {0.5f, 1.0f, 1.0f, 0.5f, 0.0f};
  for (float expected : forwardThenBack) {
    manager->advance(0.25f);
    EXPECT_FLOAT_EQ(value.current(), expected);
  }
  EXPECT_TRUE(once.results.empty());
  manager->advance(0.25f);
  EXPECT_EQ(once.results, (std::vector<uint32_t>{EAS_Finished}));
  EXPECT_EQ(value.current(), 0.0f);
  // The value is back at its start while target() still names the far end, so the two differ after
  // a finished autoreverse.
  EXPECT_EQ(value.target(), 1.0f);

  for (int forwardSteps : {1, 4}) {
    SCOPED_TRACE(forwardSteps);
    animatable<float> looping(0.0f);
    Completion done;
    const uint64_t handle = animateTo(looping, 1.0f, 0.5f, &done,
                                      UIAnimation::AO_Repeat | UIAnimation::AO_AutoReverse | UIAnimation::AO_Retarget);
    // 9 and 12 advances, well beyond one run there and back, so the empty results show that a
    // repeating animation does not complete by itself.
    for (int i = 0; i < forwardSteps + 8; ++i) manager->advance(0.25f);
    EXPECT_TRUE(done.results.empty());
    EXPECT_TRUE(manager->cancel(handle));
    EXPECT_EQ(done.results, (std::vector<uint32_t>{EAS_Cancelled}));
    // A cancelled autoreverse loop settles at its start, whereas a plain cancelled animation goes
    // to its target.
    EXPECT_EQ(looping.current(), 0.0f);
  }
}

TEST_F(AnimationFixture, CancelLeavesValuesAtTheirTargets) {
  animatable<float> value(0.0f);
  animatable<UIColor> colour(UIColor{0, 0, 0, 0});
  const uint64_t handle = UIAnimation::animate(
      manager, 1.0f,
      [&](UIAnimationController*) {
        value = 2.0f;
        colour = UIColor{1, 1, 1, 1};
      },
      {}, nullptr, 0, nullptr);
  manager->advance(0.5f);
  EXPECT_FLOAT_EQ(colour.current().g, 0.5f);
  // One handle covers both values of the block, whatever their types, and cancelling sends each to
  // its target.
  EXPECT_TRUE(manager->cancel(handle));
  EXPECT_EQ(value.current(), 2.0f);
  EXPECT_EQ(colour.current(), (UIColor{1, 1, 1, 1}));
}

TEST_F(AnimationFixture, ContinuationTakesOverTheRestOfTheCurve) {
  animatable<float> value(0.0f);
  int owner = 0;
  animateTo(value, 1.0f, 1.0f, nullptr, 0, &owner, &UIEasing::cubicOut);
  manager->advance(0.25f);
  const float startEased = UIEasing::cubicOut(0.25f);
  EXPECT_FLOAT_EQ(value.current(), startEased);
  Completion done;
  // The same owner pointer links this call to the running animation. Its own 5 s and linear curve
  // are not used; the remaining 0.75 s and cubicOut are.
  animateTo(value, 2.0f, 5.0f, &done, UIAnimation::AO_Continue, &owner, &UIEasing::linear);
  // Runs 0.75 s along cubicOut from t 0.25, rescaled to 0..1, from the value on screen.
  manager->advance(0.375f);
  // In numbers: cubicOut(0.25) = 0.578125 and cubicOut(0.625) = 0.947266, so e = 0.369141 /
  // 0.421875 = 0.875 and the value is about 1.822.
  const float e = (UIEasing::cubicOut(0.25f + 0.75f * 0.5f) - startEased) / (1.0f - startEased);
  EXPECT_NEAR(value.current(), startEased + (2.0f - startEased) * e, 1e-5f);
  manager->advance(0.375f);
  EXPECT_FLOAT_EQ(value.current(), 2.0f);
  manager->advance(0.0f);
  EXPECT_EQ(done.results, (std::vector<uint32_t>{EAS_Finished}));
}

TEST_F(AnimationFixture, ControllerWindowsRestrictValuesToSpansOfTheTimeline) {
  animatable<float> early(0.0f);
  animatable<float> late(0.0f);
  UIAnimationController* seen = nullptr;
  UIAnimation::animate(
      manager, 1.0f,
      [&](UIAnimationController* controller) {
        seen = controller;
        // A window applies to the assignments that follow it, so the order of these calls matters.
        // early runs from 0 to 0.5 s; late runs from 0.5 to 1 s, as its 0.5 at 0.75 s shows,
        // without the end being set again.
        controller->setEndFraction(0.5f);
        early = 1.0f;
        controller->setBeginFraction(0.5f);
        late = 1.0f;
      },
      {}, nullptr, UIAnimation::AO_Controller, nullptr);
  ASSERT_NE(seen, nullptr);
  manager->advance(0.25f);
  EXPECT_FLOAT_EQ(early.current(), 0.5f);
  EXPECT_FLOAT_EQ(late.current(), 0.0f);
  manager->advance(0.5f);
  EXPECT_FLOAT_EQ(early.current(), 1.0f);
  EXPECT_FLOAT_EQ(late.current(), 0.5f);
}

TEST_F(AnimationFixture, CurrentControllerFollowsTheInnermostBlock) {
  std::vector<UIAnimationController*> seen;
  UIAnimation::animate(
      manager, 1.0f,
      [&](UIAnimationController* outer) {
        seen.push_back(manager->currentController());
        // Even a block of zero duration has a controller of its own while it runs; afterwards the
        // outer one is current again, and outside of blocks there is none.
        UIAnimation::animate(
            manager, 0.0f, [&](UIAnimationController*) { seen.push_back(manager->currentController()); }, {},
            nullptr, UIAnimation::AO_Controller, nullptr);
        seen.push_back(manager->currentController());
        EXPECT_EQ(outer, seen[0]);
      },
      {}, nullptr, UIAnimation::AO_Controller, nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0], nullptr);
  EXPECT_NE(seen[1], nullptr);
  EXPECT_NE(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(manager->currentController(), nullptr);
}

TEST_F(AnimationFixture, StopAnimationsOfCancelsOnlyThatTarget) {
  int a = 0;
  int b = 0;
  // Declared before the values, so destroyed after them: y is still animated at the end of the
  // test, and its destruction reports to doneB.
  Completion doneA;
  Completion doneB;
  animatable<float> x(0.0f);
  animatable<float> y(0.0f);
  animateTo(x, 1.0f, 1.0f, &doneA, 0, &a);
  animateTo(y, 1.0f, 1.0f, &doneB, 0, &b);
  // The result is false although an animation was cancelled, so it does not tell whether there was
  // something to stop.
  EXPECT_FALSE(manager->stopAnimationsOf(&a));
  EXPECT_EQ(doneA.results, (std::vector<uint32_t>{EAS_Cancelled}));
  EXPECT_TRUE(doneB.results.empty());
  EXPECT_TRUE(y.isAnimating());
}

TEST_F(AnimationFixture, CompletionMayStartTheNextAnimation) {
  animatable<float> value(0.0f);
  Completion second;
  animateTo(value, 1.0f, 0.1f);
  // An empty block makes this animation a plain timer whose completion starts the next one.
  UIAnimation::animate(
      manager, 0.1f, {},
      [&](uint32_t, UIAnimationController*) { animateTo(value, 0.0f, 0.2f, &second); }, nullptr, 0, nullptr);
  manager->advance(0.1f);
  manager->advance(0.1f);  // both first animations end; the chained one starts
  EXPECT_TRUE(manager->isBusy());
  manager->advance(0.1f);
  // Half of the 0.2 s has passed: the advance that started the chained animation did not count
  // towards it.
  EXPECT_FLOAT_EQ(value.current(), 0.5f);
  manager->advance(0.1f);
  manager->advance(0.1f);
  EXPECT_EQ(second.results, (std::vector<uint32_t>{EAS_Finished}));
}

TEST_F(AnimationFixture, DestroyingAnAnimatedValueCancelsItsAnimation) {
  // Lives outside the inner scope because the destructor of the value calls back into it.
  Completion done;
  {
    animatable<float> value(0.0f);
    animateTo(value, 1.0f, 1.0f, &done);
  }
  EXPECT_EQ(done.results, (std::vector<uint32_t>{EAS_Cancelled}));
}

TEST_F(AnimationFixture, ACompletionMayStopTheAnimationsOfItsOwnTarget) {
  // The completion stops the animations of the target it animated (as one does before starting
  // the next animation on it), whether its animation ended, was cancelled by handle or by target.
  int owner = 0;
  // The ways to end are 0 by running out, 1 by handle, 2 by target and 3 by cancelAll.
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    animatable<float> value(0.0f);
    animatable<float> other(0.0f);
    std::vector<uint32_t> results;
    const uint64_t handle = UIAnimation::animate(
        manager, 0.2f, [&](UIAnimationController*) { value = 1.0f; },
        [&](uint32_t result, UIAnimationController*) {
          results.push_back(result);
          // Calls back into the manager while it is still ending this animation. The completion
          // must not run again from here, which the single entry in results confirms.
          manager->stopAnimationsOf(&owner);
          if (way != 3) manager->cancelAll();
        },
        nullptr, 0, &owner);
    Completion otherDone;
    animateTo(other, 1.0f, 1.0f, &otherDone, 0, &owner);
    if (way == 0) {
      manager->advance(0.2f);
      manager->advance(0.0f);
    } else if (way == 1) {
      EXPECT_TRUE(manager->cancel(handle));
    } else if (way == 2) {
      manager->stopAnimationsOf(&owner);
    } else {
      manager->cancelAll();
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], way == 0 ? EAS_Finished : EAS_Cancelled);
    // The second animation has the same owner, so it is cancelled in all four ways, at the latest
    // by the completion of the first.
    EXPECT_EQ(otherDone.results, (std::vector<uint32_t>{EAS_Cancelled}));
    EXPECT_FALSE(value.isAnimating());
    EXPECT_FALSE(other.isAnimating());
    manager->advance(0.0f);
    EXPECT_FALSE(manager->isBusy());
  }
}

}  // namespace
