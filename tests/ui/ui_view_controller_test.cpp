/*
 * Runs view controllers through their appearance states and compares the log of their callbacks
 * with the expected sequence. The logging controller writes each callback under its own name into
 * a log shared by the test, so the order between a parent and its child can be read from one list.
 * Further tests cover how a controller's view is presented and resized, what happens when the
 * controller dies before its view or child, and how modal requests reach the view manager.
 */
#include "ui/core/controller/ui_view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/fake_view_manager.h"
#include "kit/logging_controller.h"
#include "ui/core/any_data.h"
#include "ui/core/view/ui_view.h"

namespace {

using uitest::LoggingController;
using Log = std::vector<std::string>;

TEST(ViewController, AppearanceSequences) {
  struct Case {
    const char* name;
    std::vector<uint32_t> before;  // states reached first, log cleared after
    uint32_t target;
    Log log;
  };
  // A target state is reached by passing through the states before it, so the expected logs hold
  // the steps in between: a new controller asked for will-disappear first loads its view and
  // appears.
  const Case cases[] = {
      {"a new controller to did-appear loads its view first", {}, UIViewController::AS_DidAppear,
       {"a load view", "a will appear", "a did appear"}},
      {"the same state again does nothing", {UIViewController::AS_DidAppear}, UIViewController::AS_DidAppear, {}},
      {"will-appear on an appeared one disappears first", {UIViewController::AS_DidAppear},
       UIViewController::AS_WillAppear, {"a will disappear", "a did disappear", "a will appear"}},
      {"will-disappear on a new one goes round", {}, UIViewController::AS_WillDisappear,
       {"a load view", "a will appear", "a did appear", "a will disappear"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    auto a = std::make_shared<LoggingController>("a", &log);
    // Brings the controller to its starting state; the calls this causes are cleared from the log
    // and don't count for the case.
    for (uint32_t state : c.before) a->setAppearanceState(state, nullptr, nullptr);
    log.clear();
    a->setAppearanceState(c.target, nullptr, nullptr);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(a->getCurrentState(), c.target);
  }
}

TEST(ViewController, TheViewTakesNoInputBetweenAWillAndItsDid) {
  Log log;
  auto a = std::make_shared<LoggingController>("a", &log);
  std::shared_ptr<UIView> view;
  a->getView(&view);
  // The 3 set here must be back after did-appear. In between, the view ignores input, which the
  // controller notes from inside its will-appear call.
  view->setUserInteraction(3);
  AnyData data;
  a->setAppearanceState(UIViewController::AS_WillAppear, nullptr, &data);
  EXPECT_EQ(a->interactionInWillAppear, UIView::UI_Ignore);
  EXPECT_EQ(a->lastData, &data);
  a->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
  EXPECT_EQ(view->getUserInteraction(), 3);
}

// A child added to a parent that has already appeared runs through load, will-appear and
// did-appear at once, so the two are in the same state afterwards.
TEST(ViewController, AChildCatchesUpWithItsParent) {
  Log log;
  auto parent = std::make_shared<LoggingController>("p", &log);
  parent->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
  log.clear();
  std::shared_ptr<UIViewController> child = std::make_shared<LoggingController>("c", &log);
  parent->addChildViewController(child);
  EXPECT_EQ(log, (Log{"c load view", "c will appear", "c did appear"}));
  EXPECT_EQ(child->getParentController(), parent.get());
  EXPECT_EQ(parent->getChildControllers().size(), 1u);

  log.clear();
  parent->dismissView();
  // Parent and child take turns: the parent's will and did calls come before the child's, but the
  // child unloads first, while the parent's view still exists.
  EXPECT_EQ(log, (Log{"p will disappear", "c will disappear", "p did disappear", "c did disappear", "c did unload",
                      "p did unload"}));
  EXPECT_FALSE(parent->isViewLoaded());
  EXPECT_FALSE(child->isViewLoaded());
}

TEST(ViewController, ThePresentedViewAndItsResize) {
  Log log;
  auto a = std::make_shared<LoggingController>("a", &log);
  auto parent = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
  AnyData data;
  EXPECT_TRUE(a->presentInView(parent, &data));
  EXPECT_EQ(a->lastData, &data);
  std::shared_ptr<UIView> view;
  a->getView(&view);
  EXPECT_EQ(view->getParentView(), parent.get());
  // The view stays 800 wide in a parent 1024 wide, so presenting doesn't stretch it to the
  // parent's width. The resize call below names this size as the old one.
  EXPECT_EQ(*view->getSize(), (UISize{800, 600}));
  log.clear();
  view->setSize({640, 480});
  EXPECT_EQ(log, (Log{"a resize 640x480 from 800x600"}));
}

TEST(ViewController, ARootViewAndAChildOutlivingTheControllerForgetIt) {
  Log log;
  auto parent = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
  std::shared_ptr<UIViewController> child = std::make_shared<LoggingController>("c", &log);
  {
    auto a = std::make_shared<LoggingController>("a", &log);
    a->presentInView(parent, nullptr);
    // The controller dies at the end of this block. Its view lives on in the parent's list and the
    // child through the outer pointer, so both must have dropped their link to it.
    a->addChildViewController(child);
  }
  log.clear();
  parent->getSubviews()[0].view->setSize({640, 480});  // no call into the gone controller
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(child->getParentController(), nullptr);
}

// Three calls give two log entries, as the repeated title changes nothing.
TEST(ViewController, TheSameTitleCallsNothing) {
  Log log;
  auto a = std::make_shared<LoggingController>("a", &log);
  a->setTitle(u"Kameras");
  a->setTitle(u"Kameras");
  a->setTitle(u"Karte");
  EXPECT_EQ(log, (Log{"a title", "a title"}));
  EXPECT_EQ(a->getTitle(), u"Karte");
}

TEST(ViewController, ModalRequestsGoToTheViewManager) {
  // The controller is not handed the manager, so the fake has to exist before the requests are
  // made.
  uitest::FakeViewManager manager;
  Log log;
  auto a = std::make_shared<LoggingController>("a", &log);
  std::shared_ptr<UIViewController> modal = std::make_shared<LoggingController>("m", &log);
  AnyData data;
  a->presentModal(modal, MM_Dimmed, &data);
  a->dismissModal(1);
  ASSERT_EQ(manager.modalRequests.size(), 2u);
  EXPECT_EQ(manager.modalRequests[0].controller, modal);
  EXPECT_EQ(manager.modalRequests[0].presenting, a.get());
  EXPECT_EQ(manager.modalRequests[0].mode, MM_Dimmed);
  EXPECT_EQ(manager.modalRequests[0].data, &data);
  // A dismissal is recorded as a request too, with its argument in the mode field. The fake only
  // stores requests, so no modal is up at the end.
  EXPECT_EQ(manager.modalRequests[1].mode, 1u);
  EXPECT_FALSE(manager.hasModal());
}

TEST(ViewControllerDeathTest, ChildrenMustBeNewAndUnparented) {
  Log log;
  auto parent = std::make_shared<LoggingController>("p", &log);
  std::shared_ptr<UIViewController> appeared = std::make_shared<LoggingController>("c", &log);
  appeared->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
  // The statement runs in a child process, so the parent here is unchanged and can serve the
  // second check. The text is a regular expression, hence the escaped brackets.
  EXPECT_DEATH(parent->addChildViewController(appeared), "controller->getCurrentState\\(\\) == AS_DidDisappear");
  auto other = std::make_shared<LoggingController>("o", &log);
  std::shared_ptr<UIViewController> child = std::make_shared<LoggingController>("c2", &log);
  other->addChildViewController(child);
  EXPECT_DEATH(parent->addChildViewController(child), "controller->parentController_ == NULL");
}

}  // namespace
