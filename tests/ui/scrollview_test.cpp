#include "ui/scrollview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "kit/fake_view_manager.h"
#include "kit/view_manager_harness.h"
#include "kit/manual_clock.h"
#include "pointer_router.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/i_ui_scroll_view_link.h"
#include "ui/scroll_bar.h"

namespace {

// Takes every press and logs the cancels it gets.
class PressView : public UIView {
 public:
  PressView(UIPoint origin, UISize size) : UIView(origin, size) {}
  bool onPointerDown(const UIInputEvent*) override { return true; }
  void onPointerDrag(const UIInputEvent*) override { ++drags; }
  void onPointerCancel(const UIInputEvent*, uint32_t flags) override { cancels.push_back(flags); }
  int drags = 0;
  std::vector<uint32_t> cancels;
};

class CountingLink : public IUIScrollViewLink {
 public:
  void contentSizeChanged(const UISize& size) override { sizes.push_back(size); }
  void contentOffsetChanged(const UIPoint& offset) override { offsets.push_back(offset); }
  std::vector<UISize> sizes;
  std::vector<UIPoint> offsets;
};

// A 100 x 200 scroll view over 100 x 1000 of content, at the window's origin.
struct ScrollViewTest : ::testing::Test {
  uitest::FakeViewManager manager;
  uitest::ManualClock clock;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{0, 0}, UISize{400, 400});
  std::shared_ptr<UIScrollView> scroll = std::make_shared<UIScrollView>(UIPoint{0, 0}, UISize{100, 200});
  uitest::PointerRouter router{root.get()};

  ScrollViewTest() {
    manager.rootView = root;
    root->addSubview(scroll);
    scroll->setContentSize({100, 1000});
    root->updateLayout(true);
    clock.addTicker([this](uint32_t elapsed, uint64_t time) { manager.runLoop.tick(elapsed, time); });
  }
  ~ScrollViewTest() override {
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
  float offsetY() const { return scroll->getContentOffset().y; }
};

TEST_F(ScrollViewTest, SetContentOffsetClampAndRubberBand) {
  struct Case {
    UISize content;
    UIPoint current;
    UIPoint request;
    bool clamp;
    UIPoint expected;
    bool unchanged;
  } cases[] = {
      // Content smaller than the view: only (0, 0) is ever used unchanged.
      {{50, 50}, {0, 0}, {0, 0}, true, {0, 0}, true},
      {{50, 50}, {0, 0}, {-10, -10}, true, {0, 0}, false},
      {{50, 50}, {0, 0}, {10, 5}, true, {0, 0}, false},
      {{100, 1000}, {0, 0}, {0, -300}, true, {0, -300}, true},
      {{100, 1000}, {0, 0}, {0, -900}, true, {0, -800}, false},
      {{100, 1000}, {0, -100}, {0, 40}, true, {0, 0}, false},
      // Rubber band: 15 % of a step further out, the whole step inside or back in.
      {{100, 1000}, {0, 0}, {0, 20}, false, {0, 3}, false},
      {{100, 1000}, {0, -800}, {0, -820}, false, {0, -803}, false},
      {{100, 1000}, {0, -100}, {0, -150}, false, {0, -150}, true},
      {{100, 1000}, {0, 10}, {0, 0}, false, {0, 0}, true},
      {{100, 1000}, {0, 10}, {0, 4}, false, {0, 4}, true},
  };
  for (const Case& c : cases) {
    auto view = std::make_shared<UIScrollView>(UIPoint{0, 0}, UISize{100, 200});
    view->setContentSize(c.content);
    view->getContentView()->setPosition(c.current);
    EXPECT_EQ(view->setContentOffset(c.request, false, c.clamp), c.unchanged) << c.request.y;
    EXPECT_EQ(view->getContentOffset(), c.expected) << c.request.y;
    EXPECT_EQ(view->getKineticScroller().getPosition(), c.expected);
  }
}

TEST_F(ScrollViewTest, ContentSizeRaisesTheOffsetAndTellsTheLink) {
  CountingLink link;
  scroll->setLink(&link);
  scroll->setContentOffset({0, -700}, false, true);
  scroll->setContentSize({100, 500});
  EXPECT_EQ(scroll->getContentOffset(), (UIPoint{0, -300}));
  ASSERT_EQ(link.sizes.size(), 1u);
  EXPECT_EQ(link.sizes[0], (UISize{100, 500}));
  EXPECT_EQ(link.offsets.back(), (UIPoint{0, -300}));
  // A content narrower than the view still gives a content view as wide as the view.
  EXPECT_EQ(scroll->getContentViewSize(), (UISize{100, 500}));
  scroll->setContentSize({40, 100});
  EXPECT_EQ(scroll->getContentViewSize(), (UISize{100, 200}));
  EXPECT_EQ(scroll->getContentOffset(), (UIPoint{0, 0}));
  EXPECT_EQ(scroll->getVerticalBar()->getVisibleRatio(), 1.0f);
}

// Moves of at most one pixel are not taken; the next larger move counts from the same point,
// so 1-pixel steps add up to 2-pixel moves. The scroll begins once 15 px have gathered.
TEST_F(ScrollViewTest, OnePixelMovesAddUp) {
  router.down(50, 100);
  router.drag(50, 99);
  EXPECT_EQ(offsetY(), 0.0f);
  router.dragTo(50, 99, 60, 1);
  EXPECT_EQ(offsetY(), -26.0f);
  router.up(50, 60);
}

TEST_F(ScrollViewTest, WheelOnEachAxisCombination) {
  struct Case {
    bool vertical;
    bool horizontal;
    float a;  // vertical delta
    float b;  // horizontal delta
    UIPoint push;
  } cases[] = {
      {true, true, 0.5f, 0.25f, {-25, -50}},
      {true, false, 0.5f, 0.25f, {0, -50}},
      // Horizontal only: the larger delta, with a positive factor; B when they are equal.
      {false, true, 0.5f, 0.25f, {50, 0}},
      {false, true, 0.2f, -0.6f, {-60, 0}},
      {false, true, 0.3f, -0.3f, {-30, 0}},
      {false, false, 0.5f, 0.5f, {0, 0}},
  };
  for (const Case& c : cases) {
    auto view = std::make_shared<UIScrollView>(UIPoint{0, 0}, UISize{100, 200});
    root->addSubview(view);
    root->updateLayout(true);
    view->setContentSize({1000, 1000});
    view->setContentOffset({-400, -400}, false, true);
    view->setVerticalScrollEnabled(c.vertical);
    view->setHorizontalScrollEnabled(c.horizontal);
    UIInputEvent raw;
    raw.type = UET_Wheel;
    raw.wheel = {0, 50, 50, c.a, c.b, 0};
    UIEvent e(raw);
    EXPECT_NE(view->dispatchEvent(e, true), UIView::DR_NotHandled);
    const UIPoint& v = view->getKineticScroller().getCurrentVelocity();
    EXPECT_NEAR(v.x, c.push.x / 0.033f, 0.01f) << c.vertical << c.horizontal << c.a << c.b;
    EXPECT_NEAR(v.y, c.push.y / 0.033f, 0.01f) << c.vertical << c.horizontal << c.a << c.b;
    view->removeFromParent(false);
  }
}

TEST_F(ScrollViewTest, ThumbDragAndPaging) {
  UIScrollBar* bar = scroll->getVerticalBar();
  ASSERT_EQ(bar->getThumbRect().bottom - bar->getThumbRect().top, 40.0f);  // 200 of 1000
  EXPECT_EQ(router.down(96, 10), bar);
  EXPECT_TRUE(bar->isDraggingThumb());
  router.drag(96, 30);
  EXPECT_EQ(offsetY(), -100.0f);
  EXPECT_EQ(bar->getThumbRect().top, 20.0f);
  router.up(96, 30);
  EXPECT_FALSE(bar->isDraggingThumb());
  // The track after the thumb pages 95 % of the view towards the end, before it back.
  router.down(96, 150);
  router.up(96, 150);
  EXPECT_EQ(offsetY(), -290.0f);
  router.down(96, 10);
  router.up(96, 10);
  EXPECT_EQ(offsetY(), -100.0f);
  // Paging stops at the ends.
  scroll->setContentOffset({0, -750}, false, true);
  router.down(96, 196);
  router.up(96, 196);
  EXPECT_EQ(offsetY(), -800.0f);
}

TEST_F(ScrollViewTest, ADragThatBecomesAScrollCancelsThePressedChild) {
  auto child = std::make_shared<PressView>(UIPoint{0, 0}, UISize{100, 100});
  scroll->addSubview(child);
  EXPECT_EQ(router.down(50, 80), child.get());
  router.drag(50, 70);  // 10 px: below the 15 px threshold
  EXPECT_TRUE(child->cancels.empty());
  EXPECT_EQ(offsetY(), 0.0f);
  router.drag(50, 60);
  ASSERT_EQ(child->cancels.size(), 1u);
  EXPECT_EQ(child->cancels[0], UIView::CF_SkipAncestors);
  EXPECT_TRUE(manager.isFirstResponder(scroll.get()));
  EXPECT_EQ(offsetY(), -10.0f);
  // From now on the child gets nothing and the view follows the pointer.
  const int drags = child->drags;
  router.drag(50, 40);
  EXPECT_EQ(offsetY(), -30.0f);
  EXPECT_EQ(child->drags, drags);
}

TEST_F(ScrollViewTest, AFirstResponderChildKeepsItsDrag) {
  auto child = std::make_shared<PressView>(UIPoint{0, 0}, UISize{100, 100});
  scroll->addSubview(child);
  root->updateLayout(true);
  child->becomeFirstResponder();
  router.down(50, 80);
  router.dragTo(50, 80, 20, 5);
  EXPECT_EQ(offsetY(), 0.0f);
  EXPECT_TRUE(child->cancels.empty());
  EXPECT_GT(child->drags, 0);
}

TEST_F(ScrollViewTest, ANestedEnabledScrollViewKeepsItsDrag) {
  auto inner = std::make_shared<UIScrollView>(UIPoint{0, 0}, UISize{100, 150});
  inner->setContentSize({100, 600});
  scroll->addSubview(inner);
  EXPECT_EQ(router.down(50, 100), inner.get());
  router.dragTo(50, 100, 40, 5);
  EXPECT_EQ(offsetY(), 0.0f);
  EXPECT_LT(inner->getContentOffset().y, -30.0f);
}

// With the direction filter a horizontal-only view scrolls from drags that point at its left or
// right edge, after half the threshold (7.5 px), and ignores vertical ones.
TEST_F(ScrollViewTest, TheDirectionFilterTakesOnlyItsSectors) {
  auto strip = std::make_shared<UIScrollView>(UIPoint{0, 250}, UISize{200, 100});
  root->addSubview(strip);
  strip->setContentSize({1000, 100});
  strip->setVerticalScrollEnabled(false);
  strip->setDragDirectionFilter(true);
  auto child = std::make_shared<PressView>(UIPoint{0, 0}, UISize{200, 100});
  strip->addSubview(child);
  router.down(100, 300);
  router.drag(100, 290);
  EXPECT_EQ(strip->getCurrentSector(), 1u);  // towards the top edge
  EXPECT_FALSE(strip->shouldBeginScroll());
  router.up(100, 290);
  EXPECT_TRUE(child->cancels.empty());
  child->resignFirstResponder();  // the test manager keeps any taker; a plain view would not stay
  router.down(100, 300);
  router.drag(92, 300);
  EXPECT_EQ(strip->getCurrentSector(), 0u);
  EXPECT_TRUE(strip->shouldBeginScroll());
  EXPECT_EQ(child->cancels.size(), 1u);
  EXPECT_EQ(strip->getContentOffset(), (UIPoint{-8, 0}));
  router.up(92, 300);
}

TEST_F(ScrollViewTest, RemovingAllSubviewsKeepsTheBars) {
  scroll->addSubview(std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 10}));
  scroll->addSubview(std::make_shared<UIView>(UIPoint{0, 20}, UISize{10, 10}));
  scroll->removeAllSubviews(false);
  root->updateLayout(true);
  EXPECT_EQ(scroll->getContentView()->getParentView(), scroll.get());
  EXPECT_EQ(scroll->getVerticalBar()->getParentView(), scroll.get());
  EXPECT_EQ(scroll->getHorizontalBar()->getParentView(), scroll.get());
  size_t contentChildren = 0;
  for (const UISubviewEntry& entry : scroll->getContentView()->getSubviews()) contentChildren += entry.sort_index >= 0;
  EXPECT_EQ(contentChildren, 0u);
}

TEST_F(ScrollViewTest, BarsGrowOnHoverAndThinAfterTheHideDelay) {
  UIScrollBar* bar = scroll->getVerticalBar();
  EXPECT_EQ(bar->getTrackColor(), (UIColor{1, 1, 1, 1}));  // untouched before the first show
  EXPECT_TRUE(router.hover(50, 50));
  EXPECT_EQ(bar->getThickness(), 8.0f);
  EXPECT_FLOAT_EQ(bar->getTrackColor().a, 0.8f);
  clock.advanceFrames(30, 0.016f);
  router.hover(300, 300);  // outside: hidden after 0.6 s
  EXPECT_EQ(bar->getThickness(), 1.0f);
  EXPECT_EQ(bar->getTrackColor().a, 0.0f);
  // A content that fits has no bar to show.
  EXPECT_EQ(scroll->getHorizontalBar()->getVisibleRatio(), 1.0f);
}

TEST_F(ScrollViewTest, ScrollToVisibleRevealsWithAMargin) {
  auto child = std::make_shared<UIView>(UIPoint{0, 400}, UISize{100, 50});
  scroll->addSubview(child);
  root->updateLayout(true);
  scroll->scrollToVisible(child.get());
  clock.advanceFrames(40, 0.016f);
  EXPECT_EQ(offsetY(), -270.0f);  // bottom 450 at 200 - 20
  root->updateLayout(true);
  auto above = std::make_shared<UIView>(UIPoint{0, 100}, UISize{100, 50});
  scroll->addSubview(above);
  root->updateLayout(true);
  scroll->scrollToVisible(above.get());
  clock.advanceFrames(40, 0.016f);
  EXPECT_EQ(offsetY(), -80.0f);  // top 100 at 20
}

// After the fling starts, the frames that move the content allocate nothing.
TEST_F(ScrollViewTest, AFlingAllocatesNothing) {
  CountingLink link;
  link.offsets.reserve(4096);
  scroll->setLink(&link);
  router.stepMs = 5;
  router.down(50, 190);
  router.dragTo(50, 190, 20, 10);
  router.up(50, 20);
  ASSERT_FALSE(scroll->getKineticScroller().isStopped());
  uint64_t allocations = 0;
  {
    uitest::AllocationCounter counter;
    for (int i = 0; i < 600; ++i) {
      clock.advance(0.016f);
      root->updateLayout(false);
    }
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_LT(offsetY(), -170.0f);
  EXPECT_GE(offsetY(), -800.0f - 1.0f);
}

}  // namespace

namespace {

// A drag whose press the view manager lets go of without a release or cancel (a second button
// pressed over nothing takes the first responder away): the scroll view's drag ends there, so it
// springs back from the edge and takes the wheel again.
TEST(ScrollViewDragLetGo, TheDragEndsWhenTheScrollViewStopsBeingFirstResponder) {
  uitest::ViewManagerHarness h;
  h.clock.addTicker([&h](uint32_t elapsed, uint64_t time) { h.runLoop.tick(elapsed, time); });
  auto view = std::make_shared<UIScrollView>(UIPoint{0, 0}, UISize{400, 300});
  h.manager->getContentLayer()->addSubview(view);
  view->setContentSize({400, 2000});
  h.root->updateLayout(false);
  h.send(uitest::press(200, 100));
  h.send(uitest::drag(200, 160));
  h.send(uitest::drag(200, 260));
  ASSERT_GT(view->getContentOffset().y, 0.0f);  // pulled past the start
  h.send(uitest::press(700, 500));  // nothing there
  ASSERT_EQ(h.responder(), nullptr);
  for (int i = 0; i < 120; ++i) h.clock.advance(0.016f);
  EXPECT_LE(view->getContentOffset().y, 0.5f);
  EXPECT_GE(view->getContentOffset().y, -0.5f);
  UIInputEvent wheel;
  wheel.type = UET_Wheel;
  wheel.wheel.x = 200;
  wheel.wheel.y = 150;
  wheel.wheel.verticalDelta = -1.0f;
  h.send(wheel);
  for (int i = 0; i < 60; ++i) h.clock.advance(0.016f);
  EXPECT_LT(view->getContentOffset().y, -50.0f);
}

}  // namespace
