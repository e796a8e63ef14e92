/*
 * Sends keyboard overlap events to a view inside a parent and checks that its top edge moves while
 * its bottom edge stays, and that the shift is undone at the end, on an outside resize and on
 * detaching. A begin event has to come first, since a change without it alters nothing. The last
 * test covers the keyboard singleton, whose polls succeed without calling back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_view_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/osk_aware_view.h"
#include "ui/utils/onscreenkeyboard.h"

namespace {

UIInputEvent overlap(uint32_t kind, float delta) {
  UIInputEvent e;
  e.type = UET_KeyboardOverlap;
  e.keyboardOverlap.mode = kind;
  e.keyboardOverlap.keyboard = nullptr;
  e.keyboardOverlap.delta = delta;
  return e;
}

struct OskAwareViewTest : ::testing::Test {
  uitest::FakeViewManager manager;
  std::shared_ptr<UIView> parent = std::make_shared<UIView>(UIPoint{}, UISize{400, 600});
  std::shared_ptr<UIOskAwareView> view = std::make_shared<UIOskAwareView>(UIPoint{0, 100}, UISize{400, 300});
  OskAwareViewTest() { parent->addSubview(view); }
  void send(uint32_t kind, float delta) {
    // The event counts as handled even when it alters nothing, as with a change before any begin.
    const UIInputEvent e = overlap(kind, delta);
    EXPECT_TRUE(view->onEvent(&e));
  }
};

// A delta is relative to the previous event and negative while the keyboard takes room. The begin
// with -80 moves y from 100 to 180 and cuts the height from 300 to 220, so the bottom stays at
// 400. The deltas from begin to end add up to zero: -80 - 20 + 100.
TEST_F(OskAwareViewTest, FollowsTheShiftAndReturns) {
  struct Step {
    uint32_t kind;
    float delta;
    float y;
    float height;
    bool shifted;
  } steps[] = {
      {KOM_Change, -50, 100, 300, false},  // not shifted: unchanged
      {KOM_Begin, -80, 180, 220, true},
      {KOM_Change, -20, 200, 200, true},
      {KOM_End, 100, 100, 300, false},
  };
  // The steps share one view, so each starts from the state the previous one left.
  for (const Step& s : steps) {
    send(s.kind, s.delta);
    EXPECT_EQ(view->getPosition()->y, s.y) << s.kind;
    EXPECT_EQ(view->getSize()->height, s.height) << s.kind;
    EXPECT_EQ(view->isShifted(), s.shifted) << s.kind;
  }
}

// The difference to the shifted height is carried over to the original one: 250 - 220 = 30, and
// 300 + 30 = 330. The new width is taken as it is.
TEST_F(OskAwareViewTest, AnOutsideResizeEndsTheShiftAndKeepsTheNewSize) {
  send(KOM_Begin, -80);
  view->setSize({350, 250});  // 30 narrower and 30 taller than the shifted 220
  EXPECT_FALSE(view->isShifted());
  EXPECT_EQ(view->getSize()->width, 350);
  EXPECT_EQ(view->getSize()->height, 330);
  EXPECT_EQ(view->getPosition()->y, 100);
}

TEST_F(OskAwareViewTest, DetachingWhileShiftedRestores) {
  send(KOM_Begin, -80);
  // The fixture's own pointer keeps the view alive after its parent lets go. No end event follows,
  // so detaching itself has to restore position and height.
  view->removeFromParent(false);
  EXPECT_FALSE(view->isShifted());
  EXPECT_EQ(view->getSize()->height, 300);
  EXPECT_EQ(view->getPosition()->y, 100);
}

TEST(OnScreenKeyboard, PollsReportNothing) {
  OnScreenKeyboard* keyboard = OnScreenKeyboard::instance();
  int shown = 0;
  int hidden = 0;
  keyboard->onShowing = [&shown](const UIRect&) { ++shown; };
  keyboard->onHiding = [&hidden]() { ++hidden; };
  keyboard->attachWindow(reinterpret_cast<void*>(0x1));
  EXPECT_TRUE(keyboard->pollOSKLocation({}));
  EXPECT_TRUE(keyboard->isTextInputActive());
  keyboard->invalidateLocation();
  EXPECT_TRUE(keyboard->pollOSKLocation({}));
  keyboard->raiseFocusChanged();
  EXPECT_FALSE(keyboard->isTextInputActive());
  // A marker value: the refused call must leave the output as it was.
  intptr_t result = 7;
  EXPECT_FALSE(keyboard->handleGetObject(0, -25, &result));
  EXPECT_EQ(result, 7);
  EXPECT_EQ(shown + hidden, 0);
  // The callbacks hold references to this test's counters, so the instance is released before
  // those go out of scope.
  OnScreenKeyboard::releaseInstance();
}

}  // namespace
