/*
 * Drives toggle buttons, a radio group of three and a two-half switch, then checks their state,
 * notifications and drawing. Taps are hand-built pointer events handed straight to a button's
 * handlers, and label taps call the label's recognizer action directly. The onChange callbacks
 * record or count what they receive, so a silent change can be told from a reported one. Buttons
 * live in shared_ptr, except in the death test, which depends on that owner being absent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/e_icon.h"
#include "ui/switch.h"
#include "ui/toggle_button.h"
#include "ui/toggle_button_group.h"

namespace {

UIInputEvent tap(uint32_t type, float x) {
  UIInputEvent e;
  e.type = type;
  e.pointer.touchCount = 1;
  e.pointer.deviceKind = UIInputEvent::DK_Mouse;
  e.pointer.touches[0].id = 1;
  e.pointer.touches[0].x = static_cast<int16_t>(x);
  e.pointer.touches[0].y = 5;
  return e;
}

// Press and release carry the same position and touch id, so together they form one complete tap.
// The x only matters when the button does not start at the window's left edge, as with the right
// half of a switch.
void click(UIToggleButton& b, float x = 5) {
  const UIInputEvent down = tap(UET_PointerDown, x);
  const UIInputEvent up = tap(UET_PointerUp, x);
  b.onPointerDown(&down);
  b.onPointerUp(&up);
}

struct GroupOfThree : ::testing::Test {
  uitest::FakeViewManager manager;
  std::vector<std::shared_ptr<UIToggleButton>> buttons;
  UIToggleButtonGroup group;
  std::vector<UIToggleButton*> reported;
  GroupOfThree() {
    for (int i = 0; i < 3; ++i) {
      buttons.push_back(std::make_shared<UIToggleButton>(UIPoint{}, UISize{20, 20}, std::u16string(u"x")));
      group.addButton(buttons.back());
    }
    group.onChange = [this](UIToggleButton* b) { reported.push_back(b); };
    // Unnotified, so every test starts with the first button chosen and an empty reported list
    // even though onChange is already set.
    buttons[0]->setChecked(true, false);
  }
  std::vector<bool> checked() const {
    std::vector<bool> out;
    for (const auto& b : buttons) out.push_back(b->isChecked());
    return out;
  }
};

TEST_F(GroupOfThree, ATapChoosesExclusivelyAndReportsOnce) {
  click(*buttons[1]);
  EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(reported, (std::vector<UIToggleButton*>{buttons[1].get()}));
  click(*buttons[1]);  // radio behaviour: nothing
  EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(group.getSelected(), buttons[1]);
}

TEST_F(GroupOfThree, SelectPastTheEndOrOfAGoneButtonIsIgnored) {
  group.select(3, true);
  EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
  group.select(2, false);
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(reported.empty());
  // Drops the fixture's reference and leaves a null entry in the vector. checked() dereferences
  // every entry, so from here on the buttons must be asked one by one.
  buttons[1].reset();
  group.select(1, true);
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(buttons[2]->isChecked());
  // Keys: Space on a checked radio member changes nothing but is handled.
  UIInputEvent space;
  space.type = UET_KeyDown;
  space.key.keyCode = UIK_Space;
  EXPECT_TRUE(buttons[2]->onKeyDown(&space));
  EXPECT_TRUE(buttons[2]->isChecked());
  EXPECT_TRUE(buttons[0]->onKeyDown(&space));
  // Exactly one entry: neither the two unnotified or ignored selects nor Space on the already
  // checked button reported anything. Only Space on the unchecked button 0 did, and it also
  // unchecked button 2.
  EXPECT_EQ(reported, (std::vector<UIToggleButton*>{buttons[0].get()}));
  EXPECT_FALSE(buttons[2]->isChecked());
}

TEST(ToggleButton, SetCheckedNotifiesOnlyOnChange) {
  auto b = std::make_shared<UIToggleButton>(UIPoint{}, UISize{20, 20}, 0u);
  EXPECT_EQ(b->getGlyph(true), iconGlyph(static_cast<EIcon>(0))[0]);
  EXPECT_EQ(b->getGlyph(false), iconGlyph(static_cast<EIcon>(1))[0]);
  int calls = 0;
  // A change made in code has no input event behind it, so the callback must get null and handlers
  // may not dereference the event blindly.
  b->onChange = [&calls](UIToggleButton*, const UIInputEvent* e) {
    EXPECT_EQ(e, nullptr);
    ++calls;
  };
  b->setChecked(true, true);
  // The button starts unchecked, so the first call is a change and this one is not; the count
  // stays at 1 although notification is requested both times.
  b->setChecked(true, true);
  EXPECT_EQ(calls, 1);
  auto switchKind = std::make_shared<UIToggleButton>(UIPoint{}, UISize{20, 20}, 2u);
  EXPECT_EQ(switchKind->getGlyph(true), 0xE070);
  EXPECT_EQ(switchKind->getGlyph(false), 0xE0A3);
}

TEST(ToggleButton, DrawsTheGlyphOfItsStateAndABorderInTheTitleColour) {
  uitest::FakeViewManager manager;
  auto b = std::make_shared<UIToggleButton>(UIPoint{}, UISize{20, 20}, 0u);
  // The mask 15 has its four low bits set, and the colour passed is all zeros. The frame is
  // nevertheless expected in the title colour of the normal state.
  b->setBorder(15, {0, 0, 0, 0}, 1.0f, UIToggleButton::TS_All, false);
  uitest::RecordingDrawContext ctx;
  ctx.beginFrame(20, 20, 1.0f);
  ctx.setSize({20, 20});
  float insets[4];
  const UIColor colors[2] = {};
  const float widths[4] = {};
  // The colours and widths handed in are all zero, so the inset of 1 checked next has to come from
  // the button's own border width.
  b->drawBackground(insets, &ctx, colors, widths);
  EXPECT_EQ(insets[0], 1.0f);
  const auto frame = ctx.callsOf(uitest::RecordingDrawContext::Op_FillRect);
  // Must be an ASSERT: the next line indexes frame[0], which would be out of bounds if nothing was
  // drawn.
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame[0].paint.color, b->getTitleColor(UIToggleButton::TS_Normal));
}

TEST(ToggleButton, AttachLabelAfterTheOldLabelDied) {
  auto b = std::make_shared<UIToggleButton>(UIPoint{}, UISize{20, 20}, 0u);
  auto first = std::make_shared<UIView>(UIPoint{}, UISize{50, 20});
  b->attachLabel(first);
  EXPECT_TRUE(first->getGestureRecognizers());
  // The button outlives its label here, so attaching the second one has to cope with a first label
  // that no longer exists.
  first.reset();
  auto second = std::make_shared<UIView>(UIPoint{}, UISize{50, 20});
  b->attachLabel(second);
  ASSERT_TRUE(second->getGestureRecognizers());
  EXPECT_EQ(second->getUserInteraction(), 1);
  // The label's tap flips the button.
  second->getGestureRecognizers()->action(second->getGestureRecognizers().get(), nullptr);
  EXPECT_TRUE(b->isChecked());
  // A disabled button keeps its label readable (not dimmed) and unticked by its taps.
  b->setEnabled(false);
  EXPECT_TRUE(second->isEnabled());
  second->getGestureRecognizers()->action(second->getGestureRecognizers().get(), nullptr);
  EXPECT_TRUE(b->isChecked());
  b->setEnabled(true);
  second->getGestureRecognizers()->action(second->getGestureRecognizers().get(), nullptr);
  // The tap while disabled was dropped rather than deferred: the state was still true, so a single
  // tap after enabling turns it false.
  EXPECT_FALSE(b->isChecked());
}

TEST(ToggleButtonDeathTest, AttachLabelNeedsASharedOwner) {
  // Lives on the stack with no shared_ptr owner, which is the precondition attachLabel enforces by
  // aborting with the message matched below.
  UIToggleButton plain(UIPoint{}, UISize{20, 20}, 0u);
  auto label = std::make_shared<UIView>(UIPoint{}, UISize{50, 20});
  EXPECT_DEATH(plain.attachLabel(label), "owned by a std::shared_ptr");
}

TEST(Switch, HalvesAndSetOn) {
  uitest::FakeViewManager manager;
  auto s = std::make_shared<UISwitch>(UIPoint{}, UISize{80, 30});
  int calls = 0;
  s->onChange = [&calls](UISwitch*) { ++calls; };
  EXPECT_FALSE(s->isOn());
  EXPECT_EQ(s->getHalf(false)->getTitle(), u"0");
  EXPECT_EQ(s->getHalf(true)->getTitle(), u"1");
  // Each row is a setOn call and the state and running call count expected after it. Rows two and
  // three set true on a switch that is already on and still raise the count to 1 and 2: unlike
  // setChecked on a button, setOn notifies whenever it is asked to.
  struct Step {
    bool on;
    bool notify;
    bool isOn;
    int calls;
  } steps[] = {{true, false, true, 0}, {true, true, true, 1}, {true, true, true, 2}, {false, true, false, 3}};
  for (const Step& st : steps) {
    s->setOn(st.on, st.notify);
    EXPECT_EQ(s->isOn(), st.isOn);
    EXPECT_EQ(calls, st.calls);
  }
  s->updateLayout(true);  // places the halves in window coordinates
  // With a width of 80 the on half spans 40 to 80, so x = 50 lies inside it. The switch was left
  // off by the last step, so this tap turns it on and makes the fourth call.
  click(*s->getHalf(true), 50);
  EXPECT_TRUE(s->isOn());
  EXPECT_EQ(calls, 4);
  // No updateLayout follows: setSize alone must place the halves again, each 100 / 2 = 50 wide.
  s->setSize({100, 30});
  EXPECT_EQ(s->getHalf(true)->getPosition()->x, 50);
  EXPECT_EQ(s->getHalf(false)->getSize()->width, 50);
}

}  // namespace
