#include "ui/utils/ui_delayed_toggle.h"

#include <gtest/gtest.h>

#include "kit/manual_clock.h"
#include "ui/core/animation/ui_animation_manager.h"

namespace {

struct DelayedToggleTest : ::testing::Test {
  uitest::ManualClock clock;
  UIDelayedToggle toggle{0.35f, UIEasing::cubicInOut};
  int shown = 0;
  int hidden = 0;

  DelayedToggleTest() {
    toggle.onShown = [this] { ++shown; };
    toggle.onHidden = [this] { ++hidden; };
  }
  void TearDown() override {
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
};

TEST_F(DelayedToggleTest, ShowArrivesAfterItsDelayAndDuration) {
  toggle.show(0.0f, 0.5f);
  EXPECT_TRUE(toggle.isPending());
  EXPECT_EQ(shown, 1);  // the action runs inside the animation, so its values fade in
  clock.advanceFrames(5, 0.1f);
  EXPECT_NE(toggle.state(), UIDelayedToggle::S_Shown);
  EXPECT_FALSE(toggle.isShown());
  clock.advanceFrames(6, 0.1f);
  EXPECT_EQ(toggle.state(), UIDelayedToggle::S_Shown);
  EXPECT_TRUE(toggle.isShown());
  EXPECT_EQ(hidden, 0);
}

TEST_F(DelayedToggleTest, TheSameDelayTwiceStartsOneAnimation) {
  toggle.show(0.0f, 0.2f);
  clock.advance(0.1f);
  toggle.show(0.0f, 0.2f);
  EXPECT_EQ(shown, 1);
  // The first animation ends at 0.7 s (its last frame shows the final values once); a second
  // one, started at 0.1 s, would hold the state until 0.8 s.
  clock.advanceFrames(6, 0.1f);
  EXPECT_EQ(toggle.state(), UIDelayedToggle::S_Shown);
}

TEST_F(DelayedToggleTest, AutoHideFollowsTheArrival) {
  toggle.show(1.0f, 0.0f);
  clock.advanceFrames(4, 0.1f);
  EXPECT_EQ(hidden, 0);
  EXPECT_TRUE(toggle.isPending());
  clock.advance(0.1f);  // arrives: the hide starts, its values fading after the 1 s delay
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(toggle.isPending());
  clock.advanceFrames(10, 0.1f);
  EXPECT_NE(toggle.state(), UIDelayedToggle::S_Hidden);
  clock.advanceFrames(6, 0.1f);
  EXPECT_EQ(toggle.state(), UIDelayedToggle::S_Hidden);
}

TEST_F(DelayedToggleTest, PendingShowWithAutoHideHidesAShownToggle) {
  toggle.show(0.0f, 0.0f);
  clock.advanceFrames(5, 0.1f);
  ASSERT_TRUE(toggle.isShown());
  toggle.show(0.0f, 0.0f);  // pending, no auto-hide: nothing
  EXPECT_EQ(hidden, 0);
  EXPECT_TRUE(toggle.isPending());
  toggle.show(0.3f, 0.0f);
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(toggle.isPending());
}

TEST_F(DelayedToggleTest, HideWhenNotPendingDoesNothing) {
  toggle.hide(0.0f);
  toggle.hide(0.6f);
  EXPECT_EQ(hidden, 0);
  EXPECT_EQ(toggle.state(), UIDelayedToggle::S_Hidden);
}

TEST_F(DelayedToggleTest, HideAfterShownAnimatesBackAfterItsDelay) {
  toggle.show(0.0f, 0.0f);
  clock.advanceFrames(5, 0.1f);
  toggle.hide(0.6f);
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(toggle.isPending());
  clock.advanceFrames(6, 0.1f);
  EXPECT_NE(toggle.state(), UIDelayedToggle::S_Hidden);
  clock.advanceFrames(5, 0.1f);
  EXPECT_EQ(toggle.state(), UIDelayedToggle::S_Hidden);
}

// A toggle not yet arrived with the same delay as before changes state at once, without an
// animation of its own.
TEST_F(DelayedToggleTest, UnchangedDelayWhileChangingSwitchesAtOnce) {
  toggle.show(0.0f, 0.0f);
  clock.advance(0.1f);
  ASSERT_EQ(toggle.state(), UIDelayedToggle::S_Changing);
  toggle.hide(0.0f);
  EXPECT_EQ(hidden, 1);
  toggle.show(0.0f, 0.0f);
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(toggle.isPending());
}

// The last show decides about the auto-hide, also one that comes while the toggle is on its way
// to shown or while its auto-hide waits (a notice line told again before it went).
TEST(DelayedToggle, TheLastShowDecidesTheAutoHide) {
  struct Case {
    const char* name;
    float first;        // auto-hide delay of the first show
    float secondAfter;  // seconds later, the second show
    float second;
    bool shownAtEnd;
    int hiddenCalls;
  };
  const Case cases[] = {
      {"a staying show on the way to shown", 1.0f, 0.1f, 0.0f, true, 0},
      {"an auto-hiding show on the way to shown", 0.0f, 0.1f, 1.0f, false, 1},
      {"an auto-hiding show while the auto-hide waits", 1.0f, 0.9f, 1.0f, false, 2},
      {"a staying show while the auto-hide waits", 1.0f, 0.9f, 0.0f, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::ManualClock clock;
    UIDelayedToggle toggle(0.35f, UIEasing::cubicInOut);
    int hidden = 0;
    toggle.onHidden = [&] { ++hidden; };
    toggle.show(c.first, 0.0f);
    clock.advanceFrames(static_cast<int>(c.secondAfter * 10.0f + 0.5f), 0.1f);
    toggle.show(c.second, 0.0f);
    // A second after it still there; long after (1 s of delay and 0.35 s of fading) settled.
    clock.advanceFrames(10, 0.1f);
    EXPECT_NE(toggle.state(), UIDelayedToggle::S_Hidden);
    clock.advanceFrames(30, 0.1f);
    EXPECT_EQ(toggle.isShown(), c.shownAtEnd);
    EXPECT_EQ(toggle.state(), c.shownAtEnd ? UIDelayedToggle::S_Shown : UIDelayedToggle::S_Hidden);
    EXPECT_EQ(hidden, c.hiddenCalls);
  }
}

TEST(DelayedToggle, DestructionStopsItsAnimation) {
  int shownCount = 0;
  {
    UIDelayedToggle toggle(0.35f, UIEasing::cubicInOut);
    toggle.onShown = [&] { ++shownCount; };
    toggle.show(0.5f, 0.0f);
  }
  uitest::ManualClock clock;
  clock.advanceFrames(20, 0.1f);  // the auto-hide completion must not reach the destroyed toggle
  EXPECT_EQ(shownCount, 1);
  EXPECT_FALSE(UIAnimation::manager()->isBusy());
}

}  // namespace
