/*
 * Checks a flyout's row layout, its sections, hit tests, keyboard and pointer choice, and the
 * animation that unfolds it from its current row and folds it back. The fixture fills it with
 * three labels in two sections and collects the chosen texts. Layout tests work on a detached
 * flyout, while those that open it or press it put it on a layer first. The later tests wrap it in
 * a modal flyout, on the fake manager and then on the real one, where a new presentation can
 * overlap a running dismissal.
 */
#include "ui/flyout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "overlay_scene.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/label.h"
#include "ui/modal_flyout.h"
#include "ui/switch.h"

namespace {

// The flyout starts without a parent. Tests that open it directly add it to the content layer
// themselves; for a modal flyout, presenting does that.
struct Flyout : uitest::OverlayScene {
  std::shared_ptr<UIFlyout> flyout = std::make_shared<UIFlyout>(UIPoint{}, UISize{200, 100});
  std::vector<std::shared_ptr<UILabel>> labels;
  std::vector<std::u16string> chosen;

  // Three labels of 100 x 20 with sections starting at the first and the third.
  void fill() {
    for (const char16_t* text : {u"one", u"two", u"three"}) {
      // Skipped for the second label alone. A section starts at the next item inserted, so the
      // sections begin at items 0 and 2.
      if (labels.size() != 1) flyout->addSection();
      labels.push_back(std::make_shared<UILabel>(UIPoint{}, UISize{100, 20}, text));
      flyout->insertItem(labels.back(), 99);
    }
    // Returns false, and the chosen item still becomes the current view, as the Enter test checks.
    flyout->itemChosenCallback_ = [this](UIFlyout*, const std::shared_ptr<UIView>& item) {
      chosen.push_back(static_cast<UILabel*>(item.get())->getText());
      return false;
    };
  }
  // Lays out directly instead of through the manager, which also works while the flyout has no
  // parent. The mark comes first so that the pass does not find the layout up to date.
  void relayout() {
    flyout->setNeedsRelayout();
    flyout->layoutSubviews({});
  }
  float yOf(int i) const { return labels[i]->getPosition()->y; }
  bool pressKey(uint32_t code) {
    const UIInputEvent e = key(UET_KeyDown, code);
    return flyout->onKeyDown(&e);
  }
};

TEST_F(Flyout, VerticalListWithSectionsAndHiddenItems) {
  fill();
  relayout();
  // Rows: separator at 10, one at 21, two at 51, separator at 81, three at 92.
  EXPECT_EQ(*flyout->getSize(), (UISize{120, 122}));
  EXPECT_EQ(*labels[0]->getPosition(), (UIPoint{10, 21}));
  EXPECT_EQ(yOf(1), 51);
  EXPECT_EQ(yOf(2), 92);
  ASSERT_EQ(flyout->getSections().size(), 2u);
  EXPECT_EQ(flyout->getSections()[0].y, 10);
  EXPECT_EQ(flyout->getSections()[1].y, 81);
  EXPECT_EQ(labels[0]->getAutoresizingMask() & 3, 3);
  // A hidden item takes no row; the separator after it moves up.
  labels[1]->setHidden(true);
  relayout();
  // The hidden label frees its 20 and a gap of 10, so everything below moves up by 30: 92 to 62,
  // 81 to 51, and the height 122 to 92.
  EXPECT_EQ(yOf(2), 62);
  EXPECT_EQ(flyout->getSections()[1].y, 51);
  EXPECT_EQ(*flyout->getSize(), (UISize{120, 92}));
  // The item frames are full-width rows.
  EXPECT_EQ(flyout->itemFrame(labels[2].get()), (UIRect{0, 62, 120, 82}));
}

TEST_F(Flyout, InsertingAndRemovingMoveTheSections) {
  fill();
  ASSERT_EQ(flyout->getSections()[1].firstItem, 2u);
  // Goes in ahead of the first section, so both starts shift by one: 0 to 1 and 2 to 3.
  flyout->insertItem(std::make_shared<UILabel>(UIPoint{}, UISize{150, 20}, u"new"), 0);
  EXPECT_EQ(flyout->getSections()[0].firstItem, 1u);
  EXPECT_EQ(flyout->getSections()[1].firstItem, 3u);
  EXPECT_EQ(flyout->removeItemAt(4), nullptr);  // past the end: nothing goes
  EXPECT_EQ(flyout->getItemCount(), 4u);
  flyout->setCurrentView(labels[0]);
  EXPECT_EQ(flyout->removeItemAt(1), labels[0]);
  // Removing the current item also drops the references to it; otherwise the flyout would go on
  // pointing at a view it no longer holds.
  EXPECT_EQ(flyout->getCurrentView(), nullptr);
  EXPECT_EQ(flyout->getHighlightedView(), nullptr);
  EXPECT_EQ(labels[0]->getParentView(), nullptr);
  // The section that started at the removed item starts at its successor.
  EXPECT_EQ(flyout->getSections()[0].firstItem, 1u);
  // This section lay behind the removed item, so its start moves down from 3 to 2 and still names
  // the same label.
  EXPECT_EQ(flyout->getSections()[1].firstItem, 2u);
  relayout();
  EXPECT_EQ(flyout->getSize()->width, 170.0f);  // the widest item plus two margins
  flyout->clear();
  EXPECT_EQ(flyout->getItemCount(), 0u);
  EXPECT_TRUE(flyout->getSections().empty());
  EXPECT_EQ(flyout->removeItemAt(0), nullptr);
}

TEST_F(Flyout, OnlyPlainEnabledItemsAreHit) {
  fill();
  auto control = std::make_shared<UISwitch>(UIPoint{}, UISize{100, 30});
  flyout->insertItem(control, 99);
  labels[2]->setEnabled(false);
  relayout();
  struct Case {
    UIPoint point;
    // The rows are 21 to 41, 51 to 71, 92 to 112 and 122 to 152 for the switch. They span the full
    // 120, so x = 119 hits although the label itself ends at 110. y = 5 lies in the margin above
    // the first row.
    UIView* expected;
  } cases[] = {
      {{50, 30}, labels[0].get()}, {{0, 21}, labels[0].get()},  // the row's edges count
      {{119, 60}, labels[1].get()}, {{50, 100}, nullptr},       // disabled
      {{50, 130}, nullptr},                                     // a control handles itself
      {{50, 5}, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(flyout->itemAt(c.point), c.expected) << c.point.x << "," << c.point.y;
}

TEST_F(Flyout, UpAndDownWrapAndEnter) {
  fill();
  auto control = std::make_shared<UISwitch>(UIPoint{}, UISize{100, 30});
  flyout->insertItem(control, 99);
  relayout();
  // Left means nothing in a vertical list and stays unhandled.
  EXPECT_FALSE(pressKey(UIK_Left));
  EXPECT_TRUE(pressKey(UIK_Up));  // no highlight: the last
  EXPECT_EQ(flyout->getHighlightedView(), control);
  EXPECT_TRUE(pressKey(UIK_Down));  // past the last: the first
  EXPECT_EQ(flyout->getHighlightedView(), labels[0]);
  EXPECT_TRUE(pressKey(UIK_Up));
  EXPECT_EQ(flyout->getHighlightedView(), control);
  // Enter on a control gives it the keys, not a choice.
  EXPECT_TRUE(pressKey(UIK_Enter));
  // The switch becomes first responder and the highlight goes, so that further keys belong to the
  // control.
  EXPECT_EQ(manager.getFirstResponder(), control.get());
  EXPECT_EQ(flyout->getHighlightedView(), nullptr);
  EXPECT_TRUE(chosen.empty());
  // With the highlight gone, Down starts again at the first item; the second Down reaches "two".
  EXPECT_TRUE(pressKey(UIK_Down));
  EXPECT_TRUE(pressKey(UIK_Down));
  EXPECT_TRUE(pressKey(UIK_Enter));
  EXPECT_EQ(chosen, (std::vector<std::u16string>{u"two"}));
  EXPECT_EQ(flyout->getCurrentView(), labels[1]);
  // Hidden items are stepped over.
  labels[2]->setHidden(true);
  EXPECT_TRUE(pressKey(UIK_Down));
  EXPECT_EQ(flyout->getHighlightedView(), control);
}

TEST_F(Flyout, PointerChoosesThePressedItemAndAPressOutsideAsksToDismiss) {
  fill();
  manager.contentLayer->addSubview(flyout);
  relayout();
  // The flyout is shown by hand because this test does not call open().
  flyout->setHidden(false);
  layout();
  int requests = 0;
  flyout->dismissRequestCallback_ = [&requests](UIFlyout*) {
    ++requests;
    return false;
  };
  UIInputEvent down = pointer(UET_PointerDown, 50, 30);
  EXPECT_TRUE(flyout->onPointerDown(&down));
  // y = 60 is in the row of "two" while the press was in the row of "one". Press and release must
  // fall on the same item for a choice.
  UIInputEvent up = pointer(UET_PointerUp, 50, 60);  // released over another item
  flyout->onPointerUp(&up);
  EXPECT_TRUE(chosen.empty());
  flyout->onPointerDown(&down);
  // Another point of the same row is enough; the pointer need not return to where it went down.
  up = pointer(UET_PointerUp, 60, 35);
  flyout->onPointerUp(&up);
  EXPECT_EQ(chosen, (std::vector<std::u16string>{u"one"}));
  UIInputEvent outside = pointer(UET_PointerDown, 500, 500);
  EXPECT_TRUE(flyout->onPointerDown(&outside));  // the request said no
  EXPECT_EQ(requests, 1);
  UIInputEvent hover = pointer(UET_PointerHover, 50, 100);
  EXPECT_TRUE(flyout->onPointerHover(&hover));
  EXPECT_EQ(flyout->getHighlightedView(), labels[2]);
  hover = pointer(UET_PointerHover, 500, 100);
  EXPECT_FALSE(flyout->onPointerHover(&hover));
  EXPECT_EQ(flyout->getHighlightedView(), nullptr);
}

TEST_F(Flyout, OpensFromTheCurrentRowNearTheRightEdgeAndClosesBackOntoIt) {
  fill();
  manager.contentLayer->addSubview(flyout);
  layout();
  // Set before opening, since the current row is the one laid over the anchor.
  flyout->setCurrentView(labels[0]);
  std::vector<UIView*> closed;
  flyout->closedCallback_ = [&closed](UIFlyout*, const std::shared_ptr<UIView>& current) {
    closed.push_back(current.get());
  };
  flyout->open({760, 100, 800, 120}, nullptr);
  // Collapsed onto the current row: (760 - 10) less (120 - 40) / 2 - 10.
  EXPECT_FALSE(flyout->isHidden());
  EXPECT_EQ(flyout->getCurrentAlpha(), 0.0f);
  EXPECT_EQ(flyout->getCurrentPosition(), (UIPoint{720, 100}));
  EXPECT_EQ(flyout->getCurrentSize(), (UISize{120, 20}));
  // The container is shifted up by the row's y of 21, so the flyout, cut to 20 high, shows just
  // that row.
  EXPECT_EQ(flyout->getContainer()->getCurrentPosition(), (UIPoint{0, -21}));
  EXPECT_EQ(manager.getFirstResponder(), labels[0].get());
  EXPECT_EQ(flyout->getMaxWidth(), 790.0f);
  clock.advance(0.06f);  // the first 20 %: faded in, not yet moving
  EXPECT_EQ(flyout->getCurrentAlpha(), 1.0f);
  EXPECT_EQ(flyout->getCurrentPosition(), (UIPoint{720, 100}));
  clock.advance(0.18f);  // 80 %: expanded, 5 from the right edge
  // Unfolding keeps the row in place on the screen: the top is 100 - 21 = 79. Across, 800 - 120 -
  // 5 = 675 replaces 720, where the flyout would run past the right edge.
  EXPECT_EQ(flyout->getCurrentPosition(), (UIPoint{675, 79}));
  EXPECT_EQ(flyout->getCurrentSize(), (UISize{120, 122}));
  EXPECT_EQ(flyout->getContainer()->getCurrentPosition(), (UIPoint{0, 0}));
  EXPECT_FALSE(flyout->isOpen());
  clock.advanceFrames(2, 0.06f);
  EXPECT_TRUE(flyout->isOpen());

  // Changing the current view while open changes the row it folds onto: the container ends at -92,
  // the third label's y, instead of -21.
  flyout->setCurrentView(labels[2]);
  flyout->close();
  EXPECT_FALSE(flyout->isOpen());
  clock.advance(0.24f);  // still opaque until the last 20 %
  EXPECT_EQ(flyout->getCurrentAlpha(), 1.0f);
  clock.advance(0.06f);  // collapsed onto the new current row
  EXPECT_EQ(flyout->getCurrentPosition(), (UIPoint{720, 100}));
  EXPECT_EQ(flyout->getCurrentSize(), (UISize{120, 20}));
  EXPECT_EQ(flyout->getContainer()->getCurrentPosition(), (UIPoint{0, -92}));
  EXPECT_EQ(flyout->getCurrentAlpha(), 0.0f);
  // The values have arrived but the animation has not ended, so the callback is still to come.
  EXPECT_TRUE(closed.empty());
  clock.advanceFrames(2, 0.02f);  // an animation ends in the frame after its last value
  EXPECT_TRUE(flyout->isHidden());
  EXPECT_EQ(closed, (std::vector<UIView*>{labels[2].get()}));
}

TEST_F(Flyout, WithoutItemsItOpensAtFullSize) {
  manager.contentLayer->addSubview(flyout);
  layout();
  flyout->open({100, 100, 140, 120}, nullptr);
  // With no current row to fold onto, size and position are final from the start: x is 100 - 10 =
  // 90 and y is the anchor's own.
  EXPECT_EQ(flyout->getCurrentSize(), (UISize{200, 100}));
  EXPECT_EQ(flyout->getCurrentPosition(), (UIPoint{90, 100}));
  clock.advance(0.3f);
  EXPECT_EQ(flyout->getCurrentSize(), (UISize{200, 100}));
  EXPECT_EQ(flyout->getCurrentPosition(), (UIPoint{90, 100}));
}

TEST_F(Flyout, ModalFlyoutKeepsClearOfTheHeaderAndIsDismissedByAPressOutside) {
  fill();
  flyout->setCurrentView(labels[0]);
  auto modal = std::make_shared<UIModalFlyout>(flyout);
  int willDismiss = 0;
  modal->willDismissCallback_ = [&willDismiss](UIModalFlyout*) { ++willDismiss; };
  modal->present({100, 10, 140, 30});
  ASSERT_EQ(manager.modalRequests.size(), 1u);
  EXPECT_EQ(manager.modalRequests[0].mode, 0u);
  EXPECT_EQ(manager.modalRequests[0].presenting, manager.rootController.get());
  EXPECT_TRUE(modal->isPresented());
  EXPECT_EQ(flyout->getParentView(), manager.modalLayer.get());
  clock.advance(0.3f);
  // On the modal layer the top keeps 65 clear.
  EXPECT_EQ(*flyout->getPosition(), (UIPoint{60, 65}));
  layout();
  UIInputEvent outside = pointer(UET_PointerDown, 700, 500);
  EXPECT_TRUE(flyout->onPointerDown(&outside));  // the dismissal, not the flyout, closes it
  // The outside press runs through the modal's dismissal, which announces itself before the
  // fade-out; the flyout is hidden some frames later.
  EXPECT_EQ(willDismiss, 1);
  EXPECT_TRUE(modal->wasDismissedWithoutChoice());
  EXPECT_FALSE(modal->isPresented());
  EXPECT_FALSE(manager.hasModal());
  clock.advanceFrames(3, 0.2f);
  EXPECT_TRUE(flyout->isHidden());
  // Presented again, the flag starts over.
  modal->present({100, 10, 140, 30});
  EXPECT_FALSE(modal->wasDismissedWithoutChoice());
}

// On the real view manager, where presenting and dismissing take their 0.3 s.
TEST(FlyoutOnTheViewManager, PresentedAgainDuringItsFadeOutItShowsAndTakesThePress) {
  uitest::ViewManagerHarness h;
  auto below = h.probe("below", {0, 0}, {800, 600});
  auto flyout = std::make_shared<UIFlyout>(UIPoint{}, UISize{200, 100});
  auto item = std::make_shared<UILabel>(UIPoint{}, UISize{100, 20}, u"one");
  flyout->insertItem(item, 99);
  auto modal = std::make_shared<UIModalFlyout>(flyout);
  modal->present({100, 10, 140, 30});
  h.settle();
  h.send(uitest::press(700, 500));  // outside: the dismissal starts
  h.send(uitest::release(700, 500));
  // A third of the way into the 0.3 s dismissal, so the next present() overlaps it.
  h.clock.advance(0.1f);
  modal->present({100, 10, 140, 30});
  // Long enough for the first dismissal's end to arrive as well. It must not hide or detach the
  // flyout that has been presented again.
  h.settle();
  EXPECT_EQ(flyout->getParentView(), h.manager->getModalLayer().get());
  EXPECT_FALSE(flyout->isHidden());
  EXPECT_TRUE(modal->isPresented());
  EXPECT_TRUE(h.manager->isTopModal(modal.get()));

  h.send(uitest::press(700, 500));
  h.send(uitest::release(700, 500));
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
  EXPECT_FALSE(modal->isPresented());
  // The log is emptied so that the last press stands alone. Its arrival at the view below shows
  // that no leftover of the modal takes input.
  h.log.clear();
  h.send(uitest::press(700, 500));
  EXPECT_EQ(h.log, (uitest::Log{"below:down", "below:become"}));
}

}  // namespace
