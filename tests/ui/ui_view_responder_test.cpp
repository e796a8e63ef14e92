/*
 * Tests how views link into chains of first responders and how membership in a chain decides
 * whether a view keeps the focus. A link runs from a view to its successor, a view may have one
 * predecessor, and a link to itself ends the chain. Requests for the focus go through the view
 * manager, which a fake replaces for as long as it is in scope.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/fake_view_manager.h"
#include "ui/core/view/ui_view.h"

namespace {

// Records what it is asked to reveal instead of scrolling.
class ScrollingView : public UIView {
 public:
  ScrollingView() : UIView({}, {100, 100}) {}
  void scrollToVisible(UIView* descendant) override { revealed.push_back(descendant); }
  std::vector<UIView*> revealed;
};

std::shared_ptr<UIView> makeView() { return std::make_shared<UIView>(UIPoint{}, UISize{10, 10}); }

std::shared_ptr<UIView> nextOf(const std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> next;
  view->getNextFirstResponder(&next);
  return next;
}

TEST(Responder, ARingOfLinks) {
  auto a = makeView();
  auto b = makeView();
  auto c = makeView();
  EXPECT_TRUE(a->setNextFirstResponder(b));
  EXPECT_TRUE(b->setNextFirstResponder(c));
  EXPECT_TRUE(c->setNextFirstResponder(a));
  EXPECT_EQ(nextOf(c), a);
  // The three do have successors, yet the answer is false: it is true for a view that starts a
  // chain, and a closed ring has no start.
  for (const auto& view : {a, b, c}) EXPECT_FALSE(view->hasNextFirstResponder());
  EXPECT_TRUE(a->setNextFirstResponder(b));  // the same link again
}

TEST(Responder, ResetEndsTheChain) {
  auto a = makeView();
  auto b = makeView();
  EXPECT_FALSE(a->hasNextFirstResponder());
  a->setNextFirstResponder(b);
  EXPECT_TRUE(a->hasNextFirstResponder());
  a->resetNextFirstResponder();
  EXPECT_EQ(nextOf(a), nullptr);
  EXPECT_TRUE(a->hasNextFirstResponder());  // a link to itself still starts a chain
  EXPECT_TRUE(b->setNextFirstResponder(b));
  b.reset();
  auto d = makeView();
  d->setNextFirstResponder(a);
  // A link does not keep its target alive. Once a is gone, d has no successor and no longer starts
  // a chain.
  a.reset();
  EXPECT_EQ(nextOf(d), nullptr);
  EXPECT_FALSE(d->hasNextFirstResponder());
}

TEST(ResponderDeathTest, ASecondPredecessorIsFatal) {
  auto a = makeView();
  auto b = makeView();
  auto d = makeView();
  a->setNextFirstResponder(b);
  // b already follows a, so this link would give it a second predecessor.
  EXPECT_DEATH(d->setNextFirstResponder(b),
               "view->hasPreviousResponder_ == false \\|\\| \\(nextFirstResponder_.lock\\(\\) == view \\|\\| view == "
               "shared_from_this\\(\\)\\)\".*\n.*Invalid responder chain. Remove view from current chain before "
               "adding to new!");
}

TEST(Responder, DidBecomeFirstResponderKeepsEveryChainMemberAndRevealsIt) {
  uitest::FakeViewManager manager;
  auto outer = std::make_shared<ScrollingView>();
  auto inner = std::make_shared<ScrollingView>();
  auto a = makeView();
  auto b = makeView();
  auto c = makeView();
  auto stranger = makeView();
  outer->addSubview(inner);
  inner->addSubview(b);
  a->setNextFirstResponder(b);
  b->setNextFirstResponder(c);
  // The link to itself makes c the end of the chain a, b, c.
  c->resetNextFirstResponder();
  struct Case {
    std::shared_ptr<UIView> previous;
    bool expected;
  };
  // A member keeps the focus whatever came before: a click, or nothing focused at all.
  const Case cases[] = {{a, true}, {stranger, true}, {nullptr, true}};
  for (const Case& c : cases) {
    std::shared_ptr<UIView> previous = c.previous;
    EXPECT_EQ(b->didBecomeFirstResponder(previous), c.expected);
  }
  // One entry for each of the three cases. The request reaches both enclosing views and does not
  // stop at the nearer one.
  EXPECT_EQ(inner->revealed, (std::vector<UIView*>{b.get(), b.get(), b.get()}));
  EXPECT_EQ(outer->revealed, (std::vector<UIView*>{b.get(), b.get(), b.get()}));

  std::shared_ptr<UIView> none;
  EXPECT_TRUE(a->didBecomeFirstResponder(none));  // the head of a chain
  // No link leads to or from this view, so it does not keep the focus.
  EXPECT_FALSE(stranger->didBecomeFirstResponder(none));
  // Being hidden outweighs membership: b is still linked between a and c.
  b->setHidden(true);
  EXPECT_FALSE(b->didBecomeFirstResponder(a));
}

TEST(Responder, RequestsGoThroughTheViewManager) {
  auto view = makeView();
  // Without a manager the request is refused, and resigning must be harmless.
  EXPECT_FALSE(view->becomeFirstResponder());
  EXPECT_FALSE(view->isFirstResponder());
  view->resignFirstResponder();
  uitest::FakeViewManager manager;
  auto next = makeView();
  // Makes the view the head of a chain, since one without links would not keep the focus.
  view->setNextFirstResponder(next);
  EXPECT_TRUE(view->becomeFirstResponder());
  EXPECT_TRUE(view->isFirstResponder());
  view->resignFirstResponder();
  EXPECT_FALSE(view->isFirstResponder());
}

}  // namespace
