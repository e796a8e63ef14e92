/*
 * Tests the page stack beneath the navigation controller, and above all its queue of transitions.
 * A push or pop becomes a record in that queue: an active navigation works the records off in
 * order, an inactive one holds them until it is activated. An unanimated transition completes
 * within the call, while a slide stays at the front of the queue until the clock has carried it to
 * its end. A shared log of appearance callbacks, with a "finished" line after each transition,
 * shows the exact sequence.
 */
#include "ui/core/navigation/ui_navigation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/logging_controller.h"
#include "kit/manual_clock.h"
#include "ui/core/view/ui_view.h"

namespace {

using uitest::LoggingController;
using Log = std::vector<std::string>;

// The container starts at x 200 so that the distance of a slide differs from the container's
// width. It is set before any push because incoming views are put into it.
struct NavigationFixture : ::testing::Test {
  NavigationFixture() {
    navigation.setContainerView(container);
    // Written to the same log as the page callbacks, so the end of a transition can be placed
    // among them.
    navigation.onTransitionFinished = [this](UINavigation*, const UINavigationTransition&) { log.push_back("finished"); };
  }
  std::shared_ptr<LoggingController> make(const char* name) { return std::make_shared<LoggingController>(name, &log); }
  // The appearance callbacks; the resize of each incoming view to the container is left out.
  Log appearance() const {
    Log out;
    for (const std::string& line : log)
      if (line.find(" resize ") == std::string::npos) out.push_back(line);
    return out;
  }
  std::shared_ptr<UIView> viewOf(const std::shared_ptr<LoggingController>& c) {
    std::shared_ptr<UIView> view;
    c->getView(&view);
    return view;
  }

  // Declared before navigation and so destroyed after it, as the callback writes here.
  Log log;
  uitest::ManualClock clock;
  std::shared_ptr<UIView> container = std::make_shared<UIView>(UIPoint{200, 0}, UISize{600, 400});
  UINavigation navigation;
};

TEST_F(NavigationFixture, TwoUnanimatedPushesQueuedWhileInactive) {
  auto a = make("A");
  auto b = make("B");
  // Nothing has activated the navigation yet, so both pushes stay in the queue. The last argument
  // would ask for a replacement of the top page.
  navigation.pushViewController(a, NTA_None, nullptr, false);
  navigation.pushViewController(b, NTA_None, nullptr, false);
  std::vector<std::pair<uint32_t, uint32_t>> starts;  // (requested kind, the record's kind)
  navigation.onTransitionWillStart = [&starts](UINavigation*, UINavigationTransition* record, uint32_t kind) {
    starts.push_back({kind, record->kind});
  };
  EXPECT_TRUE(navigation.getStack().empty());
  EXPECT_EQ(navigation.getPendingCount(), 2u);
  // A page is bound to its navigation when it is queued, not when its push runs.
  EXPECT_EQ(a->getNavigation(), &navigation);
  log.clear();
  navigation.setActive(true);
  // The records do not overlap: A appears completely and its push is finished before B's push
  // makes it disappear again. B's view is loaded only when its own turn comes.
  EXPECT_EQ(appearance(), (Log{"A load view", "A will appear", "A did appear", "finished", "A will disappear", "B load view",
                      "B will appear", "A did disappear", "B did appear", "finished"}));
  EXPECT_EQ(navigation.getTopViewController(), b);
  // By the time of the callback the record is already marked as running, so the requested kind has
  // to come as a separate argument.
  EXPECT_EQ(starts, (std::vector<std::pair<uint32_t, uint32_t>>{{NT_Push, NT_Running}, {NT_Push, NT_Running}}));
  EXPECT_TRUE(navigation.getTransitionQueue().empty());
  EXPECT_EQ(viewOf(a)->getParentView(), nullptr);
  EXPECT_EQ(viewOf(b)->getParentView(), container.get());
  EXPECT_EQ(*viewOf(b)->getSize(), (UISize{600, 400}));
  EXPECT_EQ(viewOf(b)->getAutoresizingMask(), 15);
}

TEST_F(NavigationFixture, PendingCountAndRefusedPops) {
  EXPECT_FALSE(navigation.popViewController(NTA_None, nullptr));
  navigation.setActive(true);
  auto a = make("A");
  navigation.pushViewController(a, NTA_None, nullptr, false);
  // A single page is already the root, so there is nothing to do and the request is refused.
  EXPECT_FALSE(navigation.popToRootViewController(NTA_None));
  navigation.setActive(false);
  navigation.pushViewController(make("B"), NTA_None, nullptr, false);
  EXPECT_TRUE(navigation.popViewController(NTA_None, nullptr));
  // One page on the stack, plus the queued push, less the queued pop: 1 + 1 - 1 = 1, although
  // neither has run yet.
  EXPECT_EQ(navigation.getPendingCount(), 1u);
  EXPECT_EQ(navigation.getTransitionQueue().size(), 2u);
  // Replace and pop-all leave the count to the stack.
  navigation.pushViewController(make("C"), NTA_None, nullptr, true);
  EXPECT_TRUE(navigation.popAllViewControllers(NTA_None));
  EXPECT_EQ(navigation.getPendingCount(), 1u);
  // Runs the push of B, its pop, the replacement of A by C and the removal of all pages, in that
  // order.
  navigation.setActive(true);
  EXPECT_TRUE(navigation.getStack().empty());
  EXPECT_EQ(a->getNavigation(), nullptr);
}

TEST_F(NavigationFixture, PoppingTheOnlyControllerLeavesAnEmptyStack) {
  navigation.setActive(true);
  auto a = make("A");
  navigation.pushViewController(a, NTA_None, nullptr, false);
  log.clear();
  EXPECT_TRUE(navigation.popViewController(NTA_FromLeft, nullptr));  // no incoming view: unanimated
  // The clock has not moved since the request, so the pop finished inside the call.
  EXPECT_EQ(appearance(), (Log{"A will disappear", "A did disappear", "finished"}));
  EXPECT_TRUE(navigation.getStack().empty());
  EXPECT_EQ(viewOf(a)->getParentView(), nullptr);
}

TEST_F(NavigationFixture, APushOfAControllerQueuedForRemovalFlushesTheQueue) {
  navigation.setActive(true);
  auto a = make("A");
  auto b = make("B");
  navigation.pushViewController(a, NTA_None, nullptr, false);
  navigation.pushViewController(b, NTA_None, nullptr, false);
  // Keeps the pop below in the queue, so b is due to leave but still on the stack when it is
  // pushed again.
  navigation.setActive(false);
  navigation.popViewController(NTA_FromLeft, nullptr);
  log.clear();
  navigation.pushViewController(b, NTA_FromRight, nullptr, false);
  // The pop ran at once without animation; the push waits for activation.
  EXPECT_EQ(appearance(), (Log{"B will disappear", "A will appear", "B did disappear", "A did appear", "finished"}));
  // A alone is left on the stack; the one queued record is the new push of b.
  EXPECT_EQ(navigation.getStack().size(), 1u);
  EXPECT_EQ(navigation.getTransitionQueue().size(), 1u);
  // The pop would have unbound b, so the later push has to bind it again.
  EXPECT_EQ(b->getNavigation(), &navigation);
}

TEST_F(NavigationFixture, ASlideMovesByTheContainersWidthPlusItsX) {
  navigation.setActive(true);
  auto a = make("A");
  auto b = make("B");
  auto c = make("C");
  navigation.pushViewController(a, NTA_None, nullptr, false);
  log.clear();
  navigation.pushViewController(b, NTA_FromRight, nullptr, false);
  EXPECT_EQ(appearance(), (Log{"A will disappear", "B load view", "B will appear"}));
  // The slide covers 600 + 200 = 800. The current position is the animated one and starts there,
  // while getPosition() already gives the target: 0 for B and -800 for A.
  EXPECT_EQ(viewOf(b)->getCurrentPosition(), (UIPoint{800, 0}));
  EXPECT_EQ(*viewOf(b)->getPosition(), (UIPoint{0, 0}));
  EXPECT_EQ(*viewOf(a)->getPosition(), (UIPoint{-800, 0}));

  // A push while the slide runs waits; activating again does not disturb the running record.
  navigation.pushViewController(c, NTA_None, nullptr, false);
  navigation.setActive(true);
  // Activating again must not restart the front record; C's push waits behind it.
  EXPECT_EQ(navigation.getTransitionQueue().front().kind, NT_Running);
  EXPECT_EQ(navigation.getTransitionQueue().size(), 2u);
  log.clear();
  clock.advanceFrames(10, 0.016f);
  EXPECT_TRUE(log.empty());  // the slide is not shortened
  clock.advanceFrames(20, 0.016f);
  // Once the slide ends, the waiting push runs within the same clock step, as it needs no
  // animation.
  EXPECT_EQ(appearance(), (Log{"A did disappear", "B did appear", "finished", "B will disappear", "C load view",
                      "C will appear", "B did disappear", "C did appear", "finished"}));
  EXPECT_EQ(navigation.getTopViewController(), c);
  EXPECT_EQ(viewOf(a)->getParentView(), nullptr);
}

// Quick taps: the controller pushed again is still on the stack while two slides are pending.
TEST_F(NavigationFixture, APushDuringASlideWorksOffEveryQueuedSlideFirst) {
  navigation.setActive(true);
  auto r = make("R");
  auto a = make("A");
  auto b = make("B");
  navigation.pushViewController(r, NTA_None, nullptr, false);
  navigation.pushViewController(a, NTA_FromRight, nullptr, false);
  navigation.pushViewController(b, NTA_FromRight, nullptr, false);
  navigation.popViewController(NTA_FromLeft, nullptr);
  navigation.popViewController(NTA_FromLeft, nullptr);
  // a is still on the stack here, so the queue is emptied first: r, a becomes r, a, b, then r, a,
  // then r, and a can then be pushed as a new page.
  navigation.pushViewController(a, NTA_FromRight, nullptr, false);
  // Holds before the clock moves, so the older slides were ended at once and not played.
  EXPECT_EQ(navigation.getStack(), (std::vector<std::shared_ptr<UIViewController>>{r, a}));
  clock.advanceFrames(30, 0.016f);
  // 0.48 seconds are enough because the new push is the one slide left to play.
  EXPECT_TRUE(navigation.getTransitionQueue().empty());
  EXPECT_EQ(navigation.getTopViewController(), a);
  EXPECT_EQ(viewOf(a)->getParentView(), container.get());
  EXPECT_EQ(viewOf(b)->getParentView(), nullptr);
  EXPECT_EQ(viewOf(r)->getParentView(), nullptr);
  EXPECT_EQ(b->getNavigation(), nullptr);
}

TEST(Navigation, DestroyedDuringASlideWithAnotherSlideQueued) {
  Log log;
  uitest::ManualClock clock;
  auto a = std::make_shared<LoggingController>("A", &log);
  auto b = std::make_shared<LoggingController>("B", &log);
  auto c = std::make_shared<LoggingController>("C", &log);
  auto navigation = std::make_unique<UINavigation>();
  navigation->setContainerView(std::make_shared<UIView>(UIPoint{0, 0}, UISize{100, 100}));
  int finished = 0;
  navigation->onTransitionFinished = [&finished](UINavigation*, const UINavigationTransition&) { ++finished; };
  navigation->setActive(true);
  navigation->pushViewController(a, NTA_None, nullptr, false);
  navigation->pushViewController(b, NTA_FromRight, nullptr, false);
  navigation->pushViewController(c, NTA_FromRight, nullptr, false);
  // Drops the count from A's push, so a later call can only come from a slide that outlived its
  // navigation.
  finished = 0;
  navigation.reset();
  // No slide is left that could reach the freed navigation, and nothing is told of its end.
  clock.advanceFrames(40, 0.016f);
  EXPECT_EQ(finished, 0);
  // The pages are in three different situations: a was covered by b, b was sliding in and c was
  // still queued.
  for (const auto& controller : {a, b, c}) EXPECT_EQ(controller->getNavigation(), nullptr);
}

TEST(Navigation, ControllersOutlivingTheNavigationForgetIt) {
  Log log;
  auto stacked = std::make_shared<LoggingController>("A", &log);
  auto queued = std::make_shared<LoggingController>("B", &log);
  {
    UINavigation navigation;
    navigation.setContainerView(std::make_shared<UIView>(UIPoint{0, 0}, UISize{100, 100}));
    navigation.setActive(true);
    navigation.pushViewController(stacked, NTA_None, nullptr, false);
    // Leaves the second push in the queue, so the destructor has to release a page on the stack as
    // well as one that never got there.
    navigation.setActive(false);
    navigation.pushViewController(queued, NTA_None, nullptr, false);
  }
  EXPECT_EQ(stacked->getNavigation(), nullptr);
  EXPECT_EQ(queued->getNavigation(), nullptr);
}

TEST(NavigationDeathTest, BrokenInvariants) {
  UINavigation first;
  UINavigation second;
  auto container = std::make_shared<UIView>(UIPoint{0, 0}, UISize{100, 100});
  first.setContainerView(container);
  Log log;
  auto a = std::make_shared<LoggingController>("A", &log);
  // This navigation is inactive, but queuing the page already binds it, which is what the first
  // check needs.
  first.pushViewController(a, NTA_None, nullptr, false);
  // A page may belong to one navigation at a time. The push dies in a child process, so second
  // still has an empty queue here for the next check.
  EXPECT_DEATH(second.pushViewController(a, NTA_None, nullptr, false),
               "nextViewController->getNavigation\\(\\) == NULL");
  EXPECT_DEATH(second.finishTransition(), "!transitionQueue_.empty\\(\\)");
}

}  // namespace
