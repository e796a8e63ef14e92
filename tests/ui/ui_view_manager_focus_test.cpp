#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/view_manager_harness.h"
#include "ui/text_field.h"

namespace {

using uitest::ProbeView;
using uitest::ViewManagerHarness;

UIInputEvent tab(uint32_t type = UET_KeyDown) { return uitest::keyRecord(type, UIK_Tab); }

void link(const std::shared_ptr<ProbeView>& from, const std::shared_ptr<ProbeView>& to) {
  std::shared_ptr<UIView> next = to;
  from->setNextFirstResponder(next);
}

// A chain a -> b -> c down the left, and two lone heads: d right of a, e further down.
// Reading keys (left + top x 600): a 6010, d 6300, b 36010, c 66010, e 120300.
struct TabScene {
  ViewManagerHarness h;
  std::shared_ptr<ProbeView> a = h.probe("a", {10, 10}, {100, 30});
  std::shared_ptr<ProbeView> b = h.probe("b", {10, 60}, {100, 30});
  std::shared_ptr<ProbeView> c = h.probe("c", {10, 110}, {100, 30});
  std::shared_ptr<ProbeView> d = h.probe("d", {300, 10}, {100, 30});
  std::shared_ptr<ProbeView> e = h.probe("e", {300, 200}, {100, 30});
  TabScene() {
    link(a, b);
    link(b, c);
    d->resetNextFirstResponder();
    e->resetNextFirstResponder();
    h.root->updateLayout(false);
  }
};

TEST(UIViewManagerFocus, TabFollowsTheChainThenReadingOrderThenWraps) {
  TabScene s;
  s.h.focus(s.a);
  struct Step {
    uint32_t type;
    bool consumed;
    UIView* responder;
  };
  const Step steps[] = {
      {UET_KeyDown, true, s.b.get()},
      {UET_KeyDown, true, s.c.get()},
      // The end of the chain: the head after c in reading order, in the same press.
      {UET_KeyDown, true, s.e.get()},
      // Nothing after e: the key is left to the window, which sends it again unhandled.
      {UET_KeyDown, false, s.e.get()},
      {UET_UnhandledKeyDown, true, s.a.get()},
      // The unhandled delivery from a chain member starts at the first head.
      {UET_UnhandledKeyDown, true, s.a.get()},
  };
  for (const Step& step : steps) {
    UIInputEvent record = tab(step.type);
    EXPECT_EQ(s.h.send(record), step.consumed);
    EXPECT_EQ(s.h.responder(), step.responder);
  }
  // From d, reading order goes on to the next head below.
  s.h.focus(s.d);
  EXPECT_TRUE(s.h.send(tab()));
  EXPECT_EQ(s.h.responder(), s.e.get());
}

TEST(UIViewManagerFocus, TabSkipsMembersThatCannotTakeTheFocus) {
  TabScene s;
  s.b->setEnabled(false);
  s.h.focus(s.a);
  EXPECT_TRUE(s.h.send(tab()));
  EXPECT_EQ(s.h.responder(), s.c.get());
  s.c->setHidden(true);
  s.h.focus(s.a);
  s.b->setEnabled(true);
  s.b->setHidden(true);
  // Neither member can take it: reading order after a finds d.
  EXPECT_TRUE(s.h.send(tab()));
  EXPECT_EQ(s.h.responder(), s.d.get());
}

TEST(UIViewManagerFocus, TiesInReadingOrderGoToTheFirstInTheWalk) {
  ViewManagerHarness h;
  auto start = h.probe("start", {10, 10}, {50, 20});
  auto first = h.probe("first", {100, 300}, {50, 20});
  auto second = h.probe("second", {100, 300}, {50, 20});
  for (const auto& view : {start, first, second}) view->resetNextFirstResponder();
  h.focus(start);
  EXPECT_TRUE(h.send(tab()));
  EXPECT_EQ(h.responder(), first.get());
}

TEST(UIViewManagerFocus, AHeadOutsideTheWindowNeverWinsTheFirstSearch) {
  ViewManagerHarness h;
  auto outside = h.probe("outside", {900, 700}, {50, 20});
  outside->resetNextFirstResponder();
  EXPECT_FALSE(h.send(tab(UET_UnhandledKeyDown)));
  EXPECT_EQ(h.responder(), nullptr);
}

TEST(UIViewManagerFocus, TabWithoutHeadsOrKeysIsNotConsumed) {
  ViewManagerHarness h;
  h.probe("plain", {10, 10}, {50, 20});
  EXPECT_FALSE(h.send(tab()));
  EXPECT_FALSE(h.send(tab(UET_UnhandledKeyDown)));
  EXPECT_EQ(h.responder(), nullptr);
  EXPECT_FALSE(h.manager->handleTabKey(uitest::keyRecord(UET_KeyDown, UIK_Enter)));
}

TEST(UIViewManagerFocus, AModalConfinesTheFocus) {
  TabScene s;
  auto controller = s.h.modal("m", {200, 200}, {400, 300}, MM_Dimmed);
  s.h.settle();
  auto inside = s.h.probe("inside", {20, 20}, {100, 30}, controller->probe());
  auto inside2 = s.h.probe("inside2", {20, 80}, {100, 30}, controller->probe());
  inside->resetNextFirstResponder();
  inside2->resetNextFirstResponder();
  s.h.root->updateLayout(false);
  EXPECT_TRUE(s.h.send(tab(UET_UnhandledKeyDown)));
  EXPECT_EQ(s.h.responder(), inside.get());
  EXPECT_TRUE(s.h.send(tab()));
  EXPECT_EQ(s.h.responder(), inside2.get());
  // e comes after inside2 in reading order but lies under the modal.
  EXPECT_FALSE(s.h.send(tab()));
  EXPECT_TRUE(s.h.send(tab(UET_UnhandledKeyDown)));
  EXPECT_EQ(s.h.responder(), inside.get());
}

// A modal or popover that goes gives the focus back to the view that held it, at once and with or
// without its fade; not when that view left meanwhile, and not past a modal still above it.
TEST(UIViewManagerFocus, TheFocusGoesBackWhereItWasWhenAModalCloses) {
  struct Case {
    const char* name;
    uint32_t dismissMode;
    bool removeTheHolder;
    bool stackSecond;
    const char* expected;  // the responder's name after the dismissals, or "" for none
  };
  const Case cases[] = {
      {"faded", 1, false, false, "b"},
      {"at once", 0, false, false, "b"},
      {"the holder left", 1, true, false, ""},
      {"one of two stacked", 1, false, true, "inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabScene s;
    s.h.focus(s.b);
    ASSERT_EQ(s.h.responder(), s.b.get());
    auto first = s.h.modal("m", {200, 200}, {400, 300}, MM_Dimmed);
    s.h.settle();
    EXPECT_EQ(s.h.responder(), nullptr);
    auto inside = s.h.probe("inside", {20, 20}, {100, 30}, first->probe());
    inside->resetNextFirstResponder();
    s.h.root->updateLayout(false);
    if (c.stackSecond) {
      s.h.focus(inside);
      s.h.modal("m2", {250, 250}, {200, 100}, MM_Plain);
      s.h.settle();
    }
    if (c.removeTheHolder) s.b->removeFromParent(true);
    s.h.manager->dismissModal(c.dismissMode);
    if (c.dismissMode == 0) {
      EXPECT_EQ(s.h.responder(), c.expected[0] ? (c.stackSecond ? inside.get() : s.b.get()) : nullptr);
    }
    s.h.settle();
    const UIView* expected = !c.expected[0] ? nullptr : c.stackSecond ? inside.get() : s.b.get();
    EXPECT_EQ(s.h.responder(), expected);
    s.h.manager->dismissAllModals();
    s.h.settle();
  }
}

TEST(UIViewManagerFocus, ARingOfViewsThatRefuseTheFocusEnds) {
  struct Case {
    const char* name;
    bool hidden;     // the other members are hidden
    bool keepFocus;  // the other members keep the focus they are given
  };
  for (const Case c : {Case{"hidden members", true, true}, Case{"members that refuse", false, false}}) {
    SCOPED_TRACE(c.name);
    ViewManagerHarness h;
    auto a = h.probe("a", {10, 10}, {100, 30});
    auto b = h.probe("b", {10, 60}, {100, 30});
    auto x = h.probe("x", {10, 110}, {100, 30});
    link(a, b);
    link(b, x);
    link(x, a);
    for (const auto& view : {b, x}) {
      view->setHidden(c.hidden);
      view->keepsFocus = c.keepFocus;
    }
    h.focus(a);
    // Every member is someone's next, so no head follows in reading order either.
    EXPECT_FALSE(h.send(tab()));
  }
}

// A field of 100 x 30 in the content layer with its bottom at the given height.
struct KeyboardScene {
  ViewManagerHarness h;
  std::shared_ptr<ProbeView> field;
  explicit KeyboardScene(float bottom, float scale = 1.0f) {
    h.window.scale = scale;
    field = h.probe("field", {100, bottom - 30}, {100, 30});
    h.root->updateLayout(false);
  }
  float contentY() { return h.manager->getContentLayer()->getPosition()->y; }
  float modalY() { return h.manager->getModalLayer()->getPosition()->y; }
};

TEST(UIViewManagerFocus, TheContentMovesJustAboveTheKeyboard) {
  struct Case {
    const char* name;
    float scale;
    float bottom;
    UIRect keyboard;
    float target;
  };
  const Case cases[] = {
      {"a field above the limit stays", 1.0f, 300, {0, 400, 800, 600}, 0.0f},
      {"a covered field ends 20 above the keyboard", 1.0f, 500, {0, 400, 800, 600}, -120.0f},
      {"at scale 2 the limit is 480 and b 600", 2.0f, 300, {0, 1000, 1600, 1200}, -60.0f},
      {"an empty keyboard rectangle leaves the content", 1.0f, 500, {0, 400, 800, 300}, 0.0f},
      {"a window scale of 0 leaves the content", 0.0f, 500, {0, 400, 800, 600}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardScene s(c.bottom, c.scale);
    s.h.focus(s.field);
    s.h.manager->adjustForKeyboard(true, &c.keyboard);
    EXPECT_EQ(s.contentY(), c.target);
    EXPECT_EQ(s.modalY(), c.target);
    if (c.target == 0.0f) {
      EXPECT_TRUE(s.field->overlaps.empty());
    } else {
      ASSERT_EQ(s.field->overlaps.size(), 1u);
      EXPECT_EQ(s.field->overlaps[0].mode, KOM_Begin);
      EXPECT_EQ(s.field->overlaps[0].delta, c.target);
      // The layers move over 0.3 s.
      s.h.clock.advance(0.15f);
      const float y = s.h.manager->getContentLayer()->getCurrentPosition().y;
      EXPECT_LT(y, 0.0f);
      EXPECT_GT(y, c.target);
    }
  }
}

TEST(UIViewManagerFocus, TheKeyboardChangesAndHides) {
  KeyboardScene s(500);
  auto lower = s.h.probe("lower", {300, 520}, {100, 30});
  s.h.root->updateLayout(false);
  s.h.focus(s.field);
  const UIRect keyboard{0, 400, 800, 600};
  s.h.manager->adjustForKeyboard(true, &keyboard);
  s.h.settle();
  // Another field while the keyboard is up moves the content again at once.
  s.h.focus(lower);
  EXPECT_EQ(s.contentY(), -170.0f);
  ASSERT_EQ(lower->overlaps.size(), 2u);
  EXPECT_EQ(lower->overlaps[1].mode, KOM_Change);
  EXPECT_EQ(lower->overlaps[1].delta, -50.0f);
  s.h.settle();
  s.h.manager->adjustForKeyboard(false, nullptr);
  EXPECT_EQ(s.contentY(), 0.0f);
  EXPECT_EQ(s.modalY(), 0.0f);
  ASSERT_EQ(lower->overlaps.size(), 3u);
  EXPECT_EQ(lower->overlaps[2].mode, KOM_End);
  EXPECT_EQ(lower->overlaps[2].delta, 170.0f);
  EXPECT_EQ(lower->overlaps[2].keyboard, nullptr);
}

TEST(UIViewManagerFocus, AResponderChosenByAPressWaitsForThePointerUp) {
  KeyboardScene s(100);
  auto covered = s.h.probe("covered", {300, 470}, {100, 30});
  s.h.focus(s.field);
  const UIRect keyboard{0, 400, 800, 600};
  s.h.manager->adjustForKeyboard(true, &keyboard);
  EXPECT_EQ(s.contentY(), 0.0f);
  s.h.send(uitest::press(320, 480));
  ASSERT_EQ(s.h.responder(), covered.get());
  EXPECT_EQ(s.contentY(), 0.0f);
  s.h.send(uitest::drag(322, 480));
  EXPECT_EQ(s.contentY(), 0.0f);
  s.h.send(uitest::release(322, 480));
  EXPECT_EQ(s.contentY(), -120.0f);
}

// An account page: the user name and the password field linked in a ring, and a lone search
// field elsewhere; every field is reached through the pointer and typed into as the window does.
struct AccountPage {
  ViewManagerHarness h;
  std::shared_ptr<UITextField> user = field({10, 10});
  std::shared_ptr<UITextField> password = field({10, 60});
  std::shared_ptr<UITextField> search = field({300, 10});
  AccountPage() {
    std::shared_ptr<UIView> next = password;
    user->setNextFirstResponder(next);
    next = user;
    password->setNextFirstResponder(next);
    search->resetNextFirstResponder();
    h.root->updateLayout(false);
  }
  std::shared_ptr<UITextField> field(UIPoint at) {
    auto view = std::make_shared<UITextField>(at, UISize{200, 30}, UITextField::M_Plain, 0, UIRect{});
    h.manager->getContentLayer()->addSubview(view);
    return view;
  }
  void click(const std::shared_ptr<UITextField>& view) {
    UIRect frame;
    view->getWindowFrame(&frame);
    const auto x = static_cast<int16_t>(frame.left + 20);
    const auto y = static_cast<int16_t>(frame.top + 15);
    h.send(uitest::press(x, y));
    h.send(uitest::release(x, y));
  }
  void type(char16_t unit) {
    UIInputEvent record;
    record.type = UET_Character;
    record.character.unit = unit;
    h.send(record);
  }
};

TEST(UIViewManagerFocus, AClickedFieldOfARingTakesTheFocusAndTheKeys) {
  AccountPage page;
  struct Step {
    const char* what;
    std::shared_ptr<UITextField> clicked;
    bool resignFirst;  // Return or a failed logon left no responder
    std::u16string typed;  // the clicked field's text after typing 'x'
  };
  const Step steps[] = {
      {"the first link of a fresh page", page.user, false, u"x"},
      {"the second link from the first", page.password, false, u"x"},
      {"the second link with nothing focused", page.password, true, u"xx"},
      {"the first link with nothing focused", page.user, true, u"xx"},
      {"a lone field", page.search, false, u"x"},
      {"a link after an unrelated field", page.password, false, u"xxx"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::shared_ptr<UIView> any;
    if (step.resignFirst) page.h.manager->resignFirstResponder(any);
    page.click(step.clicked);
    EXPECT_EQ(page.h.responder(), step.clicked.get());
    page.type(u'x');
    EXPECT_EQ(std::u16string(step.clicked->getText()), step.typed);
  }
}

TEST(UIViewManagerFocus, AChainMemberTakesTheFocusItAsksFor) {
  AccountPage page;
  // The page focuses its user name field as it appears, with nothing focused before.
  EXPECT_TRUE(page.password->becomeFirstResponder());
  EXPECT_TRUE(page.user->becomeFirstResponder());
  EXPECT_EQ(page.h.responder(), page.user.get());
  page.h.send(uitest::release(0, 0));
  EXPECT_EQ(page.h.responder(), page.user.get());  // kept past the pointer-up
}

}  // namespace
