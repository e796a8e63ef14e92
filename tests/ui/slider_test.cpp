/*
 * Checks how a slider turns set values, wheel turns, presses and drags into a value, and how that
 * value places the knob, fill and labels. Requested values are snapped and limited in setValue,
 * and the geometry tests read rectangles that are valid only after a layout. The fixture's slider
 * is 220 x 44, and the tests start from the value 5 in the range 0 to 10. Reports from sliders
 * built by the fixture gather in one shared list, so a test that counts them clears it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/knob_view.h"
#include "ui/label.h"
#include "ui/slider.h"

namespace {

struct SliderTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<UISlider> slider;
  std::vector<float> reported;

  SliderTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    slider = make({220, 44});
  }
  std::shared_ptr<UISlider> make(UISize size) {
    auto s = std::make_shared<UISlider>(UIPoint{0, 0}, size, 1.0f);
    s->onValueChanged = [this](UISlider*, float v) { reported.push_back(v); };
    // Laid out at once, so that track and knob rectangles can be read as soon as the slider is
    // returned.
    s->updateLayout(true);
    return s;
  }
  // px and py are the pointer's previous position, which matters for drags. Coordinates are stored
  // as 16-bit integers, so a fraction is cut off.
  static UIInputEvent pointer(uint32_t type, float x, float y, float px = 0, float py = 0,
                              uint32_t kind = UIInputEvent::DK_Mouse) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = kind;
    e.pointer.touches[0].id = 1;
    e.pointer.touches[0].x = static_cast<int16_t>(x);
    e.pointer.touches[0].y = static_cast<int16_t>(y);
    e.pointer.touches[0].previousX = static_cast<int16_t>(px);
    e.pointer.touches[0].previousY = static_cast<int16_t>(py);
    return e;
  }
  bool wheel(float delta) {
    UIInputEvent e;
    e.type = UET_Wheel;
    e.wheel.x = 100;
    e.wheel.y = 20;
    e.wheel.verticalDelta = delta;
    return slider->onEvent(&e);
  }
};

TEST_F(SliderTest, ValuesSnapTowardsTheCurrentValueAndStayInTheRange) {
  struct Case {
    // Snapping goes towards the start value, not to the nearest step: from 5, 7.6 gives 7 and 2.4
    // gives 3. Requests outside 0 to 10 stop at the ends, and a request that leaves the value as
    // it was reports nothing.
    float start, asked, value;
  } cases[] = {{5, 7.6f, 7}, {5, 2.4f, 3}, {5, 14, 10}, {10, 12, 10}, {5, -3, 0}, {5, 5.0f, 5}};
  for (const Case& c : cases) {
    slider->setValue(c.start, false, false);
    // Cleared after the start value is set, so only the request below is counted.
    reported.clear();
    slider->setValue(c.asked, false, true);
    EXPECT_EQ(slider->getValue(), c.value) << c.start << " -> " << c.asked;
    EXPECT_EQ(reported.size(), c.value == c.start ? 0u : 1u);
  }
  // The last case left the value at 5, and a NaN must not replace it.
  slider->setValue(NAN, false, true);
  EXPECT_EQ(slider->getValue(), 5.0f);
}

TEST_F(SliderTest, TheWheelMovesAtLeastOneStep) {
  // A turn of 0.2 is less than a step but still moves one, from 5 to 6. A turn of -3 then moves
  // three, from 6 to 3.
  EXPECT_TRUE(wheel(0.2f));
  EXPECT_EQ(slider->getValue(), 6.0f);
  EXPECT_TRUE(wheel(-3.0f));
  EXPECT_EQ(slider->getValue(), 3.0f);
  UIInputEvent outside;
  outside.type = UET_Wheel;
  outside.wheel.x = 500;
  outside.wheel.y = 20;
  outside.wheel.verticalDelta = 1.0f;
  EXPECT_FALSE(slider->onEvent(&outside));
}

TEST_F(SliderTest, TrackKnobAndLabels) {
  EXPECT_TRUE(slider->isHorizontal());
  EXPECT_EQ(slider->getTrackRect(), (UIRect{7.5f, 21.5f, 212.5f, 22.5f}));
  // Value 5 of 0..10 over 204 pixels of travel; the knob grows by the insets of 5.
  EXPECT_FLOAT_EQ(slider->getKnobRect().left, 7.5f + 102.0f - 5.0f);
  EXPECT_FLOAT_EQ(slider->getKnobRect().width(), 11.0f);
  EXPECT_FLOAT_EQ(slider->getFillRect().right, slider->getKnobRect().left);
  EXPECT_EQ(slider->getValueLabel()->getText(), u"5");
  EXPECT_EQ(slider->getLimitLabel(false)->getText(), u"0");
  EXPECT_EQ(slider->getLimitLabel(true)->getText(), u"10");
  slider->setShowLimits(true);
  slider->updateLayout(false);
  // Showing the limits shortens the track by 20 at each end: 7.5 + 20 = 27.5 and 212.5 - 20 =
  // 192.5.
  EXPECT_EQ(slider->getTrackRect(), (UIRect{27.5f, 21.5f, 192.5f, 22.5f}));
  EXPECT_EQ(*slider->getLimitLabel(true)->getPosition(), (UIPoint{200, 12}));
  auto vertical = make({44, 220});
  EXPECT_FALSE(vertical->isHorizontal());
  // k = -(insets + extent) = 4 along the axis.
  EXPECT_EQ(vertical->getTrackRect(), (UIRect{21.5f, 7.0f, 22.5f, 213.0f}));
}

TEST_F(SliderTest, APressOnTheTrackJumpsThere) {
  slider->setMinimum(2);
  slider->setMaximum(12);
  slider->updateLayout(false);
  // 110 is the middle of the 220 wide slider, so the value is the middle of the range: 2 + 10 / 2
  // = 7.
  const UIInputEvent down = pointer(UET_PointerDown, 110, 22);
  EXPECT_TRUE(slider->onPointerDown(&down));
  EXPECT_EQ(slider->getValue(), 7.0f);
  EXPECT_EQ(slider->getDragState(), UISlider::DS_Dragging);  // the knob is under the pointer now
  const UIInputEvent outside = pointer(UET_PointerDown, 300, 22);
  EXPECT_FALSE(slider->onPointerDown(&outside));
}

TEST_F(SliderTest, AnEmptyRangeKeepsTheKnobAtTheStart) {
  slider->setMinimum(4);
  slider->setMaximum(4);
  slider->setValue(8, false, true);
  slider->updateLayout(false);
  EXPECT_EQ(slider->getValue(), 4.0f);
  // With minimum and maximum equal there is no fraction to compute, so the knob stays at the start
  // of the track: 7.5 less the inset of 5.
  EXPECT_FLOAT_EQ(slider->getKnobRect().left, 2.5f);
  const UIInputEvent down = pointer(UET_PointerDown, 150, 22);
  slider->onPointerDown(&down);
  const UIInputEvent drag = pointer(UET_PointerDrag, 170, 22, 150, 22);
  slider->onPointerDrag(&drag);
  EXPECT_EQ(slider->getValue(), 4.0f);
  // Taking 7.5 from each end of 15 leaves a track of length 0. Dividing the range by the travel
  // would not give a finite number, so the value per pixel is 0.
  auto tiny = make({15, 8});  // no travel: the track is not longer than the knob
  EXPECT_TRUE(std::isfinite(tiny->getKnobRect().top));
  EXPECT_EQ(tiny->getValuePerPixel(), 0.0f);
}

TEST_F(SliderTest, AMinimumAboveTheValueWaitsForTheNextSetValue) {
  slider->setMinimum(7);
  // Raising the minimum alone leaves the value out of range, so code that reads it in between can
  // see 5 with a minimum of 7. The next setValue brings it in.
  EXPECT_EQ(slider->getValue(), 5.0f);
  slider->setValue(6, false, false);
  EXPECT_EQ(slider->getValue(), 7.0f);
}

TEST_F(SliderTest, SlowDragsKeepMovingByWholeSteps) {
  for (bool horizontal : {true, false}) {
    auto s = make(horizontal ? UISize{220, 44} : UISize{44, 220});
    const UIRect knob = s->getKnobRect();
    UIPoint at{(knob.left + knob.right) / 2, (knob.top + knob.bottom) / 2};
    const UIInputEvent down = pointer(UET_PointerDown, at.x, at.y);
    ASSERT_TRUE(s->onPointerDown(&down));
    // One pixel at a time: about 20 pixels per step, rightwards or downwards.
    for (int i = 0; i < 45; ++i) {
      const UIPoint next{at.x + (horizontal ? 1 : 0), at.y + (horizontal ? 0 : 1)};
      const UIInputEvent drag = pointer(UET_PointerDrag, next.x, next.y, at.x, at.y);
      s->onPointerDrag(&drag);
      at = next;
    }
    EXPECT_EQ(s->getValue(), horizontal ? 7.0f : 3.0f);
  }
}

TEST_F(SliderTest, ATouchLiftsTheKnobWhileItDrags) {
  slider->setKnobLift(true);
  const UIRect knob = slider->getKnobRect();
  // DK_None in place of the default mouse kind is what makes this press lift the knob.
  const UIInputEvent down =
      pointer(UET_PointerDown, (knob.left + knob.right) / 2, 22, 0, 0, UIInputEvent::DK_None);
  ASSERT_TRUE(slider->onPointerDown(&down));
  EXPECT_EQ(slider->getDragState(), UISlider::DS_Lifted);
  EXPECT_TRUE(slider->getKnob()->isPressed());
  EXPECT_EQ(*slider->getKnob()->getSize(), (UISize{knob.width() + 20, knob.height() + 50}));
  // The knob grows 50 taller and its top moves up by 50, so the bottom edge stays where it was.
  EXPECT_EQ(slider->getKnob()->getPosition()->y, knob.top - 50);
  // The press event serves for the release too, since the handler is called directly.
  slider->onPointerUp(&down);
  EXPECT_FALSE(slider->getKnob()->isPressed());
  EXPECT_EQ(*slider->getKnob()->getPosition(), (UIPoint{knob.left, knob.top}));
}

TEST_F(SliderTest, TheDisplayFunctionShapesTheValueLabel) {
  // Only the value 0 is shown differently, as 12. The label follows setValue at once, even when
  // the change is not reported.
  slider->setValueDisplayFunction([](float v) { return v == 0.0f ? 12.0f : v; });
  slider->setValue(0, false, false);
  EXPECT_EQ(slider->getValueLabel()->getText(), u"12");
  slider->setValue(3, false, false);
  EXPECT_EQ(slider->getValueLabel()->getText(), u"3");
}

}  // namespace
