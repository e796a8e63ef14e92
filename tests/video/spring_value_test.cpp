/*
 * Checks the spring integrator behind a released knob: the arithmetic of single steps, the
 * approach to rest, and how a long time is cut into steps.
 */
#include "video/view/spring_value.h"

#include <gtest/gtest.h>

namespace {

using video::SpringValue;
using video::stepSpring;

// A knob let go at 1.0 with its rest position at 0 and no velocity.
SpringValue released() { return SpringValue{0.0f, 1.0f, 0.01f, 0.2f, 0.0f, 0.0f}; }

TEST(SpringValueTest, OneStepOfFourPerPass) {
  SpringValue spring = released();
  stepSpring(spring, 4.0f, -1.0f, false);
  EXPECT_FLOAT_EQ(spring.distance, 1.0f);
  EXPECT_FLOAT_EQ(spring.velocity, -0.04f);
  EXPECT_FLOAT_EQ(spring.value, 0.84f);
  // The old velocity is damped as the spring pulls: -0.04 + (-0.01 * 0.84 - 0.2 * -0.04) * 4 =
  // -0.0416, and the value moves to 0.84 - 0.0416 * 4 = 0.6736.
  stepSpring(spring, 4.0f, -1.0f, false);
  EXPECT_FLOAT_EQ(spring.distance, 0.84f);
  EXPECT_FLOAT_EQ(spring.velocity, -0.0416f);
  EXPECT_FLOAT_EQ(spring.value, 0.6736f);
}

TEST(SpringValueTest, ReleasedKnobSpringsBackWithoutOvershoot) {
  SpringValue spring = released();
  float previous = spring.value;
  for (int pass = 0; pass < 40; ++pass) {
    stepSpring(spring, 4.0f, -1.0f, false);
    EXPECT_LT(spring.value, previous) << pass;
    EXPECT_GT(spring.value, 0.0f) << pass;
    previous = spring.value;
  }
  EXPECT_LT(spring.value, 0.01f);
}

TEST(SpringValueTest, RepeatSplitsTheTimeIntoStepsAndLastTakesTheRest) {
  SpringValue repeated = released();
  // Ten units in steps of four run as 4, 4 and 2.
  stepSpring(repeated, 10.0f, 4.0f, true);

  SpringValue single = released();
  stepSpring(single, 4.0f, -1.0f, false);
  stepSpring(single, 4.0f, -1.0f, false);
  stepSpring(single, 2.0f, -1.0f, false);
  EXPECT_FLOAT_EQ(repeated.value, single.value);
  EXPECT_FLOAT_EQ(repeated.velocity, single.velocity);

  SpringValue once = released();
  // Without repeat a single step of four is taken and the other six units are dropped.
  stepSpring(once, 10.0f, 4.0f, false);
  SpringValue first = released();
  stepSpring(first, 4.0f, -1.0f, false);
  EXPECT_FLOAT_EQ(once.value, first.value);
}

TEST(SpringValueTest, RepeatStopsOnceSettled) {
  SpringValue settled{0.5f, 0.5f, 0.01f, 0.2f, 0.0f, 0.0f};
  stepSpring(settled, 100.0f, 1.0f, true);
  EXPECT_FLOAT_EQ(settled.value, 0.5f);
  EXPECT_FLOAT_EQ(settled.velocity, 0.0f);
}

}  // namespace
