/*
 * Checks a view whose 40-unit header folds the content below it away, using hand-made pointer
 * events and an animation clock that the tests move themselves. The fixture wraps a plain content
 * view and lets both toggle callbacks append to one log string, so the order of reports can be
 * compared at a glance. A toggle starts an animation; the tests then advance the shared animation
 * manager and look at size, position, hidden state and log. Because that manager is shared, the
 * fixture cancels whatever still runs when a test ends.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/collapsible_view.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

struct CollapsibleViewTest : ::testing::Test {
  // Members are destroyed in reverse order, so the views go before the manager, graphics and text
  // fakes they were used with.
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<UIView> content = std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 10});
  std::shared_ptr<UICollapsibleView> view;
  std::string log;

  CollapsibleViewTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    view = std::make_shared<UICollapsibleView>(UIPoint{20, 500}, UISize{300, 240}, content);
    // The first callback carries the state being left and the second the state reached, so a full
    // collapse logs "w+d-" and a full expansion "w-d+".
    view->onWillToggle = [this](UICollapsibleView*, bool expanded) { log += expanded ? "w+" : "w-"; };
    view->onDidToggle = [this](UICollapsibleView*, bool expanded) { log += expanded ? "d+" : "d-"; };
  }
  // The callbacks capture this fixture, so running animations are cancelled while the log and the
  // view still exist.
  ~CollapsibleViewTest() override { UIAnimation::manager()->cancelAll(); }

  // Takes three steps of the given length, so run(0.4f) moves the clock by 1.2 seconds in all.
  static void run(float seconds) {
    for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(seconds);
  }
  void click() {
    UIInputEvent e;
    e.type = UET_PointerUp;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_Mouse;
    e.pointer.touches[0].x = 100;
    // The view's top is at 500 and its header is 40 high, so 520 falls in the middle of the
    // header.
    e.pointer.touches[0].y = 520;
    view->updateLayout(true);
    view->onPointerUp(&e);
  }
};

TEST_F(CollapsibleViewTest, HeaderAndContentFrames) {
  // The content was created as 10 x 10; the view gives it its own width and the 240 - 40 = 200
  // units below the header.
  EXPECT_EQ(*content->getPosition(), (UIPoint{0, 40}));
  EXPECT_EQ(*content->getSize(), (UISize{300, 200}));
  EXPECT_EQ(*view->getHeader()->getSize(), (UISize{300, 40}));
  EXPECT_EQ(*view->getTitleLabel()->getSize(), (UISize{207, 40}));
  EXPECT_EQ(*view->getArrowLabel()->getPosition(), (UIPoint{253, 0}));
  EXPECT_EQ(view->getArrowLabel()->getAnchorPoint(), (UIVector3D{0.5f, 0.5125f, 0}));
  EXPECT_EQ(*view->getHintLabel()->getPosition(), (UIPoint{155, 0}));
  EXPECT_EQ(view->getHintLabel()->getAlpha(), 0.0f);
  EXPECT_FLOAT_EQ(view->getContentHeight(), 200.0f);
}

TEST_F(CollapsibleViewTest, KeepingTheBottomEdgeCollapsesUpwardsAndBack) {
  view->setContentResizing(UICollapsibleView::CR_KeepBottom);
  click();
  EXPECT_TRUE(view->isExpanded());  // until the animation ends
  EXPECT_EQ(log, "w+");
  run(0.4f);
  EXPECT_FALSE(view->isExpanded());
  EXPECT_EQ(*view->getSize(), (UISize{300, 40}));
  // The bottom edge stays at 500 + 240 = 740, so the 40 units left start at 700.
  EXPECT_EQ(*view->getPosition(), (UIPoint{20, 700}));
  EXPECT_TRUE(content->isHidden());
  EXPECT_FLOAT_EQ(view->getArrowLabel()->getRotation().z, -std::numbers::pi_v<float>);
  view->setExpanded(true);
  EXPECT_FALSE(content->isHidden());
  run(0.4f);
  EXPECT_EQ(*view->getSize(), (UISize{300, 240}));
  EXPECT_EQ(*view->getPosition(), (UIPoint{20, 500}));
  EXPECT_EQ(view->getArrowLabel()->getRotation().z, 0.0f);
  EXPECT_EQ(log, "w+d-w-d+");
  view->setExpanded(true);  // already
  EXPECT_EQ(log, "w+d-w-d+");
}

// No resizing mode is set here, so the test also pins down the default one.
TEST_F(CollapsibleViewTest, KeepingTheTopEdgeOnlyChangesTheHeight) {
  view->toggle();
  run(0.4f);
  EXPECT_EQ(*view->getPosition(), (UIPoint{20, 500}));
  EXPECT_EQ(*view->getSize(), (UISize{300, 40}));
}

TEST_F(CollapsibleViewTest, AnAnimationEndedEarlyFlipsTheStateWithoutAReport) {
  view->toggle();
  UIAnimation::manager()->advance(0.1f);
  // Stopping is not the same as finishing: the state still flips to collapsed, but there is no
  // "d-" and the content is not hidden.
  UIAnimation::manager()->stopAnimationsOf(view.get());
  run(0.1f);
  EXPECT_FALSE(view->isExpanded());
  EXPECT_EQ(log, "w+");
  EXPECT_FALSE(content->isHidden());
}

TEST_F(CollapsibleViewTest, ASecondClickDuringTheAnimationReversesIt) {
  view->setContentResizing(UICollapsibleView::CR_KeepBottom);
  view->toggle();
  UIAnimation::manager()->advance(0.0f);
  UIAnimation::manager()->advance(0.1f);
  view->toggle();
  run(0.4f);
  EXPECT_TRUE(view->isExpanded());
  EXPECT_EQ(*view->getSize(), (UISize{300, 240}));
  EXPECT_EQ(*view->getPosition(), (UIPoint{20, 500}));
  EXPECT_FALSE(content->isHidden());
  // The second toggle logs "w-" because ending the first animation early has already flipped the
  // state to collapsed; the first one's "d-" is left out.
  EXPECT_EQ(log, "w+w-d+");
}

TEST_F(CollapsibleViewTest, HoverShowsWhatAClickWillDo) {
  UIInputEvent e;
  e.type = UET_PointerHover;
  e.pointer.touchCount = 1;
  e.pointer.touches[0].x = 100;
  e.pointer.touches[0].y = 520;
  view->updateLayout(true);
  EXPECT_TRUE(view->onPointerHover(&e));
  run(0.3f);
  EXPECT_EQ(view->getHintLabel()->getAlpha(), 1.0f);
  EXPECT_EQ(view->getHintLabel()->getText(), u"Hide");
  UIColor hover{162.0f / 255.0f, 186.0f / 255.0f, 210.0f / 255.0f, 1.0f};
  EXPECT_EQ(view->getHeader()->getBackgroundColor(), hover);
  // 650 is 150 units below the view's top, so it lies over the content and the header has to lose
  // its hover look.
  e.pointer.touches[0].y = 650;
  EXPECT_FALSE(view->onPointerHover(&e));
  run(0.3f);
  EXPECT_EQ(view->getHintLabel()->getAlpha(), 0.0f);
  EXPECT_EQ(view->getHeader()->getBackgroundColor(), UIStyle::CLEAR);
}

TEST_F(CollapsibleViewTest, BordersSpreadOverTheParts) {
  const UIColor red{1, 0, 0, 1};
  // 3 is left plus right (1 + 2). Without top and bottom, neither the header nor the content takes
  // a border.
  view->setBorder(3, red, 1.0f);
  EXPECT_FALSE(view->getHeader()->hasBorder());
  EXPECT_FALSE(content->hasBorder());
  view->setBorder(15, red, 2.0f);
  // Widths are stored as left, top, right, bottom (edge bits 1, 4, 2, 8).
  const auto widths = [](const UIView& v) {
    const float* w = v.getBorderWidths();
    return std::vector<float>{w[0], w[1], w[2], w[3]};
  };
  // The outline is shared out so that no line appears between header and content: the header
  // leaves out its bottom edge, the content its top edge.
  EXPECT_EQ(widths(*view->getHeader()), (std::vector<float>{2, 2, 2, 0}));
  EXPECT_EQ(widths(*view->getHintLabel()), (std::vector<float>{0, 2, 0, 0}));
  EXPECT_EQ(widths(*content), (std::vector<float>{2, 0, 2, 2}));
}

}  // namespace

TEST_F(CollapsibleViewTest, DestroyedWhileItCollapses) {
  click();
  UIAnimation::manager()->advance(0.1f);
  view.reset();
  // The callbacks hold the fixture and not the view, so a late report would still land in the log;
  // the click's "w+" is removed first.
  log.clear();
  run(0.4f);  // the collapse's end reaches no view
  EXPECT_EQ(log, "");
}
