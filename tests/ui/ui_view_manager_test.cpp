/*
 * Checks a view manager from its construction to its shutdown: the layers it builds, where it
 * sends input, how the first responder changes hands and what it passes on to the window. Probe
 * views and event handlers write to one shared log, so a test can compare the order of calls
 * across views. Two tables drive the routing and the filter chain, and their cases run on a fresh
 * harness so that focus and hover do not carry over. The last test looks at the window base class
 * without a manager.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_first_responder_popup_view.h"
#include "ui/core/view/ui_window.h"
#include "ui/tooltip.h"

namespace {

using uitest::Log;
using uitest::LogHandler;
using uitest::ProbeView;
using uitest::ViewManagerHarness;

TEST(UIViewManager, BuildsTheLayersUnderTheRoot) {
  ViewManagerHarness h;
  UIViewManager& m = *h.manager;
  EXPECT_EQ(UIViewManager::instance(), &m);
  const std::vector<UISubviewEntry>& children = h.root->getSubviews();
  // A lower bound, because other children may lie between the tooltip and the popup. That is also
  // why the popup is looked up from the end of the list.
  ASSERT_GE(children.size(), 4u);
  // Sorted by the layout pass: the content layer went to the back.
  EXPECT_EQ(children[0].view, m.getContentLayer());
  EXPECT_EQ(children[1].view, m.getModalLayer());
  EXPECT_EQ(children[2].view, m.getOverlayLayer());
  EXPECT_NE(dynamic_cast<UIToolTip*>(children[3].view.get()), nullptr);
  EXPECT_EQ(children.back().view, m.getFirstResponderPopup());

  struct Layer {
    const char* name;
    std::shared_ptr<UIView> view;
    uint8_t interaction;
    bool hidden;
  };
  // The modal layer starts hidden, while the other two are visible from the start. All three cover
  // the root's full 800 x 600.
  const Layer layers[] = {
      {"content", m.getContentLayer(), 1, false},
      {"modal", m.getModalLayer(), 3, true},
      {"overlay", m.getOverlayLayer(), 48, false},
  };
  for (const Layer& layer : layers) {
    SCOPED_TRACE(layer.name);
    EXPECT_EQ(layer.view->getUserInteraction(), layer.interaction);
    EXPECT_EQ(layer.view->isHidden(), layer.hidden);
    EXPECT_EQ(*layer.view->getPosition(), (UIPoint{0, 0}));
    EXPECT_EQ(*layer.view->getSize(), (UISize{800, 600}));
    EXPECT_EQ(layer.view->getAutoresizingMask(), 15);
  }
  UIColor background;
  EXPECT_EQ(h.root->getBackgroundColor(), *UIStyle::color(&background, 3));
  // The popup is in the tree from the start, but fully transparent.
  EXPECT_EQ(m.getFirstResponderPopup()->getAlpha(), 0.0f);

  // The root navigation controller's view fills the content layer.
  UINavigationController* navigation = m.getRootNavigationController();
  ASSERT_NE(navigation, nullptr);
  std::shared_ptr<UIView> navigationView;
  navigation->getView(&navigationView);
  EXPECT_EQ(navigationView->getParentView(), m.getContentLayer().get());
  EXPECT_EQ(navigation->getContentInsets(), (UIRect{}));
  EXPECT_EQ(getGraphicsContext(), &h.graphics);
}

TEST(UIViewManager, LayersFollowTheRootSize) {
  ViewManagerHarness h;
  // No layout pass is asked for here, so the layers must have taken the new size by the time
  // setSize returns.
  h.root->setSize({1024, 700});
  EXPECT_EQ(*h.manager->getModalLayer()->getSize(), (UISize{1024, 700}));
  EXPECT_EQ(*h.manager->getContentLayer()->getSize(), (UISize{1024, 700}));
}

TEST(UIViewManager, ClearsTheInstanceWhenDestroyed) {
  auto h = std::make_unique<ViewManagerHarness>();
  // Shutdown comes first and makes the manager let go of its root view. Destroying the manager
  // afterwards clears the global instance.
  h->manager->shutdown();
  EXPECT_EQ(h->manager->getRootView(), nullptr);
  h->manager.reset();
  EXPECT_EQ(UIViewManager::instance(), nullptr);
}

// Each case runs on a fresh tree: a at (10, 10) and b at (200, 10), both 100 x 40, in the
// content layer. Every record starts with the handled byte 7, so that a byte left alone shows.
TEST(UIViewManager, RoutesScriptedEvents) {
  // The tree for one case. The handlers are declared after the harness and therefore destroyed
  // before it, so the destructor takes them off the views first; otherwise the views would be left
  // with pointers to dead handlers.
  struct Scene {
    ViewManagerHarness h;
    std::shared_ptr<ProbeView> a = h.probe("a", {10, 10}, {100, 40});
    std::shared_ptr<ProbeView> b = h.probe("b", {200, 10}, {100, 40});
    LogHandler rootHandler{"root", &h.log};
    LogHandler contentHandler{"content", &h.log};
    ~Scene() {
      h.root->setEventHandler(nullptr);
      h.manager->getContentLayer()->setEventHandler(nullptr);
    }
  };
  // The first touch is released while a second one is still moving, so this record is not the
  // final pointer-up and must not end the focus.
  UIInputEvent twoTouches = uitest::release(210, 20);
  twoTouches.pointer.touchCount = 2;
  twoTouches.pointer.touches[1].id = 2;
  twoTouches.pointer.touches[1].phase = TP_Moved;
  UIInputEvent left;
  left.type = UET_PointerLeave;
  UIInputEvent entered;
  entered.type = UET_PointerEnter;

  // The log is cleared after setup, so focus changes made there do not appear in expected. That
  // log covers the whole list of events, whereas lastResult is the answer to the final one.
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    std::vector<UIInputEvent> events;
    Log expected;
    bool lastResult;
    const char* responder;  // a, b, other or none afterwards
  };
  // With a at x 10 to 110 and b at x 200 to 300, a point at (20, 20) hits a, (210, 20) hits b and
  // (500, 300) hits neither. A press reaches its taker before the focus moves: with a focused,
  // pressing b logs b:down, a:resign, b:become. Hover works alike, as b:hover comes before
  // a:cancel2. An unhandled key that goes through the tree asks b before a, which was added
  // earlier.
  const Case cases[] = {
      {"a press on nothing resigns", [](Scene& s) { s.h.focus(s.a); },
       {uitest::press(500, 300)}, {"a:resign"}, false, "none"},
      {"a press taken by the first responder calls nothing", [](Scene& s) { s.h.focus(s.a); },
       {uitest::press(20, 20)}, {"a:down"}, true, "a"},
      {"a press makes its taker the first responder", [](Scene& s) { s.h.focus(s.a); },
       {uitest::press(210, 20)}, {"b:down", "a:resign", "b:become"}, true, "b"},
      {"a responder that does not keep the focus goes at the final pointer-up",
       [](Scene& s) { s.b->keepsFocus = false; },
       {uitest::press(210, 20), uitest::release(210, 20)}, {"b:down", "b:become", "b:up", "b:resign"}, true, "none"},
      {"a responder that keeps the focus stays after the pointer-up", [](Scene&) {},
       {uitest::press(210, 20), uitest::release(210, 20)}, {"b:down", "b:become", "b:up"}, true, "b"},
      {"a pointer-up with a touch still down keeps it", [](Scene& s) { s.b->keepsFocus = false; },
       {uitest::press(210, 20), twoTouches}, {"b:down", "b:become", "b:up"}, true, "b"},
      {"with a modal a click outside it reaches the root view alone",
       [](Scene& s) {
         // The modal covers 300 to 400 in both directions. The press at (20, 20) would hit a,
         // which must not see it while the modal is up.
         s.h.modal("m", {300, 300}, {100, 100}, MM_Plain);
         s.h.log.clear();
         s.h.root->setEventHandler(&s.rootHandler);
       },
       {uitest::press(20, 20)}, {"root:filter"}, false, "none"},
      {"with a modal a click inside it reaches the modal's view",
       [](Scene& s) {
         // The press makes the modal's own probe the first responder. It is neither a nor b, so
         // the expected name is other.
         s.h.modal("m", {300, 300}, {100, 100}, MM_Plain);
         s.h.settle();
       },
       {uitest::press(320, 320)}, {"m:down", "m:become"}, true, "other"},
      {"keys without a responder go to the content layer alone",
       [](Scene& s) {
         // a would take the key if it were offered one. That the content layer's filter is the
         // sole entry shows that a key without a responder does not travel down to the subviews.
         s.a->takesKeys = true;
         s.h.manager->getContentLayer()->setEventHandler(&s.contentHandler);
       },
       {uitest::keyRecord(UET_KeyDown, UIK_Enter)}, {"content:filter"}, false, "none"},
      {"keys go to the first responder", [](Scene& s) { s.h.focus(s.a); s.a->takesKeys = true; s.h.log.clear(); },
       {uitest::keyRecord(UET_KeyDown, UIK_Enter)}, {"a:key"}, true, "a"},
      {"an unhandled Tab is routed again",
       [](Scene& s) { s.h.manager->getContentLayer()->setEventHandler(&s.contentHandler); },
       {uitest::keyRecord(UET_UnhandledKeyDown, UIK_Tab)}, {"content:filter"}, false, "none"},
      {"another unhandled key goes through the tree", [](Scene&) {},
       {uitest::keyRecord(UET_UnhandledKeyDown, UIK_Enter)}, {"b:unhandled key", "a:unhandled key"}, false, "none"},
      {"a hover elsewhere cancels the hover view",
       [](Scene& s) { s.a->takesHover = s.b->takesHover = true; },
       {uitest::hover(20, 20), uitest::hover(210, 20)}, {"a:hover", "b:hover", "a:cancel2"}, true, "none"},
      {"the pointer leaving cancels the hover view", [](Scene& s) { s.a->takesHover = true; },
       {uitest::hover(20, 20), left}, {"a:hover", "a:cancel2"}, true, "none"},
      {"the pointer entering calls nothing", [](Scene&) {}, {entered}, {}, true, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no focus, hover view or modal is left over from the one before.
    Scene s;
    c.setup(s);
    s.h.log.clear();
    bool result = false;
    // Copied, because the table is const and the handled byte is set before sending and written by
    // the routing.
    for (UIInputEvent record : c.events) {
      record.handled = 7;
      result = s.h.send(record);
      // Enter and leave records must keep the 7, which shows that routing does not write their
      // handled byte. The other records get the result as 0 or 1.
      if (record.type == UET_PointerLeave || record.type == UET_PointerEnter) {
        EXPECT_EQ(record.handled, 7);
      } else {
        EXPECT_EQ(record.handled, result ? 1 : 0);
      }
    }
    EXPECT_EQ(s.h.log, c.expected);
    EXPECT_EQ(result, c.lastResult);
    const UIView* r = s.h.responder();
    const std::string responder = !r ? "none" : r == s.a.get() ? "a" : r == s.b.get() ? "b" : "other";
    EXPECT_EQ(responder, c.responder);
  }
}

// outer > inner > target, with handlers on outer and inner; the target is the first responder
// and takes no keys.
TEST(UIViewManager, ResponderChainRunsFiltersInwardThenAncestorsOutward) {
  // outer and inner are what the two handlers answer from their filters: first the answer itself,
  // then flags that say how far it reaches. Empty braces stand for a filter that leaves the event
  // alone.
  struct Case {
    const char* name;
    UIEventHandler::Result outer;
    UIEventHandler::Result inner;
    Log expected;
    bool consumed;
  };
  // With no decision the filters run from outer to inner, the target gets the key, and then inner
  // and outer get it as ancestors. RF_DecidesForView on the inner handler still lets the target
  // see the key, but drops inner:key and outer:key and answers true. RF_SkipSubviews on the outer
  // handler keeps the key from the inner filter and the target; the result is then false, or true
  // when the handler decides as well.
  const Case cases[] = {
      {"no handler decides", {}, {}, {"outer-h:filter", "inner-h:filter", "t:key", "inner:key", "outer:key"}, false},
      {"an inner decision ends the ancestor pass", {}, {true, UIEventHandler::RF_DecidesForView},
       {"outer-h:filter", "inner-h:filter", "t:key"}, true},
      {"an outer stop ends everything", {false, UIEventHandler::RF_SkipSubviews}, {}, {"outer-h:filter"}, false},
      {"an outer stop with a decision answers it",
       {true, UIEventHandler::RF_SkipSubviews | UIEventHandler::RF_DecidesForView}, {}, {"outer-h:filter"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewManagerHarness h;
    auto outer = h.probe("outer", {0, 0}, {400, 400});
    auto inner = h.probe("inner", {10, 10}, {300, 300}, outer);
    auto target = h.probe("t", {10, 10}, {100, 100}, inner);
    LogHandler outerHandler("outer-h", &h.log);
    LogHandler innerHandler("inner-h", &h.log);
    outerHandler.filter = c.outer;
    innerHandler.filter = c.inner;
    outer->setEventHandler(&outerHandler);
    inner->setEventHandler(&innerHandler);
    h.focus(target);
    h.log.clear();
    EXPECT_EQ(h.send(uitest::keyRecord(UET_KeyDown, UIK_Enter)), c.consumed);
    EXPECT_EQ(h.log, c.expected);
    // The ancestor pass gives every handler back.
    EXPECT_EQ(outer->getEventHandler(), &outerHandler);
    EXPECT_EQ(inner->getEventHandler(), &innerHandler);
    // The handlers are locals declared after the views and die before them, so the views must let
    // go of them here.
    outer->setEventHandler(nullptr);
    inner->setEventHandler(nullptr);
  }
}

TEST(UIViewManager, ChangingTheResponderCancelsARunningSequence) {
  ViewManagerHarness h;
  auto a = h.probe("a", {10, 10}, {100, 40});
  auto b = h.probe("b", {200, 10}, {100, 40});
  h.send(uitest::press(20, 20));
  // The press gives a the focus, and the drag leaves a pointer sequence running that the change to
  // b has to cancel.
  h.send(uitest::drag(25, 20));
  h.log.clear();
  h.focus(b);
  // The cancel reaches a before it resigns, and b takes over last.
  EXPECT_EQ(h.log, (Log{"a:cancel0", "a:resign", "b:become"}));
  // The cancelled record is spent: a second change cancels nothing.
  h.log.clear();
  h.focus(a);
  EXPECT_EQ(h.log, (Log{"b:resign", "a:become"}));
  // The same view again changes nothing.
  h.log.clear();
  std::shared_ptr<UIView> same = a;
  EXPECT_FALSE(h.manager->becomeFirstResponder(same));
  EXPECT_TRUE(h.log.empty());
}

TEST(UIViewManager, ResignOnlyForTheCurrentResponder) {
  ViewManagerHarness h;
  auto a = h.probe("a", {10, 10}, {100, 40});
  auto b = h.probe("b", {200, 10}, {100, 40});
  h.focus(a);
  h.log.clear();
  std::shared_ptr<UIView> other = b;
  // b does not have the focus, so this request leaves a alone. The empty pointer below, by
  // contrast, makes the current responder resign whoever it is.
  h.manager->resignFirstResponder(other);
  EXPECT_TRUE(h.manager->isFirstResponder(a.get()));
  std::shared_ptr<UIView> none;
  h.manager->resignFirstResponder(none);
  EXPECT_EQ(h.log, (Log{"a:resign"}));
  EXPECT_FALSE(h.manager->isFirstResponder(a.get()));
  // Having no responder does not make null the responder.
  EXPECT_FALSE(h.manager->isFirstResponder(nullptr));
  // A responder that goes away simply stops being one.
  h.focus(b);
  b->removeFromParent(false);
  b.reset();
  EXPECT_EQ(h.manager->getFirstResponder(), nullptr);
}

TEST(UIViewManager, BroadcastsSystemEventsThroughTheTree) {
  ViewManagerHarness h;
  auto outer = h.probe("outer", {0, 0}, {400, 400});
  auto inner = h.probe("inner", {10, 10}, {100, 100}, outer);
  auto removed = h.probe("removed", {10, 10}, {100, 100}, outer);
  // The view itself lives on through the test's pointer. Its empty list below therefore shows that
  // leaving the tree is what ends delivery.
  removed->removeFromParent(false);
  UIInputEvent overlap;
  overlap.type = UET_KeyboardOverlap;
  overlap.keyboardOverlap = {KOM_Begin, nullptr, -5.0f};
  EXPECT_TRUE(h.manager->broadcastSystemEvent(overlap));
  EXPECT_EQ(outer->overlaps.size(), 1u);
  EXPECT_EQ(inner->overlaps.size(), 1u);
  EXPECT_TRUE(removed->overlaps.empty());

  UIInputEvent device;
  device.type = UET_InputDeviceChanged;
  device.inputDevice.flags = 1;
  // The answer is false although the manager has acted on the event: flags of 1 set the pointer
  // mode to touch, and 0 sets it back to mouse.
  EXPECT_FALSE(h.manager->broadcastSystemEvent(device));
  EXPECT_EQ(h.manager->getPointerMode(), IUIViewManager::PM_Touch);
  device.inputDevice.flags = 0;
  h.manager->broadcastSystemEvent(device);
  EXPECT_EQ(h.manager->getPointerMode(), IUIViewManager::PM_Mouse);
}

TEST(UIViewManager, WindowSlotsGoToTheWindow) {
  ViewManagerHarness h;
  UIViewManager& m = *h.manager;
  EXPECT_EQ(m.getWindow(), &h.window);
  EXPECT_EQ(m.getRunLoop(), &h.runLoop);
  EXPECT_EQ(m.getGraphicsContext(), &h.graphics);
  // Changed after the manager was built, so the value must be read from the window when asked for
  // and not remembered from the start.
  h.window.scale = 2.0f;
  EXPECT_EQ(m.getWindowScale(), 2.0f);
  struct Case {
    uint32_t state;
    bool accepted;
  };
  // States 0 to 2 reach the window and leave one log entry. State 3 is refused before the window
  // is called, so its log stays empty.
  for (const Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}}) {
    h.window.log.clear();
    EXPECT_EQ(m.setWindowState(c.state), c.accepted) << c.state;
    EXPECT_EQ(h.window.log.size(), c.accepted ? 1u : 0u) << c.state;
  }
  h.window.windowState = 2;
  EXPECT_EQ(m.getWindowState(), 2u);
  // A state the manager does not accept reads as 0: the window's 9 becomes 0, while the 2 above
  // comes through unchanged.
  h.window.windowState = 9;
  EXPECT_EQ(m.getWindowState(), 0u);
}

TEST(UIViewManager, TopViewComesToTheFront) {
  ViewManagerHarness h;
  auto caption = std::make_shared<UIView>(UIPoint{590, 0}, UISize{120, 20});
  h.root->addSubview(caption);
  h.root->sendToBack();
  // Sent to the back first, so that its place at the end of the list is due to setTopView and not
  // to its having been added last.
  caption->sendToBack();
  std::shared_ptr<UIView> top = caption;
  h.manager->setTopView(top);
  // The layout pass sorts the children, so the list is read after it. In a fresh tree the first
  // responder popup is last, and the top view now lies in front of it.
  h.root->updateLayout(false);
  EXPECT_EQ(h.root->getSubviews().back().view, caption);
}

// The base class needs no native window. Its setters answer false, its getters give neutral values
// and a point passes through clientToScreen unchanged, so a subclass can override just what it
// supports.
TEST(UIWindow, BaseAnswersAsAWindowThatDoesNothing) {
  UIWindow window;
  EXPECT_EQ(window.getHandle(), nullptr);
  EXPECT_FALSE(window.setFrame(1, 2, 3, 4));
  EXPECT_EQ(window.getFrame().width, 0);
  EXPECT_EQ(window.getMonitorSize().height, 0u);
  EXPECT_FALSE(window.setViewMode(1));
  EXPECT_FALSE(window.setWindowState(1));
  EXPECT_EQ(window.getWindowState(), 0u);
  EXPECT_EQ(window.getViewMode().state, 2u);
  EXPECT_FALSE(window.getViewMode().minimised);
  EXPECT_FALSE(window.setCaptionVisible(false));
  // The pointer starts out with a bitmap, so that the null below shows createScreenshot clearing
  // what the caller passed in.
  std::shared_ptr<UIBitmap> shot = UIBitmap::create();
  std::shared_ptr<UIView> none;
  window.createScreenshot(shot, none, 0);
  EXPECT_EQ(shot, nullptr);
  EXPECT_EQ(window.clientToScreen({3.5f, 4.0f}), (UIPoint{3.5f, 4.0f}));
  EXPECT_EQ(window.getWindowScale(), 1.0f);
}

}  // namespace
