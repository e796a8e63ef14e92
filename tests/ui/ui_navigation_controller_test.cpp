/*
 * Checks that a navigation controller keeps its bar, back button, title and item view in step with
 * its stack of pages. The fixture surrounds it with fake graphics, text and view manager objects,
 * and a manual clock steps the slides. Pushes made before the view is on screen wait and run when
 * show() makes the controller appear, which is why many tests push first and show later. Delegate
 * calls and a shared log record what was told to whom and in which order. The last test drives the
 * controller by keyboard on a real view manager.
 */
#include "ui/core/navigation/ui_navigation_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/view_manager_harness.h"
#include "kit/logging_controller.h"
#include "kit/manual_clock.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/navigation/i_ui_navigation_controller_delegate.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/navigation/ui_navigation_item.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

using uitest::LoggingController;
using Log = std::vector<std::string>;

// A page with a title and, optionally, an item it keeps.
class Page : public LoggingController {
 public:
  Page(const char* name, Log* log, std::shared_ptr<UINavigationItem> item = nullptr)
      : LoggingController(name, log), item_(std::move(item)) {
    // Widens the name one char at a time, which is correct for the ASCII names used here.
    setTitle(std::u16string(name, name + std::char_traits<char>::length(name)));
  }
  // Hands out the same item each time, or null without one, so an item view taken out of the bar
  // can come back later.
  void getNavigationItem(std::shared_ptr<UINavigationItem>* out) override { *out = item_; }

 private:
  std::shared_ptr<UINavigationItem> item_;
};

// The page is compared by address and is null once the stack has been emptied. The defaulted
// comparison lets whole vectors be matched, so a missing, extra or misplaced call also fails.
struct Shown {
  UIViewController* top;
  uint32_t operation;  // 0 for didShow
  bool animated;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// Both callbacks write to one list, which keeps their order relative to each other.
class RecordingDelegate : public IUINavigationControllerDelegate {
 public:
  void willShowViewController(UINavigationController*, UIViewController* top, uint32_t operation,
                              bool animated) override {
    calls.push_back({top, operation, animated});
  }
  void didShowViewController(UINavigationController*, UIViewController* top, bool animated) override {
    calls.push_back({top, 0, animated});
  }
  std::vector<Shown> calls;
};

// The lookup fills a caller's variable and returns a pointer, so the colour is copied out before
// the local goes away.
UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

struct NavigationControllerTest : ::testing::Test {
  NavigationControllerTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    // This size is what the sizes in the tests are derived from, as the controller's view fills
    // the layer.
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
  }
  // The body runs while the log and the fakes are still alive. Afterwards the members go in
  // reverse order, the log before the manager and its layer, so page views should be out of the
  // layer by then.
  ~NavigationControllerTest() override { manager.contentLayer->removeAllSubviews(true); }

  std::shared_ptr<Page> page(const char* name, std::shared_ptr<UINavigationItem> item = nullptr) {
    return std::make_shared<Page>(name, &log, std::move(item));
  }
  // Puts the controller's view into the content layer and steps it to did-appear.
  void show(const std::shared_ptr<UINavigationController>& nav) { nav->presentInView(manager.contentLayer, nullptr); }
  // Calls the click handler directly, so it works even when the button is hidden or disabled. The
  // local pointer keeps the button alive while its handler runs.
  static void pressBack(UINavigationController& nav) {
    std::shared_ptr<UIButton> back = nav.getBarBackButton();
    back->onClick(back.get(), UIEvent(UIInputEvent()));
  }

  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::ManualClock clock;
  Log log;
};

// The style decides which of the two parts are in the bar. The title starts at 10, or at 80 where
// the back button is present: the button's 60 plus a gap of 20.
TEST_F(NavigationControllerTest, LoadViewLaysOutTheBarAndTheContent) {
  struct Case {
    uint32_t style;
    bool back;
    bool title;
    float titleX;
  } cases[] = {{0, false, false, 10}, {1, true, false, 80}, {2, true, true, 80}, {3, false, true, 10}};
  for (const Case& c : cases) {
    auto nav = std::make_shared<UINavigationController>(c.style);
    // Set before the view is loaded, so the label has to pick the title up while loading.
    nav->setTitle(u"Sites");
    std::shared_ptr<UIView> root;
    nav->getView(&root);
    EXPECT_EQ(*root->getSize(), (UISize{1024, 600}));
    EXPECT_EQ(root->getAutoresizingMask(), 15);
    const auto& bar = nav->getNavigationBar();
    ASSERT_EQ(root->getSubviews().size(), 2u);
    EXPECT_EQ(root->getSubviews()[0].view, bar);  // the content view lies above the bar
    EXPECT_EQ(root->getSubviews()[1].view, nav->getContentView());
    EXPECT_EQ(*bar->getPosition(), (UIPoint{0, 0}));
    EXPECT_EQ(*bar->getSize(), (UISize{1024, 60}));
    EXPECT_EQ(bar->getAutoresizingMask(), 7);
    const auto& content = nav->getContentView();
    EXPECT_EQ(*content->getPosition(), (UIPoint{5, 80}));
    // The default insets leave 5 at the left and right and 80 above and 50 below: 1024 - 10 = 1014
    // and 600 - 130 = 470.
    EXPECT_EQ(*content->getSize(), (UISize{1014, 470}));
    EXPECT_TRUE(content->getClipsToBounds());
    EXPECT_EQ(content->getAutoresizingMask(), 15);

    const auto& back = nav->getBarBackButton();
    const auto& title = nav->getBarTitleLabel();
    // Both parts exist in every style and are configured alike; a style without one merely leaves
    // it out of the bar. That is why the checks below need no condition.
    EXPECT_EQ(back->getParentView() == bar.get(), c.back) << c.style;
    EXPECT_EQ(title->getParentView() == bar.get(), c.title) << c.style;
    EXPECT_EQ(*back->getSize(), (UISize{60, 60}));
    EXPECT_EQ(back->getAutoresizingMask(), 13);
    // Nothing has been pushed yet, so there is nothing to go back to.
    EXPECT_TRUE(back->isHidden());
    EXPECT_EQ(*title->getPosition(), (UIPoint{c.titleX, 0})) << c.style;
    EXPECT_EQ(*title->getSize(), (UISize{1024 - c.titleX, 60})) << c.style;
    EXPECT_EQ(title->getText(), u"Sites");
    EXPECT_EQ(title->getTextAlignment(), 2u);
    EXPECT_EQ(*title->getTextColor(), (UIColor{0, 0.231373f, 0.415686f, 1}));
    EXPECT_EQ(back->getTitle(), iconGlyph(ICON_NavigationBack));
    EXPECT_EQ(back->getTitleStyle(UBS_Normal).fontClass, 7u);
    EXPECT_EQ(back->getTitleStyle(UBS_Normal).color, UIStyle::WHITE);
    EXPECT_EQ(back->getTitleStyle(UBS_Pressed).color, palette(32));
    UIColor faded;
    // The disabled glyph has the pressed colour at half its opacity.
    EXPECT_EQ(back->getTitleStyle(UBS_Disabled).color, *UIStyle::colorWithAlpha(&faded, 32, 0.5f));
  }
}

TEST_F(NavigationControllerTest, OneChildHidesTheBackButtonAndGoBackOnlyAsksTheCallback) {
  auto nav = std::make_shared<UINavigationController>(2);
  int asked = 0;
  bool handle = false;
  // The callback is asked first and finds the flag false. Setting it to true stops the controller
  // from popping by itself.
  nav->setBackCallback([&](UINavigationController* c, bool* handled) {
    EXPECT_EQ(c, nav.get());
    EXPECT_FALSE(*handled);
    ++asked;
    *handled = handle;
  });
  auto a = page("A");
  nav->pushViewController(a, NTA_None, nullptr);
  show(nav);
  EXPECT_TRUE(nav->getBarBackButton()->isHidden());
  EXPECT_EQ(nav->getVisibleViewController(), a.get());
  // The hidden button is pressed on purpose: the callback is still asked, but the single page is
  // not popped even though the request was left unhandled.
  pressBack(*nav);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(nav->getTopViewController(), a);

  // With two pages a handled request still keeps the stack.
  auto b = page("B");
  nav->pushViewController(b, NTA_None, nullptr);
  EXPECT_FALSE(nav->getBarBackButton()->isHidden());
  handle = true;
  // The second of the three requests: handled, so b stays on top.
  nav->goBack();
  EXPECT_EQ(nav->getTopViewController(), b);
  handle = false;
  nav->goBack();
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(nav->getPendingCount(), 1u);  // popped from the left: the slide is running
  // 30 frames of 0.016 make 0.48 seconds, enough for a slide to finish.
  clock.advanceFrames(30, 0.016f);
  EXPECT_EQ(nav->getTopViewController(), a);
  EXPECT_TRUE(nav->getBarBackButton()->isHidden());
}

TEST_F(NavigationControllerTest, BackButtonIsDisabledWhileATransitionRuns) {
  auto nav = std::make_shared<UINavigationController>(2);
  nav->pushViewController(page("A"), NTA_None, nullptr);
  show(nav);
  const auto& back = nav->getBarBackButton();
  nav->pushViewController(page("B"), NTA_FromRight, nullptr);
  EXPECT_FALSE(back->isHidden());
  EXPECT_FALSE(back->isEnabled());
  // 0.16 seconds in, the slide is still running; the next 20 frames take it to 0.48 and past its
  // end.
  clock.advanceFrames(10, 0.016f);
  EXPECT_FALSE(back->isEnabled());
  clock.advanceFrames(20, 0.016f);
  EXPECT_TRUE(back->isEnabled());

  // Back to one page: the button is hidden and stays disabled.
  nav->popViewController(NTA_None, nullptr);
  // Enabling after a transition also depends on there being a page to go back to.
  EXPECT_TRUE(back->isHidden());
  EXPECT_FALSE(back->isEnabled());
}

TEST_F(NavigationControllerTest, AnItemThatHidesTheBackButton) {
  auto nav = std::make_shared<UINavigationController>(2);
  auto hiding = std::make_shared<UINavigationItem>();
  hiding->hidesBackButton = true;
  nav->pushViewController(page("A"), NTA_None, nullptr);
  nav->pushViewController(page("B"), NTA_None, nullptr);
  nav->pushViewController(page("C", hiding), NTA_None, nullptr);
  show(nav);
  // The three queued pushes have run in show(), leaving C and its item on top.
  EXPECT_EQ(nav->getPendingCount(), 3u);
  EXPECT_TRUE(nav->getBarBackButton()->isHidden());
  // The item counts only while its page is on top, so the button returns with B.
  nav->popViewController(NTA_None, nullptr);
  EXPECT_FALSE(nav->getBarBackButton()->isHidden());
}

TEST_F(NavigationControllerTest, ItemViewSitsAtTheBarsRightEnd) {
  auto nav = std::make_shared<UINavigationController>(2);
  // Set before loading, so the bar is built with this height and the item view is fitted to it.
  nav->setBarHeight(50);
  auto item = std::make_shared<UINavigationItem>();
  item->view = std::make_shared<UIView>(UIPoint{0, 0}, UISize{120, 10});
  auto a = page("A", item);
  nav->pushViewController(a, NTA_None, nullptr);
  show(nav);
  const auto& bar = nav->getNavigationBar();
  EXPECT_EQ(item->view->getParentView(), bar.get());
  // The right margin is 20, giving x = 884. The width of 120 is kept, but the height of 10 is
  // replaced: 50 less 1 above and below gives 48.
  EXPECT_EQ(*item->view->getPosition(), (UIPoint{1024 - 120 - 20, 1}));
  EXPECT_EQ(*item->view->getSize(), (UISize{120, 48}));
  EXPECT_EQ(item->view->getAutoresizingMask(), UIView::AR_RightFixed);

  // The next page has no item: the view leaves the bar, and comes back with its page.
  nav->pushViewController(page("B"), NTA_None, nullptr);
  EXPECT_EQ(item->view->getParentView(), nullptr);
  nav->popViewController(NTA_None, nullptr);
  // Leaving the bar must not destroy the view, since the item still refers to it for the page's
  // return.
  ASSERT_TRUE(item->view);
  EXPECT_EQ(item->view->getParentView(), bar.get());
}

TEST_F(NavigationControllerTest, TitleFollowsTheTopChild) {
  auto nav = std::make_shared<UINavigationController>(2);
  nav->setTitle(u"Root");
  // Shown with an empty stack, so the bar uses the controller's own title.
  show(nav);
  const auto& title = nav->getBarTitleLabel();
  EXPECT_EQ(title->getText(), u"Root");
  nav->setTitle(u"Renamed");
  EXPECT_EQ(title->getText(), u"Renamed");

  auto a = page("A");
  auto b = page("B");
  nav->pushViewController(a, NTA_None, nullptr);
  EXPECT_EQ(title->getText(), u"A");
  // The title changes when the slide begins, not when it ends.
  nav->pushViewController(b, NTA_FromRight, nullptr);
  EXPECT_EQ(title->getText(), u"B");  // at the start of the slide
  a->setTitle(u"A2");                 // not the top
  b->setTitle(u"B2");
  EXPECT_EQ(title->getText(), u"B2");
  nav->setTitle(u"Own");  // a stack is shown: the controller's own title waits
  EXPECT_EQ(title->getText(), u"B2");
  // The slide is finished first so that the pop below is not left waiting behind it.
  clock.advanceFrames(30, 0.016f);
  // Emptying the stack does not bring back the waiting "Own"; the last page's title stays.
  nav->popAllViewControllers(NTA_None);
  EXPECT_EQ(title->getText(), u"B2");  // no top to take a title from
}

TEST_F(NavigationControllerTest, TitleMakesRoomForTheBackButton) {
  // Style 3 places the title at 10, left of where a 60 wide back button ends.
  auto nav = std::make_shared<UINavigationController>(3);
  nav->pushViewController(page("A"), NTA_None, nullptr);
  show(nav);
  const auto& title = nav->getBarTitleLabel();
  // With a second page the title moves from 10 to 60 and gives up the same 50 of its width, so its
  // right end stays at 1024.
  nav->pushViewController(page("B"), NTA_None, nullptr);
  EXPECT_EQ(*title->getPosition(), (UIPoint{60, 0}));
  EXPECT_EQ(*title->getSize(), (UISize{1024 - 60, 60}));
  // The room has already been made, so a third page must not move the title again.
  nav->pushViewController(page("C"), NTA_None, nullptr);
  EXPECT_EQ(*title->getPosition(), (UIPoint{60, 0}));
  nav->popToRootViewController(NTA_None);
  // Back at one page both the old position and the old width return.
  EXPECT_EQ(*title->getPosition(), (UIPoint{10, 0}));
  EXPECT_EQ(*title->getSize(), (UISize{1014, 60}));
}

TEST_F(NavigationControllerTest, DelegateHearsEveryKindOfTransition) {
  auto nav = std::make_shared<UINavigationController>(2);
  RecordingDelegate delegate;
  nav->setDelegate(&delegate);
  // Shown before the first push, so each request below starts at once.
  show(nav);
  auto a = page("A");
  auto b = page("B");
  auto c = page("C");
  auto d = page("D");
  using D = IUINavigationControllerDelegate;
  // Clears earlier calls, makes the request and lets 0.48 seconds pass, so the comparison covers
  // the announcement and the completion of one transition.
  const auto run = [&](const char* what, auto&& request, std::vector<Shown> expected) {
    delegate.calls.clear();
    request();
    clock.advanceFrames(30, 0.016f);
    EXPECT_EQ(delegate.calls, expected) << what;
  };
  run("push", [&] { nav->pushViewController(a, NTA_None, nullptr); },
      {{a.get(), D::NO_Push, false}, {a.get(), 0, false}});
  run("animated push", [&] { nav->pushViewController(b, NTA_FromRight, nullptr); },
      {{b.get(), D::NO_Push, true}, {b.get(), 0, true}});
  // Replacing b by c leaves a underneath, which is why the next pop shows a.
  run("replace", [&] { nav->replaceTopViewController(c, NTA_FromRight, nullptr); },
      {{c.get(), D::NO_Replace, true}, {c.get(), 0, true}});
  run("pop", [&] { nav->popViewController(NTA_FromLeft, nullptr); },
      {{a.get(), D::NO_Pop, true}, {a.get(), 0, true}});
  // Made outside run(), and their calls are dropped by its clear(). The stack is then a, b, d, so
  // returning to the root skips a page.
  nav->pushViewController(b, NTA_None, nullptr);
  nav->pushViewController(d, NTA_None, nullptr);
  run("pop to root", [&] { nav->popToRootViewController(NTA_FromLeft); },
      {{a.get(), D::NO_PopToRoot, true}, {a.get(), 0, true}});
  // The page is null because none is left, yet the flag still reports the animation that was asked
  // for.
  run("pop all", [&] { nav->popAllViewControllers(NTA_FromLeft); },
      {{nullptr, D::NO_PopAll, true}, {nullptr, 0, true}});
}

TEST_F(NavigationControllerTest, ClearBarColourRestoresTheBlueBackButton) {
  auto nav = std::make_shared<UINavigationController>(2);
  std::shared_ptr<UIView> root;
  nav->getView(&root);
  const auto& back = nav->getBarBackButton();
  const UIColor blue{0.1f, 0.2f, 0.6f, 1.0f};
  // An exactly clear bar gives the button its own set of state colours, while another colour is
  // copied to all four states. The clear row comes again at the end to show that the set returns
  // after other colours have replaced it.
  struct Case {
    UIColor bar;
    UIColor normal, highlighted, pressed, disabled;
  } cases[] = {
      {UIStyle::CLEAR, palette(32), UIStyle::WHITE, UIStyle::WHITE, UIStyle::CLEAR},
      {blue, blue, blue, blue, blue},
      // Transparent, but not exactly clear.
      {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}},
      {UIStyle::CLEAR, palette(32), UIStyle::WHITE, UIStyle::WHITE, UIStyle::CLEAR},
  };
  for (const Case& c : cases) {
    nav->setBarColor(c.bar);
    EXPECT_EQ(nav->getNavigationBar()->getBackgroundColor(), c.bar);
    EXPECT_EQ(back->getStateBackgroundColor(UBS_Normal), c.normal);
    EXPECT_EQ(back->getStateBackgroundColor(UBS_Highlighted), c.highlighted);
    EXPECT_EQ(back->getStateBackgroundColor(UBS_Pressed), c.pressed);
    EXPECT_EQ(back->getStateBackgroundColor(UBS_Disabled), c.disabled);
  }
}

TEST_F(NavigationControllerTest, SettersMoveWhatIsLoaded) {
  auto nav = std::make_shared<UINavigationController>(2);
  // Applied before loading; with no insets the content fills the whole 1024 x 600.
  nav->setContentInsets({0, 0, 0, 0});
  std::shared_ptr<UIView> root;
  nav->getView(&root);
  EXPECT_EQ(*nav->getContentView()->getSize(), (UISize{1024, 600}));
  // The order is left, top, right, bottom: 1024 - 10 - 20 = 994 and 600 - 46 - 68 = 486. The
  // loaded view has to follow at once.
  nav->setContentInsets({10, 46, 20, 68});
  EXPECT_EQ(*nav->getContentView()->getPosition(), (UIPoint{10, 46}));
  EXPECT_EQ(*nav->getContentView()->getSize(), (UISize{994, 486}));
  nav->setBarPosition({0, 30});
  nav->setBarHeight(46);
  EXPECT_EQ(*nav->getNavigationBar()->getPosition(), (UIPoint{0, 30}));
  // The position and the height are set separately, and the width of the bar stays that of the
  // view.
  EXPECT_EQ(*nav->getNavigationBar()->getSize(), (UISize{1024, 46}));
}

TEST_F(NavigationControllerTest, AppearanceReachesTheTopChildOnce) {
  auto nav = std::make_shared<UINavigationController>(2);
  auto a = page("A");
  auto b = page("B");
  nav->pushViewController(a, NTA_None, nullptr);
  log.clear();
  // The queued push runs when the controller will appear and already brings A on screen.
  show(nav);
  // The controller's own appearance must not be passed on to A again after the push has done so,
  // hence one line for each step.
  EXPECT_EQ(log, (Log{"A load view", "A resize 1014x470 from 800x600", "A will appear", "A did appear"}));
  nav->pushViewController(b, NTA_None, nullptr);
  log.clear();
  // A full round of hiding and showing reaches B, the top page, while A below it hears nothing.
  for (uint32_t state : {UIViewController::AS_WillDisappear, UIViewController::AS_DidDisappear,
                         UIViewController::AS_WillAppear, UIViewController::AS_DidAppear}) {
    nav->setAppearanceState(state, nullptr, nullptr);
  }
  EXPECT_EQ(log, (Log{"B will disappear", "B did disappear", "B will appear", "B did appear"}));
  log.clear();
  nav->unloadView();
  // A's view was loaded too, but the page on top is the one that is told.
  EXPECT_EQ(log, (Log{"B did unload"}));
  EXPECT_FALSE(nav->isViewLoaded());
}

// The bar is built without a controller, so the press has to reach the callback set on the bar
// itself. The button is as wide as the bar is high, 40, and the title follows after the usual gap
// of 20, at 60.
TEST(NavigationBar, BackButtonWithoutAnOwnerUsesTheBarsCallback) {
  UINavigationBar bar(1, {0, 0}, {300, 40}, nullptr);
  int pressed = 0;
  bar.setBackCallback([&](UINavigationBar* b) {
    EXPECT_EQ(b, &bar);
    ++pressed;
  });
  const auto& back = bar.getBackButton();
  back->onClick(back.get(), UIEvent(UIInputEvent()));
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(*back->getSize(), (UISize{40, 40}));
  EXPECT_EQ(*bar.getTitleLabel()->getPosition(), (UIPoint{60, 0}));
}

// A page whose button pushes the next page, as a dialog's "Details" does.
class NextButtonPage : public UIViewController {
 public:
  // The base class creates the view first, as the button is added to what it returns.
  void loadView(std::shared_ptr<UIView>* out) override {
    UIViewController::loadView(out);
    button = std::make_shared<UIButton>(u"Next", UIPoint{20, 20}, UISize{100, 40}, 0);
    // onNext is looked up at the time of the click, so it may be set before the view and its
    // button exist.
    button->onClick = [this](UIButton*, const UIEvent&) {
      if (onNext) onNext();
    };
    (*out)->addSubview(button);
  }
  std::shared_ptr<UIButton> button;
  std::function<void()> onNext;
};

// On the real view manager: the page's button keeps the focus while the pages slide, so a second
// Return pushes the same page again. It is not pushed twice: the first slide ends at once and the
// page stays on top once.
TEST(NavigationControllerOnTheViewManager, ThePagePushedAgainDuringItsSlideIsNotPushedTwice) {
  // The second key comes at the same instant, 0.1 seconds into the slide, or later still.
  for (const float between : {0.0f, 0.1f, 0.3f}) {
    uitest::ViewManagerHarness h;
    UINavigationController* navigation = h.manager->getRootNavigationController();
    auto first = std::make_shared<NextButtonPage>();
    auto second = std::make_shared<NextButtonPage>();
    first->onNext = [&] { navigation->pushViewController(second, NTA_FromRight, nullptr); };
    navigation->pushViewController(first, NTA_None, nullptr);
    // The first page has to be loaded before its button can take the focus.
    h.settle();
    h.focus(first->button);
    EXPECT_TRUE(h.key(UIK_Enter));
    if (between > 0.0f) h.clock.advance(between);
    EXPECT_TRUE(h.key(UIK_Enter));
    h.settle();
    EXPECT_EQ(navigation->getTopViewController(), second) << between;
    // The count is 2 for the first and second page; a double push would make it 3.
    EXPECT_EQ(navigation->getPendingCount(), 2u) << between;
    // Ending the first slide early must still leave both pages in their final appearance states.
    EXPECT_EQ(second->getCurrentState(), UIViewController::AS_DidAppear) << between;
    EXPECT_EQ(first->getCurrentState(), UIViewController::AS_DidDisappear) << between;
  }
}

}  // namespace
