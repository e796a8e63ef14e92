/*
 * Checks the view tree and the plain view properties without drawing anything. Tree changes take
 * effect in two stages: adding, removing and reordering only rewrite sort indexes and mark
 * layouts, and the next updateLayout() drops removed entries and sorts the list. The tests look at
 * the tree between these stages through indexes() and the logs of a probe view. Tables then cover
 * shadows, borders, inherited background and visibility, and the last test looks at property
 * changes inside an animation block.
 */
#include "ui/core/view/ui_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/fake_view_manager.h"
#include "ui/core/view/i_ui_view_hierarchy_listener.h"

namespace {

// Logs the hooks the tree calls on it.
class ProbeView : public UIView {
 public:
  ProbeView() : UIView({0, 0}, {10, 10}) {}
  // The view argument is the root of the subtree that changed, not necessarily this view or its
  // child, so tests compare it as well.
  void onHierarchyChanged(int change, UIView* view) override { hierarchy.push_back({change, view}); }
  void onSubviewOrderChanged(UIView* subview, int delta) override { order.push_back({subview, delta}); }
  // Only counts, so a test can tell that each view is released exactly once.
  void releaseResources() override { ++released; }
  std::vector<std::pair<int, UIView*>> hierarchy;
  std::vector<std::pair<UIView*, int>> order;
  int released = 0;
};

// Keeps raw pointers for comparison and owns nothing. A view is given only the listener's address,
// so the listener has to be detached before it goes out of scope.
struct Listener : IUIViewHierarchyListener {
  void subviewRemoved(UIView* view) override { removed.push_back(view); }
  void subviewAdded(UIView* view) override { added.push_back(view); }
  std::vector<UIView*> removed;
  std::vector<UIView*> added;
};

// Returns the indexes in list order, which is not z order while a reordering is pending. A removed
// entry shows as -1.
std::vector<int32_t> indexes(const UIView& view) {
  std::vector<int32_t> out;
  for (const UISubviewEntry& entry : view.getSubviews()) out.push_back(entry.sort_index);
  return out;
}

// A parent with three children at indexes 0, 1, 2, laid out once so that nothing is pending.
struct TreeFixture : ::testing::Test {
  // Test::TestBody() is pure virtual; this empty body lets ReorderingTable create the fixture as a
  // plain object. TEST_F classes override it again.
  void TestBody() override {}
  std::shared_ptr<ProbeView> parent = std::make_shared<ProbeView>();
  std::shared_ptr<UIView> child[3] = {std::make_shared<UIView>(UIPoint{}, UISize{1, 1}),
                                      std::make_shared<UIView>(UIPoint{}, UISize{1, 1}),
                                      std::make_shared<UIView>(UIPoint{}, UISize{1, 1})};
  void SetUp() override {
    for (auto& c : child) parent->addSubview(c);
    // Clears the layout marks caused by adding, so a later mark must come from the test itself.
    parent->updateLayout(false);
  }
};

TEST_F(TreeFixture, AddingAppendsAboveTheTopIndexAndReAddingChangesNothing) {
  EXPECT_EQ(indexes(*parent), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(child[1]->getParentView(), parent.get());
  parent->addSubview(child[1]);
  // A view is not added to itself either. Both calls must leave the indexes and the layout mark
  // alone.
  parent->addSubview(parent);
  EXPECT_EQ(indexes(*parent), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_FALSE(parent->needsLayout());
}

TEST_F(TreeFixture, ReparentingRemovesFromTheOldParentAndMarksBothLayouts) {
  auto other = std::make_shared<ProbeView>();
  auto root = std::make_shared<UIView>(UIPoint{}, UISize{100, 100});
  root->addSubview(parent);
  root->addSubview(other);
  root->updateLayout(false);
  ASSERT_FALSE(root->needsLayout());
  // No explicit removal comes first: addSubview() itself detaches the child from its old parent.
  other->addSubview(child[0]);
  EXPECT_EQ(child[0]->getParentView(), other.get());
  // The old entry stays in place as -1 and the indexes above it move down by one, so {0, 1, 2}
  // becomes {-1, 0, 1}.
  EXPECT_EQ(indexes(*parent), (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_TRUE(parent->needsLayoutSubviews());
  EXPECT_TRUE(other->needsLayout());
  EXPECT_TRUE(root->needsLayout());
}

TEST_F(TreeFixture, RemovedEntriesStayAsMinusOneUntilTheNextLayoutPass) {
  auto only = std::make_shared<ProbeView>();
  auto grandchild = std::make_shared<ProbeView>();
  auto holder = std::make_shared<UIView>(UIPoint{}, UISize{5, 5});
  holder->addSubview(only);
  only->addSubview(grandchild);
  std::shared_ptr<UIView> removed = only;
  EXPECT_TRUE(holder->removeSubview(removed, false));
  EXPECT_EQ(indexes(*holder), (std::vector<int32_t>{-1}));
  EXPECT_EQ(only->getParentView(), nullptr);
  // The entry is still in the list at this point, but as -1 it no longer counts as a subview.
  EXPECT_FALSE(holder->removeSubview(removed, false));
  // The removed view and its descendants hear of it with the removed view as argument.
  EXPECT_EQ(only->hierarchy.back(), (std::pair<int, UIView*>{UIView::HC_Removed, only.get()}));
  EXPECT_EQ(grandchild->hierarchy.back(), (std::pair<int, UIView*>{UIView::HC_Removed, only.get()}));
  holder->updateLayout(false);
  EXPECT_TRUE(holder->getSubviews().empty());
}

TEST_F(TreeFixture, RemovalAsksTheViewManagerToResignTheSubtree) {
  // The fake is only constructed and not passed to any view, so it has to exist before the removal
  // that should reach it.
  uitest::FakeViewManager manager;
  auto grandchild = std::make_shared<UIView>(UIPoint{}, UISize{1, 1});
  child[2]->addSubview(grandchild);
  EXPECT_TRUE(child[2]->removeFromParent(false));
  // The removed view comes first, then its descendants.
  EXPECT_EQ(manager.resigned, (std::vector<const UIView*>{child[2].get(), grandchild.get()}));
  EXPECT_FALSE(child[2]->removeFromParent(false));
}

TEST(View, ReorderingTable) {
  struct Case {
    const char* name;
    int moved;
    int op;  // 0 bringToFront, 1 sendToBack, 2 moveAbove(sibling)
    int sibling;
    // In list order and before any layout pass, so position i still belongs to child i.
    std::vector<int32_t> expected;
    int delta;  // 0: no notification
  };
  // The delta is the new index minus the old one. Child 2 moved above child 0 goes from 2 to 1,
  // giving -1, and child 1 moves up to 2. Child 0 moved above child 2 takes index 2 and the other
  // two each drop by one.
  const Case cases[] = {
      {"front from back", 0, 0, 0, {2, 0, 1}, 2},
      {"front when on top", 2, 0, 0, {0, 1, 2}, 0},
      {"back from top", 2, 1, 0, {1, 2, 0}, -2},
      {"back when at the back", 0, 1, 0, {0, 1, 2}, 0},
      {"above a higher sibling", 0, 2, 2, {2, 0, 1}, 2},
      {"above a lower sibling", 2, 2, 0, {0, 2, 1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs an untouched tree. Because the fixture is built by hand here, SetUp() has to
    // be called by hand too.
    TreeFixture tree;
    tree.SetUp();
    std::shared_ptr<UIView>& view = tree.child[c.moved];
    if (c.op == 0) view->bringToFront();
    if (c.op == 1) view->sendToBack();
    if (c.op == 2) view->moveAbove(tree.child[c.sibling]);
    EXPECT_EQ(indexes(*tree.parent), c.expected);
    if (c.delta == 0) {
      EXPECT_TRUE(tree.parent->order.empty());
      // A move that changes nothing must not cost a layout pass.
      EXPECT_FALSE(tree.parent->needsLayoutSubviews());
    } else {
      ASSERT_EQ(tree.parent->order.size(), 1u);
      EXPECT_EQ(tree.parent->order[0], (std::pair<UIView*, int>{view.get(), c.delta}));
      EXPECT_TRUE(tree.parent->needsLayoutSubviews());
    }
  }
}

TEST_F(TreeFixture, LayoutSortsTheListIntoZOrder) {
  // Leaves the indexes at {2, 0, 1}; the layout pass then sorts the entries into the order child
  // 1, child 2, child 0.
  child[0]->bringToFront();
  parent->updateLayout(false);
  EXPECT_EQ(parent->getSubviews()[0].view, child[1]);
  EXPECT_EQ(parent->getSubviews()[2].view, child[0]);
  EXPECT_EQ(indexes(*parent), (std::vector<int32_t>{0, 1, 2}));
}

// Removes a view from its parent when its own layout runs.
class SelfRemovingView : public UIView {
 public:
  using UIView::UIView;
  void layoutSubviews(const UILayoutChange& change) override {
    UIView::layoutSubviews(change);
    if (victim) {
      // The victim can be this very view, so the strong reference keeps it alive until the removal
      // has returned.
      std::shared_ptr<UIView> view = victim->shared_from_this();
      // Cleared before the removal, so a layout that runs again does not try it a second time.
      victim = nullptr;
      view->removeFromParent(false);
    }
  }
  UIView* victim = nullptr;
};

TEST(View, LayoutPassOverSubviewsRemovedByASubviewsLayout) {
  // Each case: which of the five subviews lays out and which one it removes (itself, one before, one after).
  struct Case {
    int remover;
    int removed;
  };
  // Covers the view itself, an earlier and a later sibling, and both ends of the list, because the
  // list changes while the parent is walking over it.
  const Case cases[] = {{2, 2}, {2, 0}, {2, 4}, {0, 0}, {4, 4}, {4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.remover << " removes " << c.removed);
    auto parent = std::make_shared<UIView>(UIPoint{}, UISize{100, 100});
    std::shared_ptr<SelfRemovingView> views[5];
    for (auto& view : views) {
      view = std::make_shared<SelfRemovingView>(UIPoint{}, UISize{10, 10});
      parent->addSubview(view);
    }
    parent->updateLayout(false);
    views[c.remover]->victim = views[c.removed].get();
    // Only the remover is marked, now that its victim is set; the layout before this ran with no
    // victim.
    views[c.remover]->setNeedsLayout(false);
    parent->updateLayout(false);
    // The first pass performs the removal part way through; the second one leaves no -1 entry
    // behind and the indexes without gaps.
    parent->updateLayout(false);
    ASSERT_EQ(parent->getSubviews().size(), 4u);
    EXPECT_EQ(indexes(*parent), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(views[c.removed]->getParentView(), nullptr);
    for (const UISubviewEntry& entry : parent->getSubviews()) EXPECT_NE(entry.view, views[c.removed]);
  }
}

TEST_F(TreeFixture, AddingAnAncestorAsSubviewChangesNothing) {
  auto grandchild = std::make_shared<ProbeView>();
  child[1]->addSubview(grandchild);
  auto root = std::make_shared<UIView>(UIPoint{}, UISize{100, 100});
  root->addSubview(parent);
  root->updateLayout(false);
  // Each of these three calls would close a cycle. They must be turned down before anything is
  // detached, so parent stays under root and no layout is marked.
  grandchild->addSubview(root);
  grandchild->addSubview(parent);
  child[1]->addSubview(parent);
  EXPECT_EQ(root->getParentView(), nullptr);
  EXPECT_EQ(parent->getParentView(), root.get());
  EXPECT_EQ(child[1]->getParentView(), parent.get());
  EXPECT_TRUE(grandchild->getSubviews().empty());
  EXPECT_EQ(child[1]->getSubviews().size(), 1u);
  EXPECT_EQ(indexes(*parent), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_FALSE(root->needsLayout());
}

TEST_F(TreeFixture, RemoveAllSubviewsReleasesEachSubtree) {
  auto inner = std::make_shared<ProbeView>();
  auto leaf = std::make_shared<ProbeView>();
  parent->addSubview(inner);
  inner->addSubview(leaf);
  Listener listener;
  parent->setHierarchyListener(&listener);
  parent->removeAllSubviews(true);
  // The three children of the fixture and inner make four entries. The list of inner is emptied as
  // well, so the call works down the whole subtree.
  EXPECT_EQ(indexes(*parent), (std::vector<int32_t>{-1, -1, -1, -1}));
  EXPECT_EQ(indexes(*inner), (std::vector<int32_t>{-1}));
  // Only the direct subviews of parent are reported to its listener; leaf, one level down, is not.
  EXPECT_EQ(listener.removed.size(), 4u);
  EXPECT_TRUE(listener.added.empty());
  EXPECT_EQ(inner->released, 1);
  EXPECT_EQ(leaf->released, 1);
  // The parent belongs to the fixture and outlives this local listener.
  parent->setHierarchyListener(nullptr);
}

TEST(View, ShadowTable) {
  struct Case {
    UIPoint offset;
    float radius;
    float spread;
    std::vector<float> outsets;
    std::vector<float> borders;
    uint8_t flags;
    float reportedRadius;
  };
  // Order is left, top, right, bottom. Radius 3 plus spread 1 reaches 4, and offset x 2 turns that
  // into 4 - 2 = 2 on the left and 4 + 2 = 6 on the right. In the last row 2 - 8 is negative and
  // becomes 0. A negative radius makes an inner shadow, whose widths go to the borders and leave
  // the outsets at 0.
  const Case cases[] = {
      {{0, 2}, -4, 0, {0, 0, 0, 0}, {4, 2, 4, 6}, UIView::DF_InnerShadow, -4},
      {{2, 0}, 3, 1, {2, 4, 6, 4}, {0, 0, 0, 0}, 0, 3},
      {{8, 8}, 2, 0, {0, 0, 10, 10}, {0, 0, 0, 0}, 0, 2},
  };
  for (const Case& c : cases) {
    auto view = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
    view->setShadow(c.offset, c.radius, c.spread, {0, 0, 0, 0.5f});
    EXPECT_EQ(std::vector<float>(view->getShadowOutsets(), view->getShadowOutsets() + 4), c.outsets);
    EXPECT_EQ(std::vector<float>(view->getBorderWidths(), view->getBorderWidths() + 4), c.borders);
    EXPECT_EQ(view->getDecorationFlags(), c.flags);
    EXPECT_EQ(view->getShadowRadius(), c.reportedRadius);
    view->setShadow({}, 0, 0, {0, 0, 0, 0.5f});
    EXPECT_EQ(view->getDecorationFlags(), c.flags);  // radius 0 keeps an inner shadow
  }
}

TEST(View, BorderSettersTable) {
  auto view = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  // Bit n selects side n in left, top, right, bottom order: 1 is the left side and 8 the bottom,
  // so widths 0 and 3 become 2.
  view->setBorder(1 | 8, {1, 0, 0, 1}, 2);
  EXPECT_EQ(std::vector<float>(view->getBorderWidths(), view->getBorderWidths() + 4),
            (std::vector<float>{2, 0, 0, 2}));
  EXPECT_EQ(view->getDecorationFlags(), UIView::DF_PixelBorder);
  const float inset[4] = {1, 1, 1, 1};
  view->setInsetBorder(inset, {0, 0, 0, 0});
  // The inset border takes the place of the pixel border, while the gradient border below is added
  // to the inset one.
  EXPECT_EQ(view->getDecorationFlags(), UIView::DF_InsetBorder);
  view->setGradientBorder(inset, {0, 0, 1, 1});
  EXPECT_EQ(view->getDecorationFlags(), UIView::DF_InsetBorder | UIView::DF_GradientBorder);
  // With no side selected the width 5 has no effect, and the two other border flags are kept.
  view->setBorder(0, {}, 5);
  EXPECT_EQ(view->getDecorationFlags(), UIView::DF_InsetBorder | UIView::DF_GradientBorder);
  // False although the inset and gradient flags are still set, so it cannot be used to ask for
  // those.
  EXPECT_FALSE(view->hasBorder());
}

TEST(View, EffectiveBackgroundInheritsUpTheTree) {
  auto red = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  red->setBackgroundColor({1, 0, 0, 1});
  auto clear = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  auto nested = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  auto blue = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  blue->setBackgroundColor({0, 0, 1, 0.5f});
  auto shadowed = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  shadowed->setShadow({0, 2}, 4, 0, {0, 0, 0, 1});
  red->addSubview(clear);
  clear->addSubview(nested);
  red->addSubview(blue);
  red->addSubview(shadowed);
  struct Case {
    const UIView* view;
    bool inherit;
    UIColor expected;
  };
  // nested finds red through the clear view between them. blue is reported with alpha 1 and is not
  // mixed with the red behind it. A view with a shadow ends the search, so shadowed gets the clear
  // color even with inherit set.
  const Case cases[] = {
      {nested.get(), true, {1, 0, 0, 1}},    {nested.get(), false, {0, 0, 0, 0}},
      {blue.get(), true, {0, 0, 1, 1}},      {shadowed.get(), true, {0, 0, 0, 0}},
      {red.get(), true, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    UIColor color;
    c.view->getEffectiveBackgroundColor(&color, c.inherit);
    EXPECT_EQ(color, c.expected);
  }
}

TEST(View, VisibilityInTheHierarchy) {
  uitest::FakeViewManager manager;
  manager.rootView = std::make_shared<UIView>(UIPoint{}, UISize{100, 100});
  auto middle = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  auto view = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  middle->addSubview(view);
  // With false neither the missing root view nor, further down, a hidden ancestor matters; with
  // true both do.
  EXPECT_TRUE(view->isVisibleInHierarchy(false));
  EXPECT_FALSE(view->isVisibleInHierarchy(true));  // not under the root view
  manager.rootView->addSubview(middle);
  EXPECT_TRUE(view->isVisibleInHierarchy(true));
  middle->setHidden(true);
  EXPECT_FALSE(view->isVisibleInHierarchy(true));
  EXPECT_TRUE(view->isVisibleInHierarchy(false));
  middle->setHidden(false);
  middle->setAlpha(0.0f);
  EXPECT_FALSE(view->isVisibleInHierarchy(true));
  // isVisible() looks at the view alone, so the ancestor's alpha 0 does not change it. An empty
  // size does.
  EXPECT_TRUE(view->isVisible());
  view->setSizeValue({0, 10});
  EXPECT_FALSE(view->isVisible());
}

TEST(View, HiddenViewsTakeValuesAtOnceInsideAnimationBlocks) {
  UIAnimationManager* manager = UIAnimation::manager();
  auto view = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  auto hidden = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  hidden->setHidden(true);
  UIAnimation::animate(
      manager, 1.0f,
      [&](UIAnimationController*) {
        view->setAlpha(0.0f);
        hidden->setAlpha(0.0f);
        hidden->setPosition({5, 5});
      },
      {}, nullptr, 0, nullptr);
  // getAlpha() already gives the target, while getCurrentAlpha() is still at the start of the
  // animation. For the hidden view both agree at once, as no animation runs.
  EXPECT_EQ(view->getAlpha(), 0.0f);
  EXPECT_EQ(view->getCurrentAlpha(), 1.0f);
  EXPECT_EQ(hidden->getCurrentAlpha(), 0.0f);
  EXPECT_EQ(hidden->getCurrentPosition(), (UIPoint{5, 5}));
  // The manager outlives this test, so the animation still running on view is ended here.
  manager->cancelAll();
  manager->advance(0.0f);
}

}  // namespace
