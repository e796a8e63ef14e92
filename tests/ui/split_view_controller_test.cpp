/*
 * Drives a UISplitViewController with up to four logging children and checks their layout, their
 * appearance steps, hiding, the cover, and what happens once the controller is gone. The children
 * write their lifecycle lines to one shared log while the controller's two change callbacks fill a
 * second list, so a test can compare both streams step by step. Time moves when a test advances
 * the animation manager, which lets it stop in the middle of a slide. Children are added and the
 * view is loaded through show() before one can be hidden, and take() then drops the lines of that
 * setup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/fake_view_manager.h"
#include "kit/logging_controller.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/split_view_controller.h"

namespace {

using uitest::LoggingController;

// Members are built in order and destroyed in reverse: the view manager exists before the
// controllers, and the log outlives the controller and the children, which write to it through a
// pointer.
struct SplitViewControllerTest : ::testing::Test {
  uitest::FakeViewManager manager;
  std::vector<std::string> log;
  std::shared_ptr<UISplitViewController> controller = std::make_shared<UISplitViewController>();
  // One slot per child the controller accepts; a fifth child fails its capacity assertion.
  std::shared_ptr<LoggingController> children[4];
  std::vector<std::string> reports;

  SplitViewControllerTest() {
    for (int i = 0; i < 4; ++i) children[i] = std::make_shared<LoggingController>("c" + std::to_string(i), &log);
    // The callbacks sit on this controller object, so a test that replaces the controller collects
    // no reports from the new one.
    controller->onWillChange = [this](UISplitViewController*, const UIViewController* c) { reports.push_back("will " + name(c)); };
    controller->onDidChange = [this](UISplitViewController*, const UIViewController* c) { reports.push_back("did " + name(c)); };
  }
  // Drops slides that a test left unfinished. This body runs before the members are destroyed, so
  // the views being moved still exist.
  ~SplitViewControllerTest() override { UIAnimation::manager()->cancelAll(); }

  // Finds the child by address. A controller outside the array gives "?", so a wrong pointer shows
  // up in the compared strings.
  std::string name(const UIViewController* c) const {
    for (int i = 0; i < 4; ++i) {
      if (children[i].get() == c) return "c" + std::to_string(i);
    }
    return "?";
  }
  // Loads the view, shows the controller and runs its first layout.
  void show() {
    // The two appearance steps follow the loading in order. The layout at the end carries LC_Size,
    // so the panes are in place without a slide.
    std::shared_ptr<UIView> view;
    controller->getView(&view);
    controller->setAppearanceState(UIViewController::AS_WillAppear, nullptr, nullptr);
    controller->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
    layout(false);
  }
  // Without LC_Size in the change flags a changed pane slides to its place; with it the new frames
  // apply at once. The three steps add up to 1.2 s, enough for a slide and its end report to
  // finish.
  void layout(bool animated) {
    const std::shared_ptr<UISplitView>& split = controller->getSplitView();
    split->layoutSubviews({animated ? 0u : UILayoutChange::LC_Size, *split->getSize()});
    for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(0.4f);
  }
  // Returns the lines since the last call and empties the log, so the next comparison sees only
  // new steps. Resize lines are left out, which keeps the expected lists to loading and
  // appearance.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (const std::string& line : log) {
      if (line.find("resize") == std::string::npos) out.push_back(line);
    }
    log.clear();
    return out;
  }
};

// Child 0 asks for 100 and the others pass 0. How the rest is divided is left open: the test
// checks that a pane starts where the one before it ends and that the four together fill the 800
// wide view.
TEST_F(SplitViewControllerTest, FourChildrenInAddingOrder) {
  controller->addChildWithSize(children[0], 100);
  // The return value is the index of the new child: 1, 2 and 3 here, since child 0 is already in.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(controller->addChildWithSize(children[i], 0), i);
  show();
  const auto& panes = controller->getSplitView()->getPanes();
  ASSERT_EQ(panes.size(), 4u);
  EXPECT_EQ(*controller->getSplitView()->getSize(), (UISize{800, 600}));
  float left = 0;
  for (int i = 0; i < 4; ++i) {
    std::shared_ptr<UIView> view;
    children[i]->getView(&view);
    EXPECT_EQ(panes[static_cast<size_t>(i)].view, view.get());
    EXPECT_FLOAT_EQ(view->getPosition()->x, left);
    left += view->getSize()->width;
    EXPECT_EQ(children[i]->getCurrentState(), UIViewController::AS_DidAppear);
  }
  EXPECT_FLOAT_EQ(left, 800.0f);
  // A death test runs its statement in a separate process, so the four children added above stay
  // as they are in this one.
  EXPECT_DEATH(controller->addChildWithSize(std::make_shared<LoggingController>("c4", &log), 0), "capacity");
}

TEST_F(SplitViewControllerTest, AChildAddedAfterLoadingJoinsAtOnce) {
  controller->addChildWithSize(children[0], 0);
  show();
  // Throws away the lines from show(), so that the next take() holds only what adding child 1
  // causes.
  take();
  controller->addChildWithSize(children[1], 200);
  // No layout or animation step is run in between: loading and both appearance steps happen inside
  // addChildWithSize, because the controller has already appeared.
  EXPECT_EQ(take(), (std::vector<std::string>{"c1 load view", "c1 will appear", "c1 did appear"}));
  EXPECT_EQ(controller->getSplitView()->getPanes().size(), 2u);
}

TEST_F(SplitViewControllerTest, HidingAChildReportsAroundTheRelayout) {
  controller->addChildWithSize(children[0], 0);
  controller->addChildWithSize(children[1], 200);
  show();
  reports.clear();
  take();
  controller->setChildHidden(1, true);
  const std::shared_ptr<UISplitView>& split = controller->getSplitView();
  // Empty change flags let the pane slide, so after this call only the first half has happened:
  // the will step of the child and the will report. The second half waits until the slide has run
  // out.
  split->layoutSubviews({});
  EXPECT_EQ(take(), (std::vector<std::string>{"c1 will disappear"}));
  EXPECT_EQ(reports, (std::vector<std::string>{"will c1"}));
  for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(0.4f);
  EXPECT_EQ(take(), (std::vector<std::string>{"c1 did disappear"}));
  EXPECT_EQ(reports, (std::vector<std::string>{"will c1", "did c1"}));
  EXPECT_TRUE(controller->isChildHidden(1));
  EXPECT_TRUE(controller->isChildHidden(children[3].get()));  // not a child
  // Later layouts report nothing more.
  reports.clear();
  // The pane is already out of sight, so a further animated layout must not be taken for a new
  // change.
  layout(true);
  EXPECT_TRUE(reports.empty());
}

// A child hidden and shown again before its slide ended (a sidebar button pressed twice) ends on
// the screen and appeared, taking input again; shown and hidden again it ends disappeared.
TEST_F(SplitViewControllerTest, AChildToggledBackDuringItsSlideEndsWhereItWasSent) {
  // With startHidden false, child 1 is sent out and called back; with true it is first hidden
  // completely, then sent in and hidden again. Either way the last request equals the starting
  // state, so the expectations compare against startHidden.
  for (const bool startHidden : {false, true}) {
    SCOPED_TRACE(startHidden ? "shown and hidden again" : "hidden and shown again");
    controller = std::make_shared<UISplitViewController>();
    controller->addChildWithSize(children[0], 0);
    controller->addChildWithSize(children[1], 200);
    show();
    if (startHidden) {
      controller->setChildHidden(1, true);
      layout(true);
    }
    std::shared_ptr<UIView> view;
    children[1]->getView(&view);
    // The value from before the interrupted slide; the view must have it again at the end, whether
    // it ends shown or hidden.
    const uint32_t interaction = view->getUserInteraction();
    const std::shared_ptr<UISplitView>& split = controller->getSplitView();
    controller->setChildHidden(1, !startHidden);
    split->layoutSubviews({});
    // 0.1 s leaves the first slide unfinished, so the opposite request arrives while the view is
    // still moving.
    UIAnimation::manager()->advance(0.1f);
    controller->setChildHidden(1, startHidden);
    split->layoutSubviews({});
    for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(0.4f);
    EXPECT_EQ(controller->isChildHidden(1), startHidden);
    EXPECT_EQ(view->isHidden(), startHidden);
    EXPECT_EQ(children[1]->getCurrentState(),
              startHidden ? UIViewController::AS_DidDisappear : UIViewController::AS_DidAppear);
    EXPECT_EQ(view->getUserInteraction(), interaction);
  }
}

TEST_F(SplitViewControllerTest, HiddenChildrenSkipBothAppearanceSteps) {
  controller->addChildWithSize(children[0], 0);
  controller->addChildWithSize(children[1], 200);
  show();
  // Uses the pointer overload. The layout then runs the slide to its end, so child 1 has
  // disappeared before the controller itself does.
  controller->setChildHidden(children[1].get(), true);
  layout(true);
  controller->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
  take();
  // One jump to AS_DidAppear takes child 0 through both steps. Child 1 is hidden, so it gets
  // neither line and keeps AS_DidDisappear.
  controller->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
  const std::vector<std::string> steps = take();
  EXPECT_EQ(steps, (std::vector<std::string>{"c0 will appear", "c0 did appear"}));
  EXPECT_EQ(children[1]->getCurrentState(), UIViewController::AS_DidDisappear);
}

TEST_F(SplitViewControllerTest, TheCoverFadesInAndOut) {
  controller->addChildWithSize(children[0], 0);
  controller->addChildWithSize(children[1], 200);
  show();
  std::shared_ptr<UIView> view;
  children[1]->getView(&view);
  controller->setCoverView(1, true);
  const std::shared_ptr<UIView>& cover = controller->getCoverView();
  EXPECT_EQ(cover->getParentView(), view.get());
  EXPECT_EQ(*cover->getSize(), *view->getSize());
  EXPECT_NEAR(cover->getBackgroundColor().a, 0.706f, 1e-3);
  UIAnimation::manager()->advance(0.0f);
  UIAnimation::manager()->advance(0.1f);
  // The fade moves the view's own alpha from 0 to 1. That is separate from the alpha of the
  // background colour, which is 0.706 as soon as the cover is set.
  EXPECT_GT(cover->getCurrentAlpha(), 0.0f);
  EXPECT_LT(cover->getCurrentAlpha(), 1.0f);
  for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(0.3f);
  EXPECT_EQ(cover->getCurrentAlpha(), 1.0f);
  // Removal fades the cover out first and takes it off its parent by the end of the fade, which
  // leaves it free to be set again below.
  controller->setCoverView(1, false);
  for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(0.3f);
  EXPECT_EQ(cover->getCurrentAlpha(), 0.0f);
  EXPECT_EQ(cover->getParentView(), nullptr);
  std::shared_ptr<UIView> other;
  children[0]->getView(&other);
  controller->setCoverView(1, true);
  // The cover serves one child at a time: it now lies on child 1, so asking for it on child 0
  // fails the parent assertion. Index 2 fails the range assertion, as only two children were
  // added.
  EXPECT_DEATH(controller->setCoverView(0, true), "coverView_->getParentView");
  EXPECT_DEATH(controller->setCoverView(2, true), "subViewCtrl_.size");
}

TEST_F(SplitViewControllerTest, HidingBeforeLoadingIsAFatalAssertion) {
  // show() is left out, so no view is loaded: hiding a child asserts a loaded view, and even the
  // query asserts a root view.
  controller->addChildWithSize(children[0], 0);
  EXPECT_DEATH(controller->setChildHidden(0, true), "isViewLoaded");
  EXPECT_DEATH(controller->isChildHidden(0), "rootView_ != nullptr");
}

}  // namespace

// The local pointer keeps the split view alive after the controller is destroyed. Hiding a pane
// still makes the split view run its change handling, which must not reach into the controller.
TEST_F(SplitViewControllerTest, ItsSplitViewOutlivesIt) {
  controller->addChildWithSize(children[0], 0);
  controller->addChildWithSize(children[1], 0);
  show();
  std::shared_ptr<UISplitView> split = controller->getSplitView();
  controller.reset();
  split->setSubviewHidden(1, true);  // the view stays in a window a while longer
  split->layoutSubviews({});
  for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(0.4f);
  EXPECT_TRUE(split->isSubviewHidden(1));
}

TEST_F(SplitViewControllerTest, ItsUnloadedSplitViewOutlivesIt) {
  controller->addChildWithSize(children[0], 0);
  controller->addChildWithSize(children[1], 0);
  show();
  std::shared_ptr<UISplitView> split = controller->getSplitView();
  // Takes the controller off the screen step by step and unloads its view before destroying it.
  // The test above destroys a controller that is still on screen, so the two cover both ways of
  // letting go of the split view.
  controller->setAppearanceState(UIViewController::AS_WillDisappear, nullptr, nullptr);
  controller->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
  controller->unloadView();
  controller.reset();
  split->setSubviewHidden(1, true);
  split->layoutSubviews({});
  for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(0.4f);
  EXPECT_TRUE(split->isSubviewHidden(1));
}
