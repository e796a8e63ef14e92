/*
 * Checks the popup that the view manager shows for an owner view: where it is placed and drawn,
 * when it fades in and out, and how it moves with the keyboard. PopupScene builds an owner and its
 * content, and show() hands both to the manager and runs the layout that the position checks rely
 * on. Visibility depends on two things together, a popup having been shown and its owner being the
 * first responder, so the tests vary focus and show calls separately. Animated values are read at
 * chosen moments of the harness clock.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kit/view_manager_harness.h"
#include "ui/core/view/i_first_responder_popup_view.h"
#include "ui/core/view/ui_first_responder_popup_view.h"

namespace {

using uitest::RecordingDrawContext;
using uitest::ViewManagerHarness;

// 60 x 20 content anchored at a point of its owner.
class AnchoredContent : public IFirstResponderPopupView {
 public:
  explicit AnchoredContent(UIPoint anchor) : IFirstResponderPopupView({}, {60, 20}), anchor_(anchor) {}
  UIPoint getPopupAnchor() override { return anchor_; }

 private:
  UIPoint anchor_;
};

struct PopupScene {
  ViewManagerHarness h;
  std::shared_ptr<uitest::ProbeView> owner;
  std::shared_ptr<IFirstResponderPopupView> content;
  // Initialized from h, so it has to be declared after it.
  UIFirstResponderPopupView& popup = *h.manager->getFirstResponderPopup();

  PopupScene(UIPoint ownerOrigin, UIPoint anchor) {
    owner = h.probe("owner", ownerOrigin, {100, 30});
    content = std::make_shared<AnchoredContent>(anchor);
    h.root->updateLayout(false);
  }
  bool show() {
    std::shared_ptr<UIView> o = owner;
    // The result is kept while the layout runs, so positions are up to date whether or not the
    // popup was accepted.
    const bool shown = h.manager->showFirstResponderPopup(content, o);
    h.root->updateLayout(false);
    return shown;
  }
};

TEST(UIFirstResponderPopupView, PlacesItselfAboveTheAnchorOrFlipsBelow) {
  struct Case {
    const char* name;
    UIPoint ownerOrigin;
    UIPoint anchor;  // in the owner
    UIPoint position;
    UIPoint contentPosition;
    bool arrowUp;
    UIPoint firstPoint;
  };
  // The x values follow from the owner's x plus the anchor's. On the right, 700 + 99 = 799 is
  // moved to 795, which is 5 from the 800 edge, and the popup starts 2 left of that at 793. In the
  // flipped case 300 + 50 = 350 needs no clamping and gives 348.
  const Case cases[] = {
      // The anchor 3 units from the left edge is moved to 5; the popup starts 2 units left of it.
      {"clamped at the left edge", {0, 200}, {3, 0}, {3, 193}, {2, 2}, false, {0, 0}},
      {"clamped at the right edge", {700, 200}, {99, 0}, {793, 193}, {2, 2}, false, {0, 0}},
      // No room above: the top and bottom of the owner mirror the anchor.
      {"flipped near the top", {300, 2}, {50, 0}, {348, 12}, {2, 5}, true, {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PopupScene s(c.ownerOrigin, c.anchor);
    ASSERT_TRUE(s.show());
    // The width is 60 plus a border of 2 on each side. The height is 20 plus the same borders plus
    // 3 for the arrow; when the arrow points up those 3 push the content down from y 2 to 5.
    EXPECT_EQ(*s.popup.getSize(), (UISize{64, 27}));
    EXPECT_EQ(*s.popup.getPosition(), c.position);
    EXPECT_EQ(*s.content->getPosition(), c.contentPosition);
    EXPECT_EQ(s.popup.isArrowUp(), c.arrowUp);

    RecordingDrawContext ctx;
    ctx.beginFrame(800, 600, 1.0f);
    s.popup.onDraw(&ctx);
    // The size is asserted before the first element is read, as an empty result would make the
    // index invalid.
    const auto polygons = ctx.callsOf(RecordingDrawContext::Op_CreatePolygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].edges, 7u);
    EXPECT_EQ(polygons[0].from, c.firstPoint);
    const auto fills = ctx.callsOf(RecordingDrawContext::Op_FillGeometry);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].paint.color, UIFirstResponderPopupView::kFillColor);
    // Whatever onDraw created in the context has to be released by the time it returns.
    EXPECT_EQ(ctx.liveCount(), 0u);
  }
}

TEST(UIFirstResponderPopupView, ShowsOnlyWhileItsOwnerIsTheFirstResponder) {
  PopupScene s({100, 200}, {50, 0});
  auto other = s.h.probe("other", {400, 200}, {100, 30});
  s.h.focus(s.owner);
  ASSERT_TRUE(s.show());
  EXPECT_EQ(s.content->getParentView(), &s.popup);
  // Showing starts the fade at 0; 0.15 seconds later it is still under way, and settle() runs it
  // to its end.
  EXPECT_EQ(s.popup.getCurrentAlpha(), 0.0f);
  s.h.clock.advance(0.15f);
  EXPECT_GT(s.popup.getCurrentAlpha(), 0.0f);
  EXPECT_LT(s.popup.getCurrentAlpha(), 1.0f);
  s.h.settle();
  EXPECT_EQ(s.popup.getCurrentAlpha(), 1.0f);

  // The same owner again changes nothing.
  std::shared_ptr<UIView> owner = s.owner;
  EXPECT_FALSE(s.h.manager->showFirstResponderPopup(s.content, owner));

  // Moving the focus away fades the popup out but keeps its content, so it returns with the focus
  // without another show call.
  s.h.focus(other);
  s.h.settle();
  EXPECT_EQ(s.popup.getCurrentAlpha(), 0.0f);
  s.h.focus(s.owner);
  s.h.settle();
  EXPECT_EQ(s.popup.getCurrentAlpha(), 1.0f);

  // Hiding takes only the content shown.
  std::shared_ptr<IFirstResponderPopupView> stranger = std::make_shared<AnchoredContent>(UIPoint{});
  EXPECT_FALSE(s.h.manager->hideFirstResponderPopup(stranger));
  EXPECT_TRUE(s.h.manager->hideFirstResponderPopup(s.content));
  EXPECT_EQ(s.popup.getContent(), nullptr);
  // The content is detached and disabled at once, while the empty popup still has its fade to run.
  EXPECT_FALSE(s.content->isEnabled());
  s.h.settle();
  EXPECT_EQ(s.popup.getCurrentAlpha(), 0.0f);
}

TEST(UIFirstResponderPopupView, ShownForAnOwnerThatIsNotTheResponderStaysHidden) {
  PopupScene s({100, 200}, {50, 0});
  // True means that the content was accepted, not that it can be seen.
  ASSERT_TRUE(s.show());
  s.h.settle();
  EXPECT_EQ(s.popup.getCurrentAlpha(), 0.0f);
}

TEST(UIFirstResponderPopupView, FollowsTheKeyboardShift) {
  // The owner's bottom at 500 and the keyboard's top at 400 shift the content by -120.
  PopupScene s({100, 470}, {50, 0});
  s.h.focus(s.owner);
  ASSERT_TRUE(s.show());
  // Taken before the keyboard moves anything. The owner ends at 470 + 30 = 500, which is 100 below
  // the keyboard's top, and the shift adds 20 more.
  const float before = s.popup.getPosition()->y;
  const UIRect keyboard{0, 400, 800, 600};
  s.h.manager->adjustForKeyboard(true, &keyboard);
  EXPECT_EQ(s.h.manager->getContentLayer()->getPosition()->y, -120.0f);
  // getPosition() gives the final place immediately, while getCurrentPosition() is still between
  // the two places halfway through the animation.
  EXPECT_EQ(s.popup.getPosition()->y, before - 120.0f);
  s.h.clock.advance(0.15f);
  EXPECT_GT(s.popup.getCurrentPosition().y, before - 120.0f);
  EXPECT_LT(s.popup.getCurrentPosition().y, before);
}

}  // namespace
