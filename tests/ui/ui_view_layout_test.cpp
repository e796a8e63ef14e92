/*
 * Pins down how views take sizes and positions, and when the layout pass brings dependent values
 * up to date. Setters change a view's target values, and setting a new size also lays the view out
 * at once, while window positions stay as they were until updateLayout runs from an ancestor.
 * Tests therefore build a small tree, run a pass to settle it, change something and compare the
 * state before and after the next pass. The animation manager is shared between tests, so the
 * fixture empties it after each one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "ui/core/view/ui_view.h"

namespace {

// Counts the layout calls it receives and how often the layout pass reached it.
class CountingView : public UIView {
 public:
  using UIView::UIView;
  // The change is recorded before the base class handles it, so the list shows what arrived, in
  // order of arrival. Calling the base class keeps the normal layout work going.
  void layoutSubviews(const UILayoutChange& change) override {
    changes.push_back(change);
    UIView::layoutSubviews(change);
  }
  std::vector<UILayoutChange> changes;
};

struct LayoutFixture : ::testing::Test {
  // The manager is reached through a static accessor and outlives the test, so an animation left
  // running would carry over into the next one. The step of zero seconds lets the manager run once
  // after the cancel without moving time on.
  void TearDown() override {
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
};

TEST_F(LayoutFixture, AutoresizingMasksTable) {
  struct Case {
    uint8_t mask;
    UIRect expected;  // the subview's frame after the parent grows from 100 x 100 to 150 x 120
  };
  // The parent grows by 50 across and 20 down. A fixed right edge keeps its distance of 70, so the
  // left becomes 150 - 70 - 20 = 60; centring moves the child by half the growth, 10 + 25 = 35
  // across and 10 + 10 = 20 down. Mask 3 keeps both side margins and widens the child to 70, and
  // 12 does the same vertically, giving a height of 40. Where 3 is combined with centring,
  // centring wins and the width stays 20.
  const Case cases[] = {
      {UIView::AR_LeftFixed | UIView::AR_TopFixed, {10, 10, 30, 30}},
      {UIView::AR_RightFixed | UIView::AR_TopFixed, {60, 10, 80, 30}},
      {UIView::AR_CenterHorizontally | UIView::AR_TopFixed, {35, 10, 55, 30}},
      {3 | UIView::AR_TopFixed, {10, 10, 80, 30}},
      {3 | UIView::AR_CenterHorizontally | UIView::AR_TopFixed, {35, 10, 55, 30}},
      {UIView::AR_LeftFixed | UIView::AR_BottomFixed, {10, 30, 30, 50}},
      {UIView::AR_LeftFixed | 12, {10, 10, 30, 50}},
      {UIView::AR_LeftFixed | UIView::AR_CenterVertically, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mask));
    auto parent = std::make_shared<UIView>(UIPoint{}, UISize{100, 100});
    auto child = std::make_shared<UIView>(UIPoint{10, 10}, UISize{20, 20});
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setSize({150, 120});  // lays out at once
    UIRect frame;
    child->getFrame(&frame);
    EXPECT_EQ(frame, c.expected);
  }
}

TEST_F(LayoutFixture, SetSizeLaysOutOnceUnlessMarked) {
  auto view = std::make_shared<CountingView>(UIPoint{}, UISize{10, 10});
  view->setSize({20, 10});
  // An assertion that stops the test, because the next lines index the first entry.
  ASSERT_EQ(view->changes.size(), 1u);
  EXPECT_EQ(view->changes[0].flags, UILayoutChange::LC_Size);
  EXPECT_EQ(view->changes[0].oldSize, (UISize{10, 10}));
  view->setSize({20, 10});
  EXPECT_EQ(view->changes.size(), 1u);
  // An unchanged size is normally ignored, but a view already marked as needing layout is laid out
  // even so, which brings the count to 2.
  view->setNeedsLayout(false);
  view->setSize({20, 10});
  EXPECT_EQ(view->changes.size(), 2u);
}

TEST_F(LayoutFixture, FrameInsetsFitTheViewAroundItsSubviews) {
  auto parent = std::make_shared<UIView>(UIPoint{}, UISize{500, 500});
  auto view = std::make_shared<UIView>(UIPoint{0, 0}, UISize{100, 100});
  auto child = std::make_shared<UIView>(UIPoint{20, 30}, UISize{50, 30});
  parent->addSubview(view);
  view->addSubview(child);
  const float insets[4] = {10, 10, 10, 10};
  // The child covers 20 to 70 across and 30 to 60 down. Ten units on each side give 70 x 50 with
  // the origin at (10, 20), and the child is shifted to (10, 10) to make up for the moved origin,
  // so its place in the window stays (20, 30).
  view->setFrameInsets(true, insets);
  EXPECT_EQ(*view->getSize(), (UISize{70, 50}));
  EXPECT_EQ(*view->getPosition(), (UIPoint{10, 20}));
  EXPECT_EQ(*child->getPosition(), (UIPoint{10, 10}));
  parent->updateLayout(false);
  EXPECT_EQ(child->getWindowPosition(), (UIPoint{20, 30}));

  // Negative insets keep the view's own edges where the content lies inside them.
  const float keep[4] = {-1, -1, -1, -1};
  view->setFrameInsets(false, keep);
  EXPECT_EQ(*view->getSize(), (UISize{70, 50}));
  EXPECT_EQ(*view->getPosition(), (UIPoint{10, 20}));

  auto empty = std::make_shared<UIView>(UIPoint{1, 2}, UISize{3, 4});
  // With no subviews there is nothing to fit around, so the insets leave the size alone.
  empty->setFrameInsets(true, insets);
  EXPECT_EQ(*empty->getSize(), (UISize{3, 4}));
}

TEST_F(LayoutFixture, ContentBoundsUniteLiveSubviewsIncludingHiddenOnes) {
  auto view = std::make_shared<UIView>(UIPoint{}, UISize{100, 100});
  UIRect bounds;
  view->getContentBounds(&bounds);
  EXPECT_EQ(bounds, UIRect::none());
  auto a = std::make_shared<UIView>(UIPoint{5, 5}, UISize{10, 10});
  auto b = std::make_shared<UIView>(UIPoint{-5, 20}, UISize{10, 10});
  auto gone = std::make_shared<UIView>(UIPoint{200, 200}, UISize{10, 10});
  b->setHidden(true);
  view->addSubview(a);
  view->addSubview(b);
  view->addSubview(gone);
  // A removed subview must drop out of the union at once; counted, it would push the right and
  // bottom edges to 210. The hidden one does count and supplies the left edge of -5 and the bottom
  // of 30.
  gone->removeFromParent(false);
  view->getContentBounds(&bounds);
  EXPECT_EQ(bounds, (UIRect{-5, 5, 15, 30}));
}

TEST_F(LayoutFixture, WindowPositionsAndConversionsFollowTheLayoutPass) {
  uitest::FakeViewManager manager;
  auto root = std::make_shared<UIView>(UIPoint{}, UISize{400, 300});
  auto content = std::make_shared<UIView>(UIPoint{0, 50}, UISize{400, 250});
  auto panel = std::make_shared<UIView>(UIPoint{100, 20}, UISize{50, 50});
  auto item = std::make_shared<UIView>(UIPoint{5, 6}, UISize{10, 10});
  // convertPoint falls back on this layer when it is given no source view.
  manager.contentLayer = content;
  root->addSubview(content);
  content->addSubview(panel);
  panel->addSubview(item);
  EXPECT_TRUE(root->updateLayout(false));
  // The origins along the parent chain add up: 0 + 100 + 5 across and 50 + 20 + 6 down.
  EXPECT_EQ(item->getWindowPosition(), (UIPoint{105, 76}));
  UIPoint p;
  item->convertFromWindow(&p, {110, 80});
  EXPECT_EQ(p, (UIPoint{5, 4}));
  item->convertToWindow(&p, {0, 0});
  EXPECT_EQ(p, (UIPoint{105, 76}));
  // The panel's origin lies at (100, 70) in the window and the item's at (105, 76), so the panel's
  // origin is (-5, -6) as the item sees it.
  item->convertPoint(&p, {0, 0}, panel.get());
  EXPECT_EQ(p, (UIPoint{-5, -6}));
  item->convertPoint(&p, {105, 26}, nullptr);  // from the content layer
  EXPECT_EQ(p, (UIPoint{0, 0}));
  // The right and bottom edges belong to the view: it ends at exactly (115, 86), and half a unit
  // further is outside.
  EXPECT_TRUE(item->containsWindowPoint({115, 86}));
  EXPECT_FALSE(item->containsWindowPoint({115.5f, 86}));

  panel->setPosition({200, 20});
  EXPECT_EQ(item->getWindowPosition(), (UIPoint{105, 76}));  // valid only after a pass
  EXPECT_TRUE(root->updateLayout(false));
  EXPECT_EQ(item->getWindowPosition(), (UIPoint{205, 76}));
}

TEST_F(LayoutFixture, NothingPendingReturnsFalseWithoutDescending) {
  auto root = std::make_shared<CountingView>(UIPoint{}, UISize{100, 100});
  auto child = std::make_shared<CountingView>(UIPoint{}, UISize{10, 10});
  root->addSubview(child);
  root->updateLayout(false);
  child->changes.clear();
  child->setNeedsLayout(false);  // marks the child and its parent
  root->setNeedsLayout(false);
  // The child is laid out in this pass although the result is false, so a false result does not
  // mean that no view was laid out.
  EXPECT_FALSE(root->updateLayout(false));
  EXPECT_EQ(child->changes.size(), 1u);
  child->changes.clear();
  EXPECT_FALSE(root->updateLayout(false));
  EXPECT_FALSE(root->needsLayout());
  EXPECT_TRUE(child->changes.empty());
}

TEST_F(LayoutFixture, PendingBitsStayWhileAPositionAnimationRunsAndClearOnePassAfter) {
  uitest::ManualClock clock;
  auto root = std::make_shared<UIView>(UIPoint{}, UISize{100, 100});
  auto parent = std::make_shared<UIView>(UIPoint{}, UISize{50, 50});
  auto child = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  root->addSubview(parent);
  parent->addSubview(child);
  root->updateLayout(false);
  ASSERT_FALSE(parent->hasLayoutChanges(UILayoutChange::LC_Position));
  UIAnimation::animate(
      UIAnimation::manager(), 0.3f, [&](UIAnimationController*) { parent->setPosition({40, 0}); }, {}, nullptr, 0,
      nullptr);
  // The passes fall at 0, 0.1, 0.2 and 0.3 s of a 0.3 s animation, and the bits are still set at
  // the last of them. Only the pass after the loop, at 0.4 s, finds them free to clear.
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    root->updateLayout(false);
    EXPECT_TRUE(parent->hasLayoutChanges(UILayoutChange::LC_Position));
    EXPECT_TRUE(root->needsLayout());
    EXPECT_EQ(child->getWindowPosition(), (UIPoint{40, 0}));  // window positions follow targets
    clock.advance(0.1f);
  }
  // The animation has ended; one pass clears the bits.
  root->updateLayout(false);
  EXPECT_FALSE(parent->hasLayoutChanges(UILayoutChange::LC_Position));
  EXPECT_FALSE(root->needsLayout());
}

TEST_F(LayoutFixture, SetCenterPlacesByTheTargetSize) {
  auto view = std::make_shared<UIView>(UIPoint{}, UISize{20, 10});
  // Half the size is taken off the centre: 50 - 10 = 40 across and 50 - 5 = 45 down.
  view->setCenter({50, 50});
  EXPECT_EQ(*view->getPosition(), (UIPoint{40, 45}));
  UIPoint center;
  view->getCenter(&center);
  EXPECT_EQ(center, (UIPoint{50, 50}));
}

}  // namespace
