/*
 * Checks a spin box whose value moves by one step per wheel event or button press, and repeats
 * while a button is held. Pressing the up button steps at once and puts an entry in the fake
 * manager's run loop; ticking that loop by hand plays the part of time passing. The repeat waits
 * for an initial delay, then steps on an interval, and must stop however the press ends. The last
 * test checks the frames and preferred size of each style.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/button.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/label.h"
#include "ui/spin_box.h"

namespace {

struct SpinBoxTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<UISpinBox> box;
  std::vector<int32_t> reported;

  SpinBoxTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    box = std::make_shared<UISpinBox>(UIPoint{0, 0}, UISize{70, 75}, UISpinBox::SS_Compact, u"fps");
    // Only changes made through the wheel or buttons are expected here; setValue stays silent.
    box->onValueChanged = [this](UISpinBox*, int32_t v) { reported.push_back(v); };
  }

  static UIInputEvent pointer(uint32_t type, float x, float y) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_Mouse;
    e.pointer.touches[0].id = 1;
    e.pointer.touches[0].x = static_cast<int16_t>(x);
    e.pointer.touches[0].y = static_cast<int16_t>(y);
    return e;
  }
  bool wheel(float delta, int32_t x = 10, int32_t y = 10) {
    // The default point (10, 10) lies inside the 70 x 75 box; other points test that the wheel is
    // ignored outside it.
    UIInputEvent e;
    e.type = UET_Wheel;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.verticalDelta = delta;
    return box->onEvent(&e);
  }
  // Presses the up button (its middle is at y 12).
  void pressUp() {
    const UIInputEvent e = pointer(UET_PointerDown, 35, 12);
    box->getUpButton()->onPointerDown(&e);
  }
  // The position can be moved off the button, for a release that ends a drag elsewhere.
  void releaseUp(float x = 35, float y = 12) {
    const UIInputEvent e = pointer(UET_PointerUp, x, y);
    box->getUpButton()->onPointerUp(&e);
  }
};

TEST_F(SpinBoxTest, StepsStayWithinTheRange) {
  struct Case {
    int32_t start;
    int8_t step;
    bool up;
    int32_t value;
    bool reported;
  } cases[] = {
      {1000, 1, true, 1000, false},
      {1, 3, false, 0, true},  // clamped, never -2
      {999, 3, true, 1000, true},
      {0, 1, false, 0, false},
      {10, 1, true, 11, true},
  };
  for (const Case& c : cases) {
    reported.clear();
    box->setValue(c.start);
    box->setStep(c.step);
    // A delta of 0 counts as up, and the size of the delta does not scale the step: -0.3 with step
    // 3 asks for 1 - 3 = -2, which stops at 0. The event is taken even when the value cannot move.
    EXPECT_TRUE(wheel(c.up ? 0.0f : -0.3f));
    // The cast makes the 8-bit step print as a number rather than as a character.
    EXPECT_EQ(box->getValue(), c.value) << c.start << " step " << int(c.step);
    EXPECT_EQ(reported.empty(), !c.reported);
  }
  EXPECT_FALSE(wheel(1.0f, 200, 10));  // outside the view
}

TEST_F(SpinBoxTest, SetValueShowsItWithoutAReport) {
  box->setValue(5);
  EXPECT_EQ(box->getValueLabel()->getText(), u"5");
  EXPECT_TRUE(reported.empty());
  // At the upper end a press changes nothing, so it must not report either.
  box->setValue(1000);
  pressUp();
  releaseUp();
  EXPECT_TRUE(reported.empty());
}

TEST_F(SpinBoxTest, APressAndReleaseWithinTheDelayStepsOnce) {
  pressUp();
  // The press has registered its repeat with the run loop.
  EXPECT_EQ(manager.runLoop.size(), 1u);
  // The second argument stays 0 throughout these tests, so the repeat runs on the elapsed
  // milliseconds alone.
  manager.runLoop.tick(300, 0);
  releaseUp();
  // Another 1000 ms would bring several steps if the release had not ended the repeat.
  for (int i = 0; i < 10; ++i) manager.runLoop.tick(100, 0);
  EXPECT_EQ(reported, (std::vector<int32_t>{1}));
  EXPECT_EQ(manager.runLoop.size(), 0u);
}

TEST_F(SpinBoxTest, HoldingRepeatsAfterTheDelayInFramesOverTheInterval) {
  pressUp();
  struct Tick {
    uint32_t ms;
    int32_t value;
  } ticks[] = {
      {500, 1},  // not beyond 500 ms yet
      {1, 1},    // the delay is over; the count starts again
      {50, 1},   // not beyond the interval
      {1, 2},
      {30, 2},
      {30, 3},
      {120, 4},  // one step per frame, however long
  };
  // The rows build on each other: each tick adds to the count left by the one before, so their
  // order matters. For instance 30 ms is too short for a step, but the next 30 make 60, beyond the
  // interval of 50.
  for (const Tick& t : ticks) {
    manager.runLoop.tick(t.ms, 0);
    EXPECT_EQ(box->getValue(), t.value) << t.ms;
  }
  releaseUp();
  manager.runLoop.tick(60, 0);
  EXPECT_EQ(box->getValue(), 4);
  EXPECT_EQ(manager.runLoop.size(), 0u);
}

TEST_F(SpinBoxTest, APressSoonAfterAClickWaitsTheWholeDelayAgain) {
  pressUp();
  manager.runLoop.tick(400, 0);
  releaseUp();
  manager.runLoop.tick(150, 0);  // the first press's delay ends while nothing is held
  pressUp();
  EXPECT_EQ(box->getValue(), 2);
  // Eight ticks stay within the 500 ms delay. The ninth makes 540 and only ends the delay, which
  // restarts the count; the tenth adds 60, beyond the interval, and gives the step to 3.
  for (int i = 0; i < 8; ++i) manager.runLoop.tick(60, 0);  // 480 ms
  EXPECT_EQ(box->getValue(), 2) << "the held button repeated before its delay";
  manager.runLoop.tick(60, 0);
  manager.runLoop.tick(60, 0);
  EXPECT_EQ(box->getValue(), 3);
  releaseUp();
}

TEST_F(SpinBoxTest, DraggingOffTheButtonStopsTheRepeat) {
  pressUp();
  // y 200 is far below the box, so the button is no longer under the pointer when it is released.
  const UIInputEvent drag = pointer(UET_PointerDrag, 35, 200);
  box->getUpButton()->onPointerDrag(&drag);
  releaseUp(35, 200);
  for (int i = 0; i < 10; ++i) manager.runLoop.tick(100, 0);
  EXPECT_EQ(box->getValue(), 1);
  EXPECT_EQ(manager.runLoop.size(), 0u);
}

// A held button that loses its press without a release: the press cancelled, or the button
// losing the focus when a modal comes up over it (the release then goes elsewhere).
TEST_F(SpinBoxTest, AHeldButtonWhosePressEndsWithoutAReleaseStopsTheRepeat) {
  const struct Case {
    const char* name;
    bool cancel;
  } cases[] = {{"cancelled", true}, {"resigned", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share the box, so the value is put back to 0 and the expected 1 comes from the
    // press alone.
    box->setValue(0);
    pressUp();
    // 400 ms is still inside the delay, so the press ends before the first repeat is due.
    manager.runLoop.tick(400, 0);
    if (c.cancel) {
      const UIInputEvent cancel = pointer(UET_PointerCancel, 35, 12);
      box->getUpButton()->onPointerCancel(&cancel, 0);
    } else {
      std::shared_ptr<UIView> none;
      box->getUpButton()->didResignFirstResponder(none);
    }
    for (int i = 0; i < 20; ++i) manager.runLoop.tick(100, 0);
    EXPECT_EQ(box->getValue(), 1);
    EXPECT_EQ(manager.runLoop.size(), 0u);
  }
}

TEST_F(SpinBoxTest, FramesAndPreferredSizePerStyle) {
  struct Case {
    uint32_t style;
    UIRect up, value, unit, down;
    UISize preferred;
  } cases[] = {
      {UISpinBox::SS_Compact, {0, 0, 60, 30}, {0, 30, 30, 60}, {30, 30, 60, 60}, {0, 60, 60, 90}, {70, 75}},
      {UISpinBox::SS_Tall, {0, 0, 60, 22.5f}, {0, 22.5f, 60, 45}, {0, 45, 60, 67.5f}, {0, 67.5f, 60, 90}, {35, 100}},
      {UISpinBox::SS_Narrow, {0, 0, 60, 30}, {0, 30, 60, 60}, UIRect::none(), {0, 60, 60, 90}, {35, 75}},
  };
  const auto frame = [](const UIView& v) {
    UIRect r;
    v.getFrame(&r);
    return r;
  };
  // Frames are compared with a tolerance, as dividing the size into rows can leave small rounding
  // differences.
  const auto near = [](const UIRect& a, const UIRect& b) {
    return std::abs(a.left - b.left) < 0.01f && std::abs(a.top - b.top) < 0.01f && std::abs(a.right - b.right) < 0.01f &&
           std::abs(a.bottom - b.bottom) < 0.01f;
  };
  for (const Case& c : cases) {
    for (bool resized : {false, true}) {
      auto b = std::make_shared<UISpinBox>(UIPoint{0, 0}, resized ? UISize{40, 40} : UISize{60, 90}, c.style, nullptr);
      // Growing from 40 x 40 must give the same frames as building at 60 x 90, so the children are
      // laid out again on a resize.
      if (resized) b->setSize({60, 90});
      EXPECT_TRUE(near(frame(*b->getUpButton()), c.up)) << c.style << resized;
      EXPECT_TRUE(near(frame(*b->getValueLabel()), c.value)) << c.style << resized;
      EXPECT_TRUE(near(frame(*b->getDownButton()), c.down)) << c.style << resized;
      EXPECT_EQ(b->getUnitLabel() == nullptr, c.style == UISpinBox::SS_Narrow);
      if (b->getUnitLabel()) {
        EXPECT_TRUE(near(frame(*b->getUnitLabel()), c.unit)) << c.style << resized;
      }
      UIRect bounds;
      b->getContentBounds(&bounds);
      // The preferred size depends on the style, not on the actual 60 x 90.
      EXPECT_EQ(bounds.size(), c.preferred);
    }
  }
}

}  // namespace
