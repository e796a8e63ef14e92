/*
 * Drives the modal stack of a view manager through a harness whose clock the tests step by hand.
 * The tests present and dismiss modals, stop the clock partway through a transition and compare
 * the order of the appear and disappear calls, the views in the modal layer and the modal reported
 * as the top one. The log keeps growing, so a test clears it before a step it wants to see alone.
 * Transitions take 0.3 s, and settling the harness lets a test skip to their end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/view_manager_harness.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/ui_help_item.h"

namespace {

using uitest::Log;
using uitest::ViewManagerHarness;

// An animation's completion runs in the frame after its last step.
constexpr float kFrame = 0.016f;

// The modal layer's live subviews in order.
std::vector<UIView*> modalLayerViews(ViewManagerHarness& h) {
  h.root->updateLayout(false);
  std::vector<UIView*> views;
  // The layout pass above has sorted the entries. One with a negative sort index does not count as
  // live and is left out.
  for (const UISubviewEntry& entry : h.manager->getModalLayer()->getSubviews()) {
    if (entry.sort_index >= 0) views.push_back(entry.view.get());
  }
  return views;
}

// Hands back no view, so that a test can present a controller that has nothing to show.
class EmptyController : public UIViewController {
 public:
  void loadView(std::shared_ptr<UIView>* out) override { out->reset(); }
};

// b follows a by 0.15 s, so the two fades overlap. At 0.15 s a's dimming view is halfway and b's
// is at 0. At 0.31 s a's is full and b's has run for 0.16 s. At 0.46 s both are full.
TEST(UIViewManagerModal, DimmedModalsStackTheirDimmingViewsAndFadeIn) {
  ViewManagerHarness h;
  auto a = h.modal("a", {100, 100}, {300, 200}, MM_Dimmed);
  EXPECT_EQ(h.log, (Log{"a:will appear"}));
  EXPECT_FALSE(h.manager->getModalLayer()->isHidden());
  h.clock.advance(0.15f);
  auto b = h.modal("b", {150, 150}, {300, 200}, MM_Dimmed);

  const std::vector<UIView*> views = modalLayerViews(h);
  // A dimming view lies directly beneath its modal, which gives the order: a's dimming view, a,
  // b's dimming view, b.
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[1], a->probe().get());
  EXPECT_EQ(views[3], b->probe().get());
  UIView* lowerDim = views[0];
  UIView* upperDim = views[2];
  EXPECT_EQ(upperDim->getBackgroundColor(), (UIColor{0, 0, 0, 0.2f}));
  EXPECT_EQ(*upperDim->getSize(), (UISize{800, 600}));
  EXPECT_EQ(upperDim->getAutoresizingMask(), 15);

  // Each dimming view takes 0.3 s from its own presentation.
  EXPECT_GT(lowerDim->getCurrentAlpha(), 0.0f);
  EXPECT_LT(lowerDim->getCurrentAlpha(), 1.0f);
  EXPECT_EQ(upperDim->getCurrentAlpha(), 0.0f);
  h.clock.advance(0.16f);
  EXPECT_EQ(lowerDim->getCurrentAlpha(), 1.0f);
  EXPECT_LT(upperDim->getCurrentAlpha(), 1.0f);
  h.clock.advance(0.15f);
  EXPECT_EQ(upperDim->getCurrentAlpha(), 1.0f);
  // b's fade took its last step in the advance before, so b:did appear needs this extra frame.
  h.clock.advance(kFrame);
  EXPECT_EQ(h.log, (Log{"a:will appear", "b:will appear", "a:did appear", "b:did appear"}));
  EXPECT_TRUE(h.manager->isTopModal(b.get()));
  EXPECT_FALSE(h.manager->isTopModal(a.get()));
}

TEST(UIViewManagerModal, APoppedModalFadesWhileRoutingSeesTheNext) {
  ViewManagerHarness h;
  auto a = h.modal("a", {300, 300}, {100, 100}, MM_Dimmed);
  auto b = h.modal("b", {300, 300}, {100, 100}, MM_Dimmed);
  h.settle();
  h.log.clear();

  // With 1 the dismissal is animated; with 0, as further down, it is complete when the call
  // returns.
  EXPECT_TRUE(h.manager->dismissModal(1));
  EXPECT_EQ(h.log, (Log{"b:will disappear"}));
  // The stack drops b as soon as the dismissal starts, although its view stays in the layer until
  // the fade has ended.
  EXPECT_TRUE(h.manager->isTopModal(a.get()));
  h.clock.advance(0.2f);
  EXPECT_EQ(modalLayerViews(h).size(), 4u);
  h.log.clear();
  // b's view still lies above a's, but the press goes to the top of the stack.
  h.send(uitest::press(320, 320));
  EXPECT_EQ(h.log, (Log{"a:down", "a:become"}));

  h.log.clear();
  // 0.2 + 0.11 = 0.31 s ends the fade. The frame after it runs the completion, which logs b:did
  // disappear and takes b and its dimming view out of the layer.
  h.clock.advance(0.11f);
  h.clock.advance(kFrame);
  EXPECT_EQ(h.log, (Log{"b:did disappear"}));
  // The test has no pointer of its own to a's dimming view, so the first element is read from the
  // layer. What is checked is that two views are left and that a is the upper one.
  EXPECT_EQ(modalLayerViews(h), (std::vector<UIView*>{modalLayerViews(h)[0], a->probe().get()}));

  // The last dismissal at once: the responder goes, the layer hides, a second one answers false.
  h.log.clear();
  EXPECT_TRUE(h.manager->dismissModal(0));
  // The press above made a the first responder, hence a:resign ahead of the disappear calls.
  EXPECT_EQ(h.log, (Log{"a:resign", "a:will disappear", "a:did disappear"}));
  EXPECT_TRUE(h.manager->getModalLayer()->isHidden());
  EXPECT_TRUE(modalLayerViews(h).empty());
  EXPECT_FALSE(h.manager->hasModal());
  EXPECT_FALSE(h.manager->dismissModal(1));
}

TEST(UIViewManagerModal, PresentedAgainWhileItFadesOutItStaysAndTakesThePress) {
  ViewManagerHarness h;
  auto a = h.modal("a", {300, 300}, {100, 100}, MM_Dimmed);
  h.settle();
  h.log.clear();
  EXPECT_TRUE(h.manager->dismissModal(1));
  // Stops at 0.1 s of the 0.3 s fade-out, so a's view is still in the layer when it is presented
  // again.
  h.clock.advance(0.1f);
  std::shared_ptr<UIViewController> again = a;
  h.manager->presentModal(again, nullptr, MM_Dimmed, nullptr);
  h.settle();
  // The interrupted dismissal is brought to its end first: a:did disappear comes before a:will
  // appear, and the two pairs of calls do not interleave.
  EXPECT_EQ(h.log, (Log{"a:will disappear", "a:did disappear", "a:will appear", "a:did appear"}));
  EXPECT_TRUE(h.manager->isTopModal(a.get()));
  const std::vector<UIView*> views = modalLayerViews(h);
  ASSERT_EQ(views.size(), 2u);  // the new dimming view and a
  // A fade-out that went on after the second presentation would show up here, as a wrong alpha or
  // a missing view.
  EXPECT_EQ(views[0]->getCurrentAlpha(), 1.0f);
  EXPECT_EQ(views[1], a->probe().get());
  EXPECT_FALSE(h.manager->getModalLayer()->isHidden());
  h.log.clear();
  h.send(uitest::press(320, 320));
  EXPECT_EQ(h.log, (Log{"a:down", "a:become"}));

  h.manager->dismissModal(1);
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
  EXPECT_TRUE(modalLayerViews(h).empty());
  EXPECT_TRUE(h.manager->getModalLayer()->isHidden());
}

TEST(UIViewManagerModal, AControllerOnTheStackIsNotPresentedTwice) {
  ViewManagerHarness h;
  auto a = h.modal("a", {300, 300}, {100, 100}, MM_Dimmed);
  std::shared_ptr<UIViewController> again = a;
  // a is on the stack already, so this call must add neither a stack entry nor a second dimming
  // view. The single dismissal below then has to empty the stack.
  h.manager->presentModal(again, nullptr, MM_Dimmed, nullptr);
  h.settle();
  EXPECT_EQ(modalLayerViews(h).size(), 2u);  // one dimming view and a
  EXPECT_TRUE(h.manager->dismissModal(1));
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
}

TEST(UIViewManagerModal, DismissedWhileItFadesInItDoesNotAppearAgain) {
  ViewManagerHarness h;
  auto a = h.modal("a", {300, 300}, {100, 100}, MM_Dimmed);
  h.clock.advance(0.1f);
  EXPECT_TRUE(h.manager->dismissModal(1));
  h.settle();
  // The dismissal comes at 0.1 s of the fade-in. a:did appear is logged all the same, before
  // a:will disappear, and the abandoned fade must not log it a second time later.
  EXPECT_EQ(h.log, (Log{"a:will appear", "a:did appear", "a:will disappear", "a:did disappear"}));
  EXPECT_EQ(a->getCurrentState(), UIViewController::AS_DidDisappear);
  EXPECT_TRUE(modalLayerViews(h).empty());
  EXPECT_TRUE(h.manager->getModalLayer()->isHidden());
}

TEST(UIViewManagerModal, FullScreenHidesTheCaptionAtOnceAndTheContentAtTheEnd) {
  ViewManagerHarness h;
  const std::shared_ptr<UIView> content = h.manager->getContentLayer();
  h.modal("f", {0, 0}, {800, 600}, MM_FullScreen);
  EXPECT_EQ(h.window.log, (Log{"caption hidden"}));
  // The content layer stays visible beneath the arriving view until the transition is over: 0.29 s
  // is just short of the 0.3 s, and 0.31 s and a frame is past them.
  EXPECT_FALSE(content->isHidden());
  EXPECT_EQ(modalLayerViews(h).size(), 1u);  // no dimming view
  h.clock.advance(0.29f);
  EXPECT_FALSE(content->isHidden());
  h.clock.advance(0.02f);
  h.clock.advance(kFrame);
  EXPECT_TRUE(content->isHidden());

  h.window.log.clear();
  h.manager->dismissModal(1);
  // On the way out the order is reversed. The content layer is back at once, since the leaving
  // view uncovers it, and the caption returns at the end.
  EXPECT_FALSE(content->isHidden());
  EXPECT_TRUE(h.window.log.empty());
  h.clock.advance(0.29f);
  EXPECT_TRUE(h.window.log.empty());
  h.clock.advance(0.02f);
  h.clock.advance(kFrame);
  EXPECT_EQ(h.window.log, (Log{"caption shown"}));
  EXPECT_TRUE(h.manager->getModalLayer()->isHidden());
}

TEST(UIViewManagerModal, PresentingResignsAndAControllerWithoutViewIsNotPushed) {
  ViewManagerHarness h;
  auto field = h.probe("field", {10, 10}, {100, 30});
  h.focus(field);
  h.log.clear();
  std::shared_ptr<UIViewController> empty = std::make_shared<EmptyController>();
  h.manager->presentModal(empty, nullptr, MM_Dimmed, nullptr);
  // The responder resigns even though the presentation then comes to nothing for want of a view.
  EXPECT_EQ(h.log, (Log{"field:resign"}));
  EXPECT_FALSE(h.manager->hasModal());
  EXPECT_TRUE(h.manager->getModalLayer()->isHidden());
  EXPECT_EQ(h.manager->findModalTopView(), h.manager->getContentLayer());
}

TEST(UIViewManagerModal, DismissAllEmptiesTheRootNavigationController) {
  struct Case {
    const char* name;
    int modals;
  };
  // The case without modals shows that the navigation controller is emptied even when there is no
  // modal to dismiss.
  for (const Case c : {Case{"nothing presented", 0}, Case{"two presented", 2}}) {
    SCOPED_TRACE(c.name);
    ViewManagerHarness h;
    UINavigationController* navigation = h.manager->getRootNavigationController();
    navigation->pushViewController(std::make_shared<UIViewController>(), 0, nullptr);
    h.settle();
    ASSERT_EQ(navigation->getPendingCount(), 1u);
    for (int i = 0; i < c.modals; ++i) h.modal("m", {0, 0}, {100, 100}, MM_Dimmed);
    h.manager->dismissAllModals();
    h.settle();
    EXPECT_EQ(navigation->getPendingCount(), 0u);
    EXPECT_FALSE(h.manager->hasModal());
    EXPECT_TRUE(modalLayerViews(h).empty());
  }
}

TEST(UIViewManagerModal, TheHelpOverlayIsAModalThatKeepsTheToolTipAway) {
  ViewManagerHarness h;
  auto helpful = h.probe("helpful", {10, 10}, {100, 40});
  // The provider returns how many items it has filled, so it has to answer a count of 0 before it
  // touches the first item.
  helpful->setToolTipProvider([](UIHelpItem* items, uint32_t count) -> uint32_t {
    if (count < 1) return 0;
    items[0].title = u"Help";
    items[0].text = u"More help";
    return 1;
  });
  h.root->updateLayout(false);
  EXPECT_TRUE(h.manager->showToolTip({20, 20}));
  h.manager->hideToolTip();

  std::shared_ptr<UIView> none;
  h.manager->showHelpOverlay(none);
  EXPECT_TRUE(h.manager->hasModal());
  h.settle();
  // The same point gave a tooltip before the overlay was shown and does so again once it is
  // hidden.
  EXPECT_FALSE(h.manager->showToolTip({20, 20}));
  h.manager->hideHelpOverlay();
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
  EXPECT_TRUE(h.manager->showToolTip({20, 20}));

  // The window going away takes the overlay down with it.
  h.manager->showHelpOverlay(none);
  h.settle();
  UIInputEvent goingAway;
  goingAway.type = UET_WindowGoingAway;
  goingAway.windowGoingAway = {&h.text, &h.graphics};
  h.manager->broadcastSystemEvent(goingAway);
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
}

TEST(UIViewManagerModal, TheNotificationCenterLivesInTheOverlayLayer) {
  ViewManagerHarness h;
  ASSERT_NE(h.manager->getNotificationCenter(), nullptr);
  // Nothing has been presented in this harness, so the layer has its content from the setup alone.
  EXPECT_FALSE(h.manager->getOverlayLayer()->getSubviews().empty());
}

}  // namespace
