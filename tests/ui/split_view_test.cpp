/*
 * Checks how UISplitView turns pane constraints into widths, slides hidden panes out, follows
 * splitter drags, draws splitters and places the pane buttons. Hiding a pane or dragging a
 * splitter changes the pane's stored state first, and the next layoutSubviews turns that into
 * frames, sliding them unless the change flags contain LC_Size or a drag is going on. Pointer
 * input enters at the root view and passes through the split view, which can take a press over
 * from the pane under it. The end of a slide is seen once a test has advanced the animation
 * manager far enough.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/split_view.h"

namespace {

// A pane that takes presses and notes what reaches it.
class PressablePane : public UIView {
 public:
  using UIView::UIView;
  // Returning false declines a press outside the pane. After true the pane gets the later moves
  // and the release, unless a cancel takes the press away first.
  bool onPointerDown(const UIInputEvent* form) override {
    if (!isTouchInside(*form, nullptr, 0)) return false;
    log += "d";
    return true;
  }
  void onPointerDrag(const UIInputEvent*) override { log += "m"; }
  void onPointerUp(const UIInputEvent*) override { log += "u"; }
  void onPointerCancel(const UIInputEvent*, uint32_t) override { log += "c"; }
  // One letter per call, in order: "dmc" is a press, one move, then a cancel when the split view
  // takes the drag over.
  std::string log;
};

// The root and the split view share origin and size, so a pointer x given for the root is also the
// x within the split view.
struct SplitViewTest : ::testing::Test {
  uitest::FakeViewManager manager;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1000, 600});
  std::shared_ptr<UISplitView> split = std::make_shared<UISplitView>(UIPoint{0, 0}, UISize{1000, 600});
  std::string log;

  SplitViewTest() {
    root->addSubview(split);
    // A report adds the pane index, w before or d after the change, and - for hiding or + for
    // showing: "1w-1d-" is pane 1 hidden from start to finish.
    split->onWillChange = [this](UISplitView*, UIView* pane, bool hidden) { log += name(pane) + (hidden ? "w-" : "w+"); };
    split->onDidChange = [this](UISplitView*, UIView* pane, bool hidden) { log += name(pane) + (hidden ? "d-" : "d+"); };
  }
  // Stops running slides while the views they move still exist; the members are destroyed only
  // after this body.
  ~SplitViewTest() override { UIAnimation::manager()->cancelAll(); }

  // The index is looked up at the time of the report, in whichever split view the split member
  // holds then.
  std::string name(UIView* pane) const {
    for (size_t i = 0; i < split->getPanes().size(); ++i) {
      if (split->getPanes()[i].view == pane) return std::to_string(i);
    }
    return "?";
  }
  // The starting size of 10 by 10 is replaced at layout, so an expected width shows that the
  // constraint was applied.
  std::shared_ptr<UIView> add(const UISplitView::PaneConstraint& c) {
    auto pane = std::make_shared<PressablePane>(UIPoint{0, 0}, UISize{10, 10});
    split->addSubview(pane, c);
    return pane;
  }
  // LC_Size makes the frames apply without a slide, so widths() and lefts() can be read straight
  // away.
  void layoutNow() { split->layoutSubviews({UILayoutChange::LC_Size, *split->getSize()}); }
  // The argument is the length of one step and three are run: run(0.3f) moves time on by 0.9 s.
  static void run(float seconds) {
    for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(seconds);
  }
  // Sends one mouse event at y 300, half way down the 600 high views. The x is cut to a whole
  // number and may be negative, which the collapse tests need to go past the left edge.
  void pointer(uint32_t type, float x) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_Mouse;
    e.pointer.touches[0].id = 1;
    // Type and phase have to agree: down is Began, up is Ended, and any other type counts as a
    // move.
    e.pointer.touches[0].phase = type == UET_PointerDown ? TP_Began : type == UET_PointerUp ? TP_Ended : TP_Moved;
    e.pointer.touches[0].x = static_cast<int16_t>(x);
    e.pointer.touches[0].y = 300;
    UIEvent event(e);
    root->dispatchEvent(event, true);
  }
  // Reads the frames that layout has set, not the moving values that getCurrentPosition gives
  // during a slide. Hidden panes keep their entry, so indexes match getPanes().
  std::vector<float> widths() const {
    std::vector<float> out;
    for (const auto& p : split->getPanes()) out.push_back(p.view->getSize()->width);
    return out;
  }
  std::vector<float> lefts() const {
    std::vector<float> out;
    for (const auto& p : split->getPanes()) out.push_back(p.view->getPosition()->x);
    return out;
  }
};

// The arguments are minimum, maximum, alignment and whether the pane is elastic. kFlexible shares
// what is left over, with a floor of 100; kFixed200 has no room between its limits.
const UISplitView::PaneConstraint kFlexible = UISplitView::makeConstraint(100, FLT_MAX, 0, 1);
const UISplitView::PaneConstraint kFixed200 = UISplitView::makeConstraint(200, 200, 0, 0);

// Fixed panes and gaps come off the length first, and the elastic panes share the rest. With
// spacing 10 that is 1000 - 200 - 2 x 10 = 780, so each gets 390 and the last starts at 390 + 10 +
// 200 + 10 = 610. Two default constraints split the length evenly.
TEST_F(SplitViewTest, SizesFromTheConstraints) {
  struct Case {
    std::vector<UISplitView::PaneConstraint> panes;
    float spacing;
    float length;
    std::vector<float> widths, lefts;
  } cases[] = {
      {{kFlexible, kFixed200, kFlexible}, 0, 1000, {400, 200, 400}, {0, 400, 600}},
      {{kFlexible, kFixed200, kFlexible}, 10, 1000, {390, 200, 390}, {0, 400, 610}},
      {{{}, {}}, 0, 1000, {500, 500}, {0, 500}},
      // A slot beyond the maximum: the pane keeps its maximum and sits by its alignment.
      {{UISplitView::makeConstraint(0, 100, UISplitView::PA_End, 1), UISplitView::makeConstraint(0, 100, UISplitView::PA_Centre, 1)},
       0, 1000, {100, 100}, {400, 700}},
      // Narrower than the fixed panes: they overflow instead of failing.
      {{kFixed200, kFixed200}, 0, 300, {200, 200}, {0, 200}},
      // Elastic panes below their minimum keep it and overlap by their slots.
      {{kFlexible, kFlexible}, 0, 150, {100, 100}, {0, 75}},
  };
  // Alignment works inside the slot: two slots of 500 hold panes 100 wide, so the end-aligned one
  // sits at 500 - 100 = 400 and the centred one at 500 + 200 = 700. At a length of 150 the slots
  // are 75 each, so the second pane starts at 75 and the two panes of 100 overlap by 25.
  for (const Case& c : cases) {
    auto s = std::make_shared<UISplitView>(UIPoint{0, 0}, UISize{c.length, 600});
    for (const auto& constraint : c.panes) s->addSubview(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}), constraint);
    s->setSpacing(c.spacing);
    s->layoutSubviews({UILayoutChange::LC_Size, *s->getSize()});
    for (size_t i = 0; i < c.panes.size(); ++i) {
      const UIView* v = s->getPanes()[i].view;
      EXPECT_FLOAT_EQ(v->getSize()->width, c.widths[i]) << c.length << " pane " << i;
      EXPECT_FLOAT_EQ(v->getPosition()->x, c.lefts[i]) << c.length << " pane " << i;
      EXPECT_FLOAT_EQ(v->getSize()->height, 600.0f);
    }
  }
}

TEST_F(SplitViewTest, HidingSlidesThePaneOutAndReportsBeforeAndAfter) {
  add(kFlexible);
  std::shared_ptr<UIView> middle = add(kFixed200);
  add(kFlexible);
  layoutNow();
  log.clear();
  // The hidden flag changes at once, but the view itself stays visible while it slides; isHidden()
  // turns true only when the slide has ended.
  split->setSubviewHidden(1, true);
  EXPECT_TRUE(split->isSubviewHidden(1));
  split->layoutSubviews({});
  EXPECT_EQ(log, "1w-");
  UIAnimation::manager()->advance(0.0f);
  UIAnimation::manager()->advance(0.15f);
  EXPECT_FALSE(middle->isHidden());
  // The last pane travels from 400 + 200 = 600 to its new place at 500, so a value above 500 shows
  // that it has not arrived.
  EXPECT_GT(split->getPanes()[2].view->getCurrentPosition().x, 500.0f);  // on its way
  run(0.3f);
  EXPECT_EQ(log, "1w-1d-");
  EXPECT_TRUE(middle->isHidden());
  // Without the middle pane the two elastic ones share 1000, which makes 500 each.
  EXPECT_EQ(widths()[0], 500.0f);
  EXPECT_EQ(lefts()[2], 500.0f);
  log.clear();
  split->setSubviewHidden(middle.get(), false);
  split->layoutSubviews({});
  EXPECT_FALSE(middle->isHidden());  // shown at once, at its place
  run(0.3f);
  EXPECT_EQ(log, "1w+1d+");
  EXPECT_EQ(widths(), (std::vector<float>{400, 200, 400}));
  // An index with no pane behind it reads as hidden.
  EXPECT_TRUE(split->isSubviewHidden(7));
  split->setSubviewHidden(7, true);  // past the end: ignored
}

TEST_F(SplitViewTest, ASplitterDragOnlyStartsBeyondTenPixels) {
  // Pane 0 is not elastic and has no requested size, so it takes its maximum of 600 and puts the
  // splitter at x 600.
  auto left = std::static_pointer_cast<PressablePane>(add(UISplitView::makeConstraint(0, 600, 0, 0)));
  add(UISplitView::makeConstraint(0, FLT_MAX, 0, 1))->setUserInteraction(0);
  layoutNow();
  root->updateLayout(true);
  ASSERT_EQ(widths(), (std::vector<float>{600, 400}));
  // The press lands 5 px before the splitter, close enough to start a drag later, yet the pane
  // receives it as well.
  pointer(UET_PointerDown, 595);
  pointer(UET_PointerDrag, 587);
  EXPECT_EQ(left->log, "dm");  // 8 px: still the child's
  // -1 stands for no requested size; the layout then picks the width itself.
  EXPECT_EQ(split->getPanes()[0].requestedSize, -1.0f);
  // 12 px from the press is over the limit, so the pane gets a cancel and the splitter takes the
  // drag. The whole distance counts, not just the part beyond ten: 600 + (583 - 595) = 588.
  pointer(UET_PointerDrag, 583);
  EXPECT_EQ(left->log, "dmc");
  EXPECT_EQ(split->getPanes()[0].requestedSize, 588.0f);
  split->layoutSubviews({});  // during a drag the layout applies at once
  EXPECT_EQ(widths(), (std::vector<float>{588, 412}));
  pointer(UET_PointerUp, 583);
  // The release belongs to the splitter's drag, so the cancelled pane sees nothing more.
  EXPECT_EQ(left->log, "dmc");
}

TEST_F(SplitViewTest, DraggingBelowZeroCollapsesAndShowingRestoresAnAutomaticSize) {
  add(UISplitView::makeConstraint(0, 600, 0, 0));
  add(UISplitView::makeConstraint(0, FLT_MAX, 0, 1));
  layoutNow();
  root->updateLayout(true);
  pointer(UET_PointerDown, 600);
  // A press at 600 on a pane 600 wide makes the wanted width equal to the pointer's x: 0 at this
  // move, below zero at the next.
  pointer(UET_PointerDrag, 0);
  pointer(UET_PointerDrag, -20);
  // A width below zero is stored as a request of 0 and hides the pane.
  EXPECT_EQ(split->getPanes()[0].requestedSize, 0.0f);
  EXPECT_TRUE(split->isSubviewHidden(0));
  pointer(UET_PointerUp, -20);
  split->setSubviewHidden(0, false);
  // Showing drops the request of 0, which would bring the pane back without any width; -1 lets the
  // next layout give it 600 again.
  EXPECT_EQ(split->getPanes()[0].requestedSize, -1.0f);
  layoutNow();
  EXPECT_EQ(widths(), (std::vector<float>{600, 400}));
}

// A splitter dragged past a limit in one move stops at the limit, not where the move began, and
// follows the pointer again once it is back at the splitter. Both drag directions: the pane before
// an elastic pane, and the pane after the splitter when no elastic pane follows.
TEST_F(SplitViewTest, ASplitterDraggedPastALimitStopsAtTheLimit) {
  struct Move {
    float to;
    float width;
  };
  struct Case {
    const char* name;
    bool elasticAfter;
    float press;
    std::vector<Move> moves;
  };
  // The sized pane starts at 300 with limits 100 and 500. Before the splitter its wanted width is
  // the pointer's x: 700 stops at 500, 520 still gives 500, and 480 is followed again. After the
  // splitter it is 1000 - x: 720 gives 280, 200 would give 800 and stops at 500, and 520 gives
  // 480.
  const Case cases[] = {
      {"past the maximum", true, 300, {{280, 280}, {700, 500}, {900, 500}, {520, 500}, {480, 480}}},
      {"past the minimum", true, 300, {{280, 280}, {50, 100}, {30, 100}, {90, 100}, {120, 120}}},
      {"collapsing below zero", true, 300, {{280, 280}, {-10, 280}}},
      {"the pane after, past its maximum", false, 700, {{720, 280}, {200, 500}, {150, 500}, {520, 480}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new split view per case; the change callbacks set in the constructor stay on the first
    // one.
    split = std::make_shared<UISplitView>(UIPoint{0, 0}, UISize{1000, 600});
    root->removeAllSubviews(false);
    root->addSubview(split);
    size_t sized = 0;
    if (c.elasticAfter) {
      add(UISplitView::makeConstraint(100, 500, 0, 0));
      add(UISplitView::makeConstraint(0, FLT_MAX, 0, 1));
      // Without a request the pane would open at its maximum of 500. Both sizes are set so that it
      // starts at 300, which puts the splitter exactly under the press.
      split->panes()[0].currentSize = split->panes()[0].requestedSize = 300;
    } else {
      add(UISplitView::makeConstraint(0, FLT_MAX, 0, 1));
      add(UISplitView::makeConstraint(100, 500, 0, 0));
      split->panes()[1].currentSize = split->panes()[1].requestedSize = 300;
      sized = 1;
    }
    layoutNow();
    root->updateLayout(true);
    ASSERT_EQ(widths()[sized], 300.0f);
    pointer(UET_PointerDown, c.press);
    for (const Move& m : c.moves) {
      pointer(UET_PointerDrag, m.to);
      split->layoutSubviews({});
      // A collapsed pane has no width to compare, so the 280 listed for the move to -10 is not
      // read.
      if (split->isSubviewHidden(static_cast<int32_t>(sized))) {
        EXPECT_EQ(split->getPanes()[sized].requestedSize, 0.0f) << m.to;
        continue;
      }
      EXPECT_EQ(widths()[sized], m.width) << m.to;
    }
    // Ends the drag, so that the next case begins with a fresh press.
    pointer(UET_PointerUp, c.moves.back().to);
  }
}

TEST_F(SplitViewTest, AResizeOfTheSplitViewLaysOutAtOnce) {
  add(kFlexible);
  add(kFixed200);
  // Setting the size is enough, with no call to layoutSubviews. The elastic pane gets 600 - 200 =
  // 400, and the second pane already stands at 400 on screen with no animation pending.
  split->setSize({600, 400});
  EXPECT_EQ(widths(), (std::vector<float>{400, 200}));
  EXPECT_EQ(split->getPanes()[1].view->getCurrentPosition().x, 400.0f);
  EXPECT_FALSE(UIAnimation::manager()->isBusy());
}

TEST_F(SplitViewTest, SplittersAreDrawnInTheGapsAfterVisiblePanes) {
  add(kFlexible);
  add(kFixed200);
  add(kFlexible);
  // onDraw is called on the split view itself, so the recorded fills are its splitters, and they
  // must share one colour.
  const auto gaps = [this] {
    uitest::RecordingDrawContext ctx;
    ctx.beginFrame(1000, 600, 1.0f);
    ctx.setSize({1000, 600});
    split->onDraw(&ctx);
    std::vector<UIRect> out;
    for (const auto& call : ctx.callsOf(uitest::RecordingDrawContext::Op_FillRect)) {
      EXPECT_EQ(call.paint.color, (UIColor{0.2f, 0.2f, 0.2f, 0.1f}));
      out.push_back(call.rect);
    }
    return out;
  };
  layoutNow();
  EXPECT_TRUE(gaps().empty());  // no spacing
  split->setSpacing(10);
  layoutNow();
  // Two gaps of 10 leave 780 for the elastic panes, 390 each, so the gaps run from 390 to 400 and
  // from 600 to 610. They reach 5 beyond the view at top and bottom.
  EXPECT_EQ(gaps(), (std::vector<UIRect>{{390, -5, 400, 605}, {600, -5, 610, 605}}));
  split->setSubviewHidden(1, true);
  layoutNow();
  // A hidden pane brings no gap of its own, which leaves one: (1000 - 10) / 2 = 495.
  EXPECT_EQ(gaps(), (std::vector<UIRect>{{495, -5, 505, 605}}));
}

// Pane 0 is 300 wide and 600 high and the button 40 square, so the far end is 300 - 40 = 260, the
// centre across (600 - 40) / 2 = 280 and the far side 600 - 40 = 560. The offset is added on top.
TEST_F(SplitViewTest, PaneButtonsFollowTheirFlags) {
  struct Case {
    uint32_t flags;
    UIPoint offset;
    bool hidden;
    UIPoint position;
    bool shown;
  } cases[] = {
      {UISplitView::PB_FarEnd, {0, 0}, false, {260, 0}, true},
      {UISplitView::PB_CentreAcross, {0, 0}, false, {0, 280}, true},
      {UISplitView::PB_FarSideAcross, {0, 0}, false, {0, 560}, true},
      {UISplitView::PB_FarEnd | UISplitView::PB_CentreAcross, {5, 5}, false, {265, 285}, true},
      {UISplitView::PB_HideAtStart, {0, 0}, true, {0, 0}, false},
      {UISplitView::PB_FarEnd, {0, 0}, true, {260, 0}, false},
      {UISplitView::PB_CentreAcross, {0, 0}, true, {0, 280}, true},
      // Shown beside a hidden pane, moved back by the pane's slot.
      {UISplitView::PB_FarEnd, {5, 0}, true, {-35, 0}, true},
  };
  // Beside a hidden pane the far-end button is invisible at offset 0, but an offset of 5 keeps it
  // on view: 260 + 5 - 300 = -35.
  for (const Case& c : cases) {
    auto s = std::make_shared<UISplitView>(UIPoint{0, 0}, UISize{1000, 600});
    s->addSubview(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}), UISplitView::makeConstraint(300, 300, 0, 0));
    s->addSubview(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}), kFlexible);
    s->setOverlayView(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}));
    auto button = std::make_shared<UIButton>(u"x", UIPoint{}, UISize{40, 40}, 0);
    s->setPaneButton(0, button, c.flags, c.offset, 2);
    s->layoutSubviews({UILayoutChange::LC_Size, *s->getSize()});
    if (c.hidden) {
      s->setSubviewHidden(0, true);
      s->layoutSubviews({UILayoutChange::LC_Size, *s->getSize()});
    }
    EXPECT_EQ(*button->getPosition(), c.position) << c.flags << " hidden " << c.hidden;
    EXPECT_EQ(button->getAlpha(), c.shown ? 1.0f : 0.0f) << c.flags << " hidden " << c.hidden;
    // An invisible button must ignore input as well, or it would catch taps where nothing is seen.
    EXPECT_EQ(button->getUserInteraction(), c.shown ? 5 : UIView::UI_Ignore);
  }
}

TEST_F(SplitViewTest, ATapOnAKindTwoButtonNearASplitterClicksIt) {
  add(UISplitView::makeConstraint(0, 600, 0, 0));
  add(UISplitView::makeConstraint(0, FLT_MAX, 0, 1))->setUserInteraction(0);
  split->setOverlayView(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}));
  auto button = std::make_shared<UIButton>(u"x", UIPoint{}, UISize{20, 20}, 0);
  button->setUserInteraction(0);  // reached only through the splitter filter here
  int clicks = 0;
  button->onClick = [&clicks](UIButton*, const UIEvent&) { ++clicks; };
  // The button covers x 580 to 600 and y 0 to 20, while pointer() presses at y 300, so its own
  // bounds do not decide the click. What counts is that the press at 590 is near the splitter at
  // 600.
  split->setPaneButton(0, button, UISplitView::PB_FarEnd, {0, 0}, 2);
  layoutNow();
  root->updateLayout(true);
  pointer(UET_PointerDown, 590);
  pointer(UET_PointerUp, 590);
  EXPECT_EQ(clicks, 1);
  // 30 px is past the ten pixel limit, so the press becomes a splitter drag before the release.
  pointer(UET_PointerDown, 590);
  pointer(UET_PointerDrag, 560);
  pointer(UET_PointerUp, 560);
  EXPECT_EQ(clicks, 1);  // a drag clicks nothing
}

}  // namespace

TEST_F(SplitViewTest, DestroyedWhileAPaneSlidesOut) {
  auto s = std::make_shared<UISplitView>(UIPoint{0, 0}, UISize{1000, 600});
  int ended = 0;
  s->onDidChange = [&ended](UISplitView*, UIView*, bool) { ++ended; };
  s->addSubview(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}), kFlexible);
  s->addSubview(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}), kFixed200);
  s->layoutSubviews({UILayoutChange::LC_Size, *s->getSize()});
  // Clears whatever the first layout reported, so that only the end of the slide is counted.
  ended = 0;
  s->setSubviewHidden(1, true);
  s->layoutSubviews({});
  UIAnimation::manager()->advance(0.0f);
  UIAnimation::manager()->advance(0.1f);
  EXPECT_EQ(ended, 0);  // still sliding
  // This split view has no parent, so s is its one owner unless the running slide holds a strong
  // pointer; expired() shows that it does not.
  std::weak_ptr<UISplitView> gone = s;
  s.reset();
  ASSERT_TRUE(gone.expired());
  run(0.3f);  // the slide's end reaches no split view
}
