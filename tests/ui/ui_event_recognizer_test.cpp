/*
 * Exercises the linked chain of recognizers that hangs off a view: how links are added, unlinked
 * and detached, and what a recognition does to the target view. The first tests call the view and
 * the recognizers directly and walk the chain through the next pointers. The last one sends a
 * press and a release through a view manager, so that a tap's action changes the chain while the
 * release is still travelling along it. Ownership matters there: the test drops its own pointers
 * so that unlinking a recognizer really destroys it.
 */
#include "ui/core/event/ui_event_recognizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/core/event/ui_event.h"
#include "kit/view_manager_harness.h"
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"
#include "ui/core/view/ui_view.h"

namespace {

// Logs the targets it is given.
class TargetLog : public UIEventRecognizer {
 public:
  TargetLog() : UIEventRecognizer({}) {}
  // Does not pass the call on to the base class, yet the tests expect getTargetView() to report
  // the view, so that result must not depend on this call reaching the base.
  void setTargetView(UIView* view) override { targets.push_back(view); }
  std::vector<UIView*> targets;
};

// Follows the next pointers from the view's head, so the result is in dispatch order and is empty
// when the view has no head. The raw pointers are meant for identity checks while the caller still
// owns the recognizers.
std::vector<UIEventRecognizer*> chainOf(const UIView& view) {
  std::vector<UIEventRecognizer*> out;
  for (UIEventRecognizer* r = view.getGestureRecognizers().get(); r; r = r->getNextRecognizer().get()) out.push_back(r);
  return out;
}

TEST(RecognizerChain, AddRemoveAndDetach) {
  auto view = std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 10});
  auto a = std::make_shared<TargetLog>();
  auto b = std::make_shared<TargetLog>();
  auto c = std::make_shared<TargetLog>();
  view->addGestureRecognizer(a);
  view->addGestureRecognizer(b);
  view->addGestureRecognizer(c);
  EXPECT_EQ(chainOf(*view), (std::vector<UIEventRecognizer*>{a.get(), b.get(), c.get()}));
  EXPECT_EQ(c->getTargetView(), view.get());

  // A separate pointer of the base type is handed over, so b still holds the recognizer for the
  // checks on its cleared links.
  std::shared_ptr<UIEventRecognizer> middle = b;
  view->removeGestureRecognizer(middle);
  EXPECT_EQ(chainOf(*view), (std::vector<UIEventRecognizer*>{a.get(), c.get()}));
  EXPECT_EQ(b->getTargetView(), nullptr);
  EXPECT_EQ(b->getNextRecognizer(), nullptr);

  // Removing the head has to move the view's own pointer on to c, while c keeps its target.
  std::shared_ptr<UIEventRecognizer> head = a;
  view->removeGestureRecognizer(head);
  EXPECT_EQ(chainOf(*view), (std::vector<UIEventRecognizer*>{c.get()}));
  EXPECT_EQ(a->getTargetView(), nullptr);
  EXPECT_EQ(a->getNextRecognizer(), nullptr);
  EXPECT_EQ(c->getTargetView(), view.get());

  std::shared_ptr<UIEventRecognizer> stranger = std::make_shared<TargetLog>();
  c->remove(stranger);  // not in the chain: left alone
  // A recognizer that was removed can be added again; the chain is c, b when it is cleared.
  view->addGestureRecognizer(b);
  view->removeAllGestureRecognizers();
  EXPECT_TRUE(chainOf(*view).empty());
  EXPECT_EQ(c->getTargetView(), nullptr);
  EXPECT_EQ(b->getTargetView(), nullptr);
  EXPECT_EQ(c->getNextRecognizer(), nullptr);
}

TEST(RecognizerChain, TheViewsDestructorDetachesTheChain) {
  auto a = std::make_shared<TargetLog>();
  auto b = std::make_shared<TargetLog>();
  {
    auto view = std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 10});
    view->addGestureRecognizer(a);
    view->addGestureRecognizer(b);
  }
  EXPECT_EQ(a->getTargetView(), nullptr);
  EXPECT_EQ(b->getTargetView(), nullptr);
  // The detach has to go through setTargetView(nullptr), so that subclasses hear of it.
  EXPECT_EQ(b->targets.back(), nullptr);
  EXPECT_EQ(a->getNextRecognizer(), nullptr);
}

TEST(RecognizerChain, RecognizeCancelsTheTargetAndCallsBack) {
  struct Cancelled : UIView {
    Cancelled() : UIView({0, 0}, {10, 10}) {}
    void onPointerCancel(const UIInputEvent*, uint32_t) override { ++cancels; }
    int cancels = 0;
  };
  auto view = std::make_shared<Cancelled>();
  std::vector<int> order;
  auto r = std::make_shared<UIEventRecognizer>(
      UIEventRecognizer::Action([&order](UIEventRecognizer*, const UIInputEvent*) { order.push_back(2); }));
  r->stateCallback = [&order](UIEventRecognizer*, bool recognized) { order.push_back(recognized ? 1 : 0); };
  view->addGestureRecognizer(r);
  const UIInputEvent e;
  r->recognize(&e, {3, 4});
  // The state callback logs 1 for true and the action logs 2, so the state is reported before the
  // action runs.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(view->cancels, 1);
  EXPECT_EQ(r->location, (UIPoint{3, 4}));
  // With this flag off the second recognition leaves the view's count at 1.
  r->cancelsTargetEvents = false;
  r->recognize(&e, {0, 0});
  EXPECT_EQ(view->cancels, 1);
}

TEST(RecognizerChainDeathTest, BrokenLinks) {
  auto a = std::make_shared<TargetLog>();
  // The statement runs in a child process, so a is still unlinked in this one for the second
  // check. The pattern is a regular expression, hence the escaped brackets.
  EXPECT_DEATH(a->append(a), "next.get\\(\\) != this");
  std::shared_ptr<UIEventRecognizer> self = a;
  EXPECT_DEATH(a->remove(self), "next.get\\(\\) != this");
}

}  // namespace

namespace {

using uitest::ViewManagerHarness;

// Counts the pointer operations it sees.
class CountingRecognizer : public UIEventRecognizer {
 public:
  // The counter belongs to the test because the recognizer may be destroyed before the count is
  // read. Counting from 0, both handlers return true.
  explicit CountingRecognizer(int* calls) : UIEventRecognizer({}), calls_(calls) {}
  bool onPointerDown(const UIInputEvent*) override { return ++*calls_ > 0; }
  bool onPointerUp(const UIInputEvent*) override { return ++*calls_ > 0; }

 private:
  int* calls_;
};

// A tap whose action takes the view's recognizers away while the chain dispatches the release:
// the links after it, which nothing else holds, are neither called nor read once gone.
TEST(RecognizerChain, AnActionThatRemovesTheChainEndsTheDispatch) {
  enum Removal { kAll, kNext };
  for (const Removal removal : {kAll, kNext}) {
    ViewManagerHarness h;
    auto view = h.probe("v", {10, 10}, {100, 100});
    view->takesPress = false;
    int laterCalls = 0;
    int lastCalls = 0;
    UIView* target = view.get();
    // Held weakly so that the chain stays the sole owner and expired() can show that the link was
    // destroyed.
    std::weak_ptr<UIEventRecognizer> weakNext;
    auto tap = std::make_shared<UITapGestureRecognizer>(
        UIEventRecognizer::Action([&](UIEventRecognizer*, const UIInputEvent*) {
          if (removal == kAll) {
            target->removeAllGestureRecognizers();
          } else if (std::shared_ptr<UIEventRecognizer> next = weakNext.lock()) {
            target->removeGestureRecognizer(next);
          }
        }),
        1);
    view->addGestureRecognizer(tap);
    view->addGestureRecognizer(std::make_shared<CountingRecognizer>(&laterCalls));
    view->addGestureRecognizer(std::make_shared<CountingRecognizer>(&lastCalls));
    // Has to be read before tap is reset, since the link is reached through it.
    weakNext = tap->getNextRecognizer();
    // From here the chain alone holds the tap, so kAll drops the recognizer whose action is still
    // running.
    tap.reset();

    h.send(uitest::press(50, 50));
    EXPECT_EQ(laterCalls, 1);
    UIInputEvent up = uitest::release(50, 50);
    // Matches the 1 given to the tap recognizer, whose action has to run on this release.
    up.pointer.touches[0].tapCount = 1;
    h.send(up);
    // The press counted 1; the link is gone before the release gets to it, so nothing is added.
    EXPECT_EQ(laterCalls, 1) << removal;
    // After kNext the last link sees both events and counts 2; after kAll it has seen the press
    // alone and stays at 1.
    EXPECT_TRUE(weakNext.expired()) << removal;
    // Unlinking the next link leaves the rest of the chain to see the event.
    EXPECT_EQ(lastCalls, removal == kAll ? 1 : 2) << removal;
  }
}

}  // namespace
