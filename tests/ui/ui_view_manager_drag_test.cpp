/*
 * Runs whole drag-and-drop sessions through the view manager, from the grab to the drop, the
 * cancel or the flight back. Beginning a session puts an image of the source into the root view;
 * pointer moves then shift that image and tell the targets beneath it, and a release either hands
 * the data to a target or sends the image home. While a session is open the manager swallows other
 * input, so several tests send a key or a press just to learn whether it is over. Source and
 * targets write to one shared log, which makes the order of events across views checkable.
 * Animations advance only with the harness clock, so a test has to move it on before it expects a
 * flying image to be gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/view_manager_harness.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/image_view.h"

namespace {

using uitest::Log;
using uitest::ViewManagerHarness;

// One more short step, taken after an animation's time is up and before the image is expected to
// have left the root.
constexpr float kFrame = 0.016f;

// A drop target that logs every drag-and-drop event it answers as "<name>:<phase> x,y" and,
// with a drop handler, "<name>:accept".
class DropView : public UIView {
 public:
  // The log is borrowed and has to outlive the view.
  DropView(std::string name, Log* log, UIPoint origin, UISize size) : UIView(origin, size), name_(std::move(name)), log_(log) {}
  // The handler logs before it answers, so "accept" in the log means that the handler was asked,
  // not that it agreed; a refusing target logs it too.
  void takeDrops(bool accept) {
    setDropHandler([this, accept](UIDragAndDropData*) {
      log_->push_back(name_ + ":accept");
      return accept;
    });
  }
  bool onDragAndDrop(const UIInputEvent* form) override {
    // Indexed directly by the phase value, so the order has to match the DDP_ constants.
    static const char* const kPhases[] = {"enter", "over", "exit", "drop", "ended"};
    // With the flag set the base class is not asked at all, which lets a target without a handler
    // still claim the drag.
    const bool inside = answerWithoutHandler || UIView::onDragAndDrop(form);
    const UIPoint& p = form->dragAndDrop.position;
    // An enter that the view declines is left out of the log, as it is only a probe. The other
    // phases are logged whatever the answer, so the event that finds the pointer outside still
    // shows up as "over".
    if (inside || form->dragAndDrop.phase != DDP_Enter) {
      log_->push_back(name_ + ":" + kPhases[form->dragAndDrop.phase] + " " + std::to_string(static_cast<int>(p.x)) +
                      "," + std::to_string(static_cast<int>(p.y)));
    }
    return inside;
  }
  bool answerWithoutHandler = false;

 private:
  std::string name_;
  Log* log_;
};

// A source at (10, 10) of 100 x 40 grabbed at (30, 20), and two targets side by side at
// (400, 100) and (500, 100), each 100 x 100.
struct DragScene {
  // Declared first because members are built in order of declaration: the views below need its log
  // and its probe function. It is also destroyed last, after the scene's own references to the
  // views.
  ViewManagerHarness h;
  std::shared_ptr<uitest::ProbeView> source = h.probe("src", {10, 10}, {100, 40});
  std::shared_ptr<DropView> target = std::make_shared<DropView>("dst", &h.log, UIPoint{400, 100}, UISize{100, 100});
  std::shared_ptr<DropView> target2 = std::make_shared<DropView>("dst2", &h.log, UIPoint{500, 100}, UISize{100, 100});
  std::shared_ptr<UIDragAndDropData> data = std::make_shared<UIDragAndDropData>();
  int cancels = 0;
  UIView* dropped = nullptr;

  DragScene() {
    h.manager->getContentLayer()->addSubview(target);
    h.manager->getContentLayer()->addSubview(target2);
    target->takeDrops(true);
    target2->takeDrops(true);
    data->sourceView = source;
    // Both callbacks capture the scene by address, so the scene has to stay where it was built
    // while the data is in use.
    data->onCancel = [this] { ++cancels; };
    data->onDropped = [this](UIView* view) { dropped = view; };
    // Targets are found by window position, which is only valid after a layout pass.
    h.root->updateLayout(false);
  }
  // The press is handed straight to the manager and not sent through the window, so the source
  // does not see it. Clearing the log afterwards drops what the start itself caused and leaves the
  // tests with the events of the drag.
  bool begin() {
    const UIInputEvent record = uitest::press(30, 20);
    const bool started = h.manager->beginDragAndDrop(data, &record);
    h.log.clear();
    return started;
  }
  UIView* image() const { return data->dragImage.get(); }
  // The data keeps its reference to the image after the session ends, so only the parent tells
  // whether the image is still on the screen.
  bool imageShown() const { return data->dragImage && data->dragImage->getParentView() == h.root.get(); }
};

TEST(UIViewManagerDrag, BeginPlacesTheScreenshotOverTheSourceAboveEverything) {
  DragScene s;
  ASSERT_TRUE(s.begin());
  EXPECT_EQ(s.h.window.screenshots, 1);
  ASSERT_TRUE(s.imageShown());
  EXPECT_NE(dynamic_cast<UIImageView*>(s.image()), nullptr);
  EXPECT_EQ(*s.image()->getPosition(), (UIPoint{10, 10}));
  EXPECT_EQ(*s.image()->getSize(), (UISize{100, 40}));
  // The grab point is the pointer relative to the source, (30 - 10, 20 - 10), and the offset is
  // its negative, which is added to the pointer to place the image.
  EXPECT_EQ(s.data->grabPoint, (UIPoint{20, 10}));
  EXPECT_EQ(s.data->offset, (UIPoint{-20, -10}));
  EXPECT_EQ(s.data->position, (UIPoint{30, 20}));
  // The image travels with the pointer and would cover the targets if it took part in hit testing.
  EXPECT_EQ(s.image()->getUserInteraction(), UIView::UI_Ignore);
  s.h.root->updateLayout(false);
  EXPECT_EQ(s.h.root->getSubviews().back().view.get(), s.image());
}

TEST(UIViewManagerDrag, BeginCancelsAndResignsTheFirstResponder) {
  DragScene s;
  s.h.focus(s.source);
  s.h.log.clear();
  const UIInputEvent record = uitest::press(30, 20);
  // Called directly, since the scene's begin() would clear the very events checked here.
  EXPECT_TRUE(s.h.manager->beginDragAndDrop(s.data, &record));
  EXPECT_EQ(s.h.log, (Log{"src:cancel0", "src:resign"}));
}

TEST(UIViewManagerDrag, WithoutARecordNothingStartsWhenTheImageIsToBeMade) {
  DragScene s;
  s.h.focus(s.source);
  s.h.log.clear();
  // The screenshot is placed from the pointer's position, so without a record the start has to
  // fail before it touches anything: no screenshot, no image, and the first responder keeps its
  // focus.
  EXPECT_FALSE(s.h.manager->beginDragAndDrop(s.data, nullptr));
  EXPECT_EQ(s.h.window.screenshots, 0);
  EXPECT_EQ(s.data->dragImage, nullptr);
  EXPECT_TRUE(s.h.log.empty());
  EXPECT_TRUE(s.h.manager->isFirstResponder(s.source.get()));
  // Events are routed as usual.
  s.h.send(uitest::press(30, 20));
  // There is no "src:become" here because the source still holds the focus from before the refused
  // start.
  EXPECT_EQ(s.h.log, (Log{"src:down"}));

  // A starter that brings its own image needs no record.
  s.data->dragImage = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  EXPECT_TRUE(s.h.manager->beginDragAndDrop(s.data, nullptr));
  EXPECT_EQ(s.data->position, (UIPoint{}));
  std::shared_ptr<UIDragAndDropData> noSource = std::make_shared<UIDragAndDropData>();
  // The running session is closed first, so the refusal that follows comes from the data and not
  // from a drag still open.
  s.h.manager->endDragAndDrop(false);
  EXPECT_FALSE(s.h.manager->beginDragAndDrop(noSource, nullptr));
}

TEST(UIViewManagerDrag, TheImageFollowsThePointerUnlessLocked) {
  struct Case {
    bool lockX;
    bool lockY;
    UIPoint expected;
  };
  // Unlocked, the image goes to the pointer plus the offset: 60 - 20 = 40 and 200 - 10 = 190. A
  // locked axis keeps its starting value of 10.
  const Case cases[] = {
      {false, false, {40, 190}},
      {true, false, {10, 190}},
      {false, true, {40, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lockX) + std::to_string(c.lockY));
    DragScene s;
    s.data->lockX = c.lockX;
    s.data->lockY = c.lockY;
    ASSERT_TRUE(s.begin());
    EXPECT_TRUE(s.h.send(uitest::drag(60, 200)));
    EXPECT_EQ(*s.image()->getPosition(), c.expected);
    // A lock holds back only the image; the recorded pointer position follows on both axes.
    EXPECT_EQ(s.data->position, (UIPoint{60, 200}));
  }
}

TEST(UIViewManagerDrag, LeavingATargetExitsAndProbesAgainInTheSameMove) {
  DragScene s;
  ASSERT_TRUE(s.begin());
  s.h.send(uitest::drag(450, 150));
  EXPECT_EQ(s.h.log, (Log{"dst:enter 450,150"}));
  s.h.log.clear();
  s.h.send(uitest::drag(460, 150));
  EXPECT_EQ(s.h.log, (Log{"dst:over 460,150"}));
  s.h.log.clear();
  s.h.send(uitest::drag(550, 150));
  // The old target is asked first and answers that the point is outside. Its exit then carries the
  // last position it had accepted, 460, while the neighbour is entered at the new one, all within
  // a single move.
  EXPECT_EQ(s.h.log, (Log{"dst:over 550,150", "dst:exit 460,150", "dst2:enter 550,150"}));
  // Without drop targeting nothing is asked.
  s.h.log.clear();
  s.data->dropTargeting = false;
  s.h.send(uitest::drag(450, 150));
  EXPECT_TRUE(s.h.log.empty());
}

TEST(UIViewManagerDrag, AReleaseOnNothingCancelsAndFliesBackFading) {
  DragScene s;
  ASSERT_TRUE(s.begin());
  s.h.send(uitest::drag(700, 500));
  UIInputEvent up = uitest::release(700, 500);
  EXPECT_TRUE(s.h.send(up));
  EXPECT_EQ(up.handled, 1);
  EXPECT_EQ(s.cancels, 1);
  EXPECT_EQ(s.dropped, nullptr);
  // The plain getters return where the animation will end, so they read as finished right after
  // the release. The getCurrent variants below give the value on the screen.
  EXPECT_EQ(*s.image()->getPosition(), (UIPoint{10, 10}));
  EXPECT_EQ(s.image()->getAlpha(), 0.0f);
  s.h.clock.advance(0.3f);
  EXPECT_TRUE(s.imageShown());
  EXPECT_GT(s.image()->getCurrentAlpha(), 0.0f);
  EXPECT_LT(s.image()->getCurrentAlpha(), 1.0f);
  // Together with the 0.3 s above this makes 0.61 s, past the end of the fade; the extra frame
  // then sees the image removed.
  s.h.clock.advance(0.31f);
  s.h.clock.advance(kFrame);
  EXPECT_FALSE(s.imageShown());
  // The session is over: a press is routed again.
  s.h.send(uitest::press(30, 20));
  EXPECT_EQ(s.h.log, (Log{"src:down", "src:become"}));
}

TEST(UIViewManagerDrag, AnAcceptedDropAtTheZeroPointRemovesTheImageAtOnce) {
  DragScene s;
  ASSERT_TRUE(s.begin());
  s.h.send(uitest::drag(450, 150));
  s.h.log.clear();
  s.h.send(uitest::release(455, 150));
  // The drop carries the position of the release, 455, not that of the last move, 450.
  EXPECT_EQ(s.h.log, (Log{"dst:drop 455,150", "dst:accept"}));
  EXPECT_EQ(s.dropped, s.target.get());
  // The drop destination was left at zero, which means no flight: the image is gone before the
  // clock has moved.
  EXPECT_FALSE(s.imageShown());
  s.h.settle();
  EXPECT_EQ(s.cancels, 0);
  s.h.log.clear();
  s.h.send(uitest::press(30, 20));
  EXPECT_EQ(s.h.log, (Log{"src:down", "src:become"}));
}

TEST(UIViewManagerDrag, AnAcceptedDropWithADestinationFliesThereAndKeepsTheSession) {
  DragScene s;
  s.data->dropDestination = {5, 5};
  ASSERT_TRUE(s.begin());
  s.h.send(uitest::drag(450, 150));
  s.h.send(uitest::release(450, 150));
  // The destination is relative to the target's origin: 400 + 5 and 100 + 5.
  EXPECT_EQ(*s.image()->getPosition(), (UIPoint{405, 105}));
  s.h.clock.advance(0.1f);
  EXPECT_TRUE(s.imageShown());
  // The key is swallowed while the image is still flying, so the session lasts until the flight
  // ends. The same key further down is no longer consumed.
  EXPECT_TRUE(s.h.send(uitest::keyRecord(UET_KeyDown, UIK_Enter)));
  s.h.clock.advance(0.16f);
  s.h.clock.advance(kFrame);
  EXPECT_FALSE(s.imageShown());
  EXPECT_EQ(s.cancels, 0);
  s.h.log.clear();
  EXPECT_FALSE(s.h.send(uitest::keyRecord(UET_KeyDown, UIK_Enter)));
}

TEST(UIViewManagerDrag, RefusedDropsFlyBack) {
  struct Case {
    const char* name;
    bool canDrop;
    bool accept;
    Log expected;
  };
  // The starter's veto is checked before the handler runs, so its row has no "accept". In both
  // rows the target was already told of the drop and so hears "ended", with the position the image
  // flies back to.
  const Case cases[] = {
      {"the target refuses", true, false, {"dst:drop 450,150", "dst:accept", "dst:ended 10,10"}},
      {"the starter vetoes", false, true, {"dst:drop 450,150", "dst:ended 10,10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DragScene s;
    s.target->takeDrops(c.accept);
    const bool canDrop = c.canDrop;
    s.data->canDrop = [canDrop] { return canDrop; };
    ASSERT_TRUE(s.begin());
    s.h.send(uitest::drag(450, 150));
    s.h.log.clear();
    s.h.send(uitest::release(450, 150));
    EXPECT_EQ(s.h.log, c.expected);
    EXPECT_EQ(s.cancels, 1);
    EXPECT_EQ(s.dropped, nullptr);
    EXPECT_EQ(s.image()->getAlpha(), 0.0f);
  }
}

// A target taken off the screen while the pointer is over it (its pane closed, its page left)
// takes no drop; one removed hears the drag leave (a hidden one takes no events at all). A target
// shown again is found anew.
TEST(UIViewManagerDrag, ATargetThatLeftTheScreenTakesNoDrop) {
  struct Case {
    const char* name;
    void (*hide)(UIView&);
    bool hearsExit;
  };
  const Case cases[] = {
      {"removed", [](UIView& view) { view.removeFromParent(true); }, true},
      {"hidden", [](UIView& view) { view.setHidden(true); }, false},
      {"faded out", [](UIView& view) { view.setAlpha(0.0f); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target vanishes either with one more move before the release or with the release coming
    // straight after, because each of the two has to notice the loss by itself.
    for (const bool releaseAtOnce : {false, true}) {
      DragScene s;
      ASSERT_TRUE(s.begin());
      s.h.send(uitest::drag(450, 150));
      c.hide(*s.target);
      s.h.log.clear();
      if (!releaseAtOnce) {
        s.h.send(uitest::drag(455, 150));
        // A move reports the exit at the position before it, 450, whereas a release reports its
        // own, 455.
        EXPECT_EQ(s.h.log, c.hearsExit ? Log{"dst:exit 450,150"} : Log{});
        s.h.log.clear();
      }
      s.h.send(uitest::release(455, 150));
      // When a move came first, the removed target has already had its exit and must not hear a
      // second one.
      EXPECT_EQ(s.h.log, releaseAtOnce && c.hearsExit ? Log{"dst:exit 455,150"} : Log{});
      EXPECT_EQ(s.dropped, nullptr);
      EXPECT_EQ(s.cancels, 1);
      EXPECT_EQ(s.image()->getAlpha(), 0.0f);
    }
  }
  DragScene s;
  ASSERT_TRUE(s.begin());
  s.h.send(uitest::drag(450, 150));
  s.target->setHidden(true);
  // This move makes the manager let go of the hidden target. Without it the target would still
  // count as entered, and the later move would not have to log a new enter.
  s.h.send(uitest::drag(455, 150));
  s.target->setHidden(false);
  s.h.log.clear();
  s.h.send(uitest::drag(460, 150));
  s.h.send(uitest::release(460, 150));
  EXPECT_EQ(s.h.log, (Log{"dst:enter 460,150", "dst:drop 460,150", "dst:accept"}));
  EXPECT_EQ(s.dropped, s.target.get());
}

TEST(UIViewManagerDrag, ATargetWithoutHandlerKeepsTheSessionUntilEnded) {
  DragScene s;
  // An empty handler combined with the flag below gives a target that claims the drop but leaves
  // nobody to accept or refuse it. The session then stays open after the release, with the image
  // in place.
  s.target->setDropHandler({});
  s.target->answerWithoutHandler = true;
  ASSERT_TRUE(s.begin());
  s.h.send(uitest::drag(450, 150));
  s.h.send(uitest::release(450, 150));
  EXPECT_EQ(s.cancels, 0);
  EXPECT_TRUE(s.imageShown());
  EXPECT_TRUE(s.h.send(uitest::keyRecord(UET_KeyDown, UIK_Enter)));
  // The next press ends it, flying back, before it is routed.
  s.h.log.clear();
  s.h.send(uitest::press(30, 20));
  EXPECT_EQ(s.cancels, 1);
  // The target logs no "ended" for this late finish; it has heard its last event with the drop.
  EXPECT_EQ(s.h.log, (Log{"src:down", "src:become"}));
}

TEST(UIViewManagerDrag, EscapeEndsTheSessionAndOtherInputIsSwallowed) {
  DragScene s;
  s.h.focus(s.target2);
  ASSERT_TRUE(s.begin());
  UIInputEvent wheel;
  wheel.type = UET_Wheel;
  wheel.wheel = {0, 450, 150, 1.0f, 0.0f, 0};
  UIInputEvent key = uitest::keyRecord(UET_KeyDown, UIK_Enter);
  for (UIInputEvent* record : {&wheel, &key}) {
    // A value that is neither 0 nor 1, so that the 1 read afterwards must have been written by the
    // manager.
    record->handled = 7;
    EXPECT_TRUE(s.h.send(*record));
    EXPECT_EQ(record->handled, 1);
  }
  EXPECT_EQ(s.cancels, 0);
  EXPECT_TRUE(s.h.log.empty());
  EXPECT_TRUE(s.h.send(uitest::keyRecord(UET_KeyDown, UIK_Escape)));
  EXPECT_EQ(s.cancels, 1);
  EXPECT_EQ(s.image()->getAlpha(), 0.0f);
}

// The release came outside the window, which lost the pointer's capture: the pointer comes back
// without a button held, and its first move ends the drag, flying back, instead of leaving the
// image standing over the window until the next press.
TEST(UIViewManagerDrag, APointerBackWithoutAButtonEndsTheDrag) {
  DragScene s;
  ASSERT_TRUE(s.begin());
  s.h.send(uitest::drag(450, 150));
  // Leaving the window does not end the drag by itself, since the pointer may come back with the
  // button still held.
  UIInputEvent leave = uitest::pointerRecord(UET_PointerLeave, 0, 450, 150);
  s.h.send(leave);
  EXPECT_TRUE(s.imageShown());
  EXPECT_EQ(s.cancels, 0);
  s.h.log.clear();
  UIInputEvent back = uitest::hover(300, 300);
  EXPECT_TRUE(s.h.send(back));
  EXPECT_EQ(s.cancels, 1);
  EXPECT_EQ(s.dropped, nullptr);
  // The target hears the end directly, with no further "over" or "exit", and at the image's home
  // position instead of the pointer's (300, 300).
  EXPECT_EQ(s.h.log, (Log{"dst:ended 10,10"}));
  EXPECT_EQ(*s.image()->getPosition(), (UIPoint{10, 10}));
  EXPECT_EQ(s.image()->getAlpha(), 0.0f);
  s.h.settle();
  EXPECT_FALSE(s.imageShown());
  // Hovering goes to the views again.
  s.source->takesHover = true;
  s.h.log.clear();
  s.h.send(uitest::hover(30, 20));
  EXPECT_EQ(s.h.log, (Log{"src:hover"}));
}

TEST(UIViewManagerDrag, EndingWithoutAnimationEndsAtTheZeroPoint) {
  DragScene s;
  ASSERT_TRUE(s.begin());
  s.h.send(uitest::drag(450, 150));
  s.h.log.clear();
  s.h.manager->endDragAndDrop(false);
  // Without a flight there is no place to return to, so the target is given the zero point, and
  // the image goes without any step of the clock.
  EXPECT_EQ(s.h.log, (Log{"dst:ended 0,0"}));
  EXPECT_EQ(s.cancels, 1);
  EXPECT_FALSE(s.imageShown());
  // Ending again with no session open does nothing; above all, the cancel callback is not run
  // twice.
  s.h.manager->endDragAndDrop(false);
  EXPECT_EQ(s.cancels, 1);
}

}  // namespace
