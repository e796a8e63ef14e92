/*
 * Checks the playback bar's layout, seeking, speed control, selection and zoom without a camera.
 * Most tests build a Bar, which puts the view under a view manager and draws one frame, then drive
 * it by taps, by the callbacks of its parts or by direct calls. What the bar asks for lands in a
 * recording controller, whose lists the tests read back. Range, zoom and following are often
 * checked only after another frame, since the timeline settles them while drawing. The last test
 * swaps the recorder for a real single-view controller and a scripted session.
 */
#include "app/video/ui_playback_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/timeline/d2d_timeline_view.h"
#include "app/timeline/ui_replay_control.h"
#include "app/timeline/ui_timeline_event_visualizer.h"
#include "app/timeline/ui_timeline_zoom_slider.h"
#include "app/video/i_playback_controller_delegate.h"
#include "app/video/i_playback_data_provider.h"
#include "app/video/single_view_playback_controller.h"
#include "app/video/ui_shadow_view.h"
#include "fakes/synthetic_playback_provider.h"
#include "kit/view_manager_harness.h"
#include "scripted_sessions.h"
#include "timeline/timeline_engine.h"
#include "ui/button.h"
#include "ui/core/view/ui_help_item.h"

namespace {

using app::UIPlaybackView;

constexpr uint64_t kSecond = 90000;
// An arbitrary base time of 800000 seconds. The ull suffix keeps the product, 72000000000, in 64
// bits.
constexpr uint64_t kT0 = 800000ull * kSecond;

// What the bar asked of its controller.
struct Controller : app::IPlaybackControllerDelegate {
  struct Seek {
    uint64_t time;
    // Tells a seek made with no options at all from one whose options have all bits clear; the
    // controller hand-over relies on the difference.
    bool hasOptions;
    uint16_t bits;
    std::optional<app::ZoomRegion> region;
  };
  std::vector<std::pair<bool, float>> speeds;
  std::vector<Seek> seeks;
  std::vector<int32_t> steps;
  void setPlaybackSpeed(bool fast, float position) override { speeds.emplace_back(fast, position); }
  void seek(uint64_t time, const app::PlaybackSeekOptions* options) override {
    // The bits and the region are copied out of the options, so a recorded seek holds no pointer
    // into the caller's data after the call returns.
    Seek s{time, options != nullptr, options ? options->bits : uint16_t{0}, std::nullopt};
    if (options && options->zoomRegion) s.region = *options->zoomRegion;
    seeks.push_back(s);
  }
  void stepFrame(int32_t direction) override { steps.push_back(direction); }
};

// A bar of the variant under the real view manager, drawn into the recording context.
struct Bar {
  // Declared before the bar so that it is destroyed after it: the view manager outlives the view
  // it showed.
  uitest::ViewManagerHarness h;
  std::shared_ptr<UIPlaybackView> bar;
  Controller controller;

  Bar(uint32_t variant, UISize size) {
    bar = std::make_shared<UIPlaybackView>(nullptr, UIPoint{0, 0}, size, variant);
    h.manager->getContentLayer()->addSubview(bar);
    // The first frame runs with no time passing, so the parts have their frames before a test
    // reads them.
    frame(0.0f);
  }
  ~Bar() {
    if (bar) bar->removeFromParent(true);
  }
  // The cast is unchecked: it relies on the bar's timeline being a D2DTimelineView in every
  // variant.
  app::D2DTimelineView& timeline() { return static_cast<app::D2DTimelineView&>(*bar->timeline()); }
  // The order is fixed: layout first, then surface caches, then display, so that what is drawn
  // uses the current sizes. dt is the time step in seconds, 0.016 for an ordinary frame.
  void frame(float dt) {
    const uint32_t pixels[2] = {800, 600};
    h.root->updateLayout(false);
    h.draw.prepareFrame(dt, pixels, 1.0f);
    h.root->updateSurfaceCaches(&h.draw);
    h.draw.beginDisplay(UIRect::none());
    const UIPoint zero{};
    h.root->display(&h.draw, &zero);
    h.draw.endDraw();
  }
  // The frame of a part in the bar's coordinates.
  static UIRect frameOf(const std::shared_ptr<UIView>& view) {
    UIRect r;
    view->getFrame(&r);
    return r;
  }
};

// Compares floats exactly, which works because the expected edges are whole pixels. Width and
// height are derived from the edges, as UIRect stores no size.
void expectFrame(const UIRect& r, float x, float y, float w, float h, const char* what) {
  EXPECT_EQ(r.left, x) << what;
  EXPECT_EQ(r.top, y) << what;
  EXPECT_EQ(r.right - r.left, w) << what;
  EXPECT_EQ(r.bottom - r.top, h) << what;
}

// Asks the view's tooltip provider for a single item. Without a provider, an item or a title it
// returns an empty string and leaves flags alone, so the caller must give flags a start value.
std::u16string helpTitle(const std::shared_ptr<UIView>& view, uint32_t* flags) {
  UIHelpItem item;
  if (!view->getToolTipProvider() || view->getToolTipProvider()(&item, 1) != 1 || !item.title) return {};
  *flags = item.flags;
  return item.title;
}

TEST(UIPlaybackView, FullLayout) {
  Bar b(UIPlaybackView::LV_Full, {250, 600});
  UIPlaybackView& bar = *b.bar;
  EXPECT_EQ(bar.layoutVariant(), 3u);
  // 116 is the 52 pixels above the timeline plus 64 below it. In a 600-pixel bar the timeline ends
  // at 536, so it runs 8 pixels under the top of the replay control at 528.
  expectFrame(Bar::frameOf(bar.timeline()), 0, 52, 250, 600 - 116, "timeline");
  expectFrame(Bar::frameOf(bar.fitButton()), 200, 1, 50, 35, "fit");
  expectFrame(Bar::frameOf(bar.zoomSlider()), 20, 1, 175, 36, "slider");
  expectFrame(Bar::frameOf(bar.shadow()), 0, 600 - 69, 250, 6, "shadow");
  expectFrame(Bar::frameOf(bar.replayControl()), 0, 600 - 72, 250, 80, "replay");
  EXPECT_EQ(bar.timeline()->getAutoresizingMask(), 13);
  EXPECT_EQ(bar.shadow()->getAutoresizingMask(), 9);
  EXPECT_EQ(bar.replayControl()->getAutoresizingMask(), 9);
  EXPECT_EQ(bar.shadow()->getCacheMode(), 0x30001u);
  EXPECT_EQ(bar.fitButton()->getTitle(), std::u16string(u"\uE3FF"));
  EXPECT_EQ(bar.timeline()->getBackgroundColor().a, 0.0f);
  EXPECT_TRUE(bar.replayControl()->isSpread());
  // Full interaction mode, thumbnails shown.
  EXPECT_EQ(bar.timeline()->timeAxis()->layoutMode(), 2u);
  EXPECT_TRUE(b.timeline().selectionItem().isVisible());
  // Help: the flag word is 1 for the timeline, the control and the slider, 0 for the button.
  const struct {
    std::shared_ptr<UIView> view;
    const char16_t* title;
    uint32_t flags;
  } helps[] = {
      {bar.timeline(), u"Tap thumbnail to seek for a specific point or event in the recording", 1},
      {bar.replayControl(), u"Control playback", 1},
      {bar.zoomSlider(), u"Zoom level of the timeline", 1},
      {bar.fitButton(), u"Fit timeline to recordings", 0},
  };
  for (const auto& help : helps) {
    // 99 matches no expected flag word, so a help item that was never filled in can't pass by
    // chance.
    uint32_t flags = 99;
    EXPECT_EQ(helpTitle(help.view, &flags), help.title);
    EXPECT_EQ(flags, help.flags);
  }
  // Resizing keeps the slider and button on top and the control 8 pixels past the bottom.
  bar.setSize({250, 700});
  // The extra 100 pixels all go to the timeline, 484 to 584 high, while the shadow and the control
  // move down with the bottom edge.
  expectFrame(Bar::frameOf(bar.timeline()), 0, 52, 250, 700 - 116, "timeline resized");
  expectFrame(Bar::frameOf(bar.replayControl()), 0, 700 - 72, 250, 80, "replay resized");
  expectFrame(Bar::frameOf(bar.shadow()), 0, 700 - 69, 250, 6, "shadow resized");
}

TEST(UIPlaybackView, CompactLayouts) {
  for (uint32_t variant : {1u, 2u}) {
    Bar b(variant, {600, 60});
    UIPlaybackView& bar = *b.bar;
    // The timeline begins where the 120-pixel control ends and stops at 595, leaving 5 pixels free
    // on the right.
    expectFrame(Bar::frameOf(bar.timeline()), 120, 0, 475, 60, "timeline");
    expectFrame(Bar::frameOf(bar.replayControl()), 0, 0, 120, 60, "replay");
    EXPECT_EQ(bar.timeline()->getAutoresizingMask(), 15);
    // Compact bars have no slider and no fit button, so code that handles every variant must check
    // both for null.
    EXPECT_EQ(bar.zoomSlider(), nullptr);
    EXPECT_EQ(bar.fitButton(), nullptr);
    EXPECT_FALSE(bar.replayControl()->isSpread());
    EXPECT_EQ(bar.timeline()->timeAxis()->layoutMode(), 0u);
    EXPECT_FALSE(b.timeline().selectionItem().isVisible());
    // The insets (0, 12, 0, 8) keep the rows between y 12 and 52.
    EXPECT_EQ(bar.timeline()->timeAxis()->innerRect().top, 12.0f);
    EXPECT_EQ(bar.timeline()->timeAxis()->innerRect().bottom, 52.0f);
    EXPECT_EQ(bar.timeline()->getBackgroundColor().a, 0.0f);
    // Calls that need the slider do nothing.
    bar.timelineZoomChanged(bar.timeline().get(), 3600 * kSecond);
  }
}

// The bits depend on how much time one pixel covers: 3 below one second a pixel, 2 from one second
// upwards. Over 475 pixels, a span of 400 s gives 0.84 s a pixel and so 3, while 475 s gives
// exactly 1 and stays at 2.
TEST(UIPlaybackView, TapsSeekWithMillisecondsOnlyWhenZoomedIn) {
  Bar b(UIPlaybackView::LV_Compact, {600, 60});
  UIPlaybackView& bar = *b.bar;
  Timeline::TimelineEngine* engine = bar.timeline()->timeAxis();
  bar.timelineDidSelectTime(bar.timeline().get(), kT0);  // no controller: nothing
  bar.setPlaybackController(&b.controller, false);
  // Handing over a controller with false must not seek by itself, otherwise the first tap's record
  // could not be told from it.
  EXPECT_TRUE(b.controller.seeks.empty());
  const struct {
    uint64_t span;  // over the 475-pixel content
    uint16_t bits;
  } cases[] = {
      {3600 * kSecond, 2},  // 7.6 s a pixel
      {475 * kSecond, 2},   // exactly one second a pixel
      {400 * kSecond, 3},   // finer
  };
  for (const auto& c : cases) {
    // The frame after setRange lets the timeline take the new span before the tap is turned into a
    // time.
    engine->setRange(kT0, kT0 + c.span, true);
    b.frame(0.016f);
    // A tap on the timeline, as the user makes it.
    UIPoint p;
    // The timeline starts 120 pixels into the bar, so its x of 300 is 420 in the window.
    bar.timeline()->convertToWindow(&p, {300, 30});
    b.h.send(uitest::press(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)));
    b.h.send(uitest::release(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)));
    ASSERT_FALSE(b.controller.seeks.empty());
    const Controller::Seek& s = b.controller.seeks.back();
    EXPECT_EQ(s.bits, c.bits) << c.span / kSecond;
    EXPECT_FALSE(s.region);
    // The seek must carry the very time the cursor jumped to, and the bar must remember it as the
    // time it asked for.
    EXPECT_EQ(s.time, engine->cursorTime());
    EXPECT_EQ(bar.requestedTime(), s.time);
  }
}

// A picked event seeks to its start and carries its region. Here the bits follow the speed mode
// and not the zoom: 2 in fast mode, 3 in slow mode.
TEST(UIPlaybackView, PicksSeekWithTheRegionAndTheSpeedModesBits) {
  Bar b(UIPlaybackView::LV_Full, {250, 600});
  UIPlaybackView& bar = *b.bar;
  bar.setPlaybackController(&b.controller, false);
  const app::EventRegion pick{kT0 + 42 * kSecond, 0.25f, 0.5f, 0.125f, 0.75f};
  ASSERT_TRUE(bar.isFast());
  bar.timelineDidRequestSeek(bar.timeline().get(), pick);
  // Passing false as the last argument changes the stored mode without telling the controller; the
  // next pick already uses it.
  bar.setReplaySpeedPosition(false, 0.0f, false);
  bar.timelineDidRequestSeek(bar.timeline().get(), pick);
  ASSERT_EQ(b.controller.seeks.size(), 2u);
  EXPECT_EQ(b.controller.seeks[0].bits, 2);
  EXPECT_EQ(b.controller.seeks[1].bits, 3);
  for (const Controller::Seek& s : b.controller.seeks) {
    EXPECT_EQ(s.time, pick.start);
    ASSERT_TRUE(s.region);
    EXPECT_EQ(s.region->centreX, 0.25f);
    EXPECT_EQ(s.region->centreY, 0.5f);
    EXPECT_EQ(s.region->width, 0.125f);
    EXPECT_EQ(s.region->height, 0.75f);
  }
  EXPECT_EQ(bar.requestedTime(), pick.start);
}

TEST(UIPlaybackView, ControllerHandOver) {
  Bar b(UIPlaybackView::LV_Compact, {600, 60});
  UIPlaybackView& bar = *b.bar;
  // Set while there is no controller, this time is kept and becomes the first seek of the
  // controller handed over next.
  bar.setCurrentTime(kT0 + 5 * kSecond, false, false);
  // With true, the new controller is brought up to date: it gets the current speed mode and lever
  // position, then a seek to the requested time, without options.
  bar.setPlaybackController(&b.controller, true);
  ASSERT_EQ(b.controller.speeds.size(), 1u);
  EXPECT_EQ(b.controller.speeds[0], std::make_pair(true, 0.0f));
  ASSERT_EQ(b.controller.seeks.size(), 1u);
  EXPECT_EQ(b.controller.seeks[0].time, kT0 + 5 * kSecond);
  EXPECT_FALSE(b.controller.seeks[0].hasOptions);
  EXPECT_FALSE(b.timeline().renderer().isPaused());
  // The present controller again: nothing, not even un-pausing.
  bar.playbackStateChanged(nullptr, false);
  EXPECT_TRUE(b.timeline().renderer().isPaused());
  // Returning early for the same controller avoids a second seek and speed command, which would
  // disturb playback already under way.
  bar.setPlaybackController(&b.controller, true);
  EXPECT_EQ(b.controller.seeks.size(), 1u);
  EXPECT_EQ(b.controller.speeds.size(), 1u);
  EXPECT_TRUE(b.timeline().renderer().isPaused());
  // The controller's times move the cursor, not the bar's own time: the next controller is
  // sought to the time the bar asked for.
  bar.playbackTimeChanged(nullptr, kT0 + 99 * kSecond);
  EXPECT_EQ(bar.currentTime(), kT0 + 99 * kSecond);
  EXPECT_EQ(bar.requestedTime(), kT0 + 5 * kSecond);
  // This controller is destroyed before b, so the bar must be given another one before the test
  // ends.
  Controller next;
  bar.setPlaybackController(&next, false);
  EXPECT_TRUE(next.seeks.empty());
  EXPECT_TRUE(next.speeds.empty());
  // Un-pausing belongs to every change of controller, even when the speed and time are not passed
  // on.
  EXPECT_FALSE(b.timeline().renderer().isPaused());
  bar.setPlaybackController(&b.controller, true);
  ASSERT_EQ(b.controller.seeks.size(), 2u);
  // The seek goes to second 5, which the bar asked for, and not to second 99, which the earlier
  // controller reported.
  EXPECT_EQ(b.controller.seeks[1].time, kT0 + 5 * kSecond);
  // setCurrentTime with seek asks the controller and never scrolls by itself.
  bar.timeline()->suspendFollowing(-1.0f);
  // Following is off at this point, so a change of the range start can only come from
  // setCurrentTime itself.
  const uint64_t start = bar.timeline()->timeAxis()->rangeStart(false);
  bar.setCurrentTime(kT0 + 7 * kSecond, true, false);
  EXPECT_EQ(b.controller.seeks.back().time, kT0 + 7 * kSecond);
  EXPECT_EQ(bar.timeline()->timeAxis()->rangeStart(false), start);
  // The second argument asks for a seek and the third for scrolling. Here only the range moves,
  // and the last seek stays at second 7.
  bar.setCurrentTime(kT0 + 8 * kSecond, false, true);
  EXPECT_NE(bar.timeline()->timeAxis()->rangeStart(false), start);
  EXPECT_EQ(b.controller.seeks.back().time, kT0 + 7 * kSecond);
  // Even with true, a null controller is accepted: there is nothing to bring up to date.
  bar.setPlaybackController(nullptr, true);
  bar.setCurrentTime(kT0, true, false);  // no controller: no seek
  EXPECT_EQ(b.controller.seeks.back().time, kT0 + 7 * kSecond);
}

// Cursor following comes back in fast mode, or in slow mode with the lever off 0. Slow mode at 0
// leaves it as it was, so a user who scrolled away from a standing picture isn't pulled back.
TEST(UIPlaybackView, SpeedRuleAndLeverFollowing) {
  Bar b(UIPlaybackView::LV_Full, {250, 600});
  UIPlaybackView& bar = *b.bar;
  app::D2DTimelineView& timeline = b.timeline();
  bar.setPlaybackController(&b.controller, false);
  // Slow mode, then the lever moved off 0: following comes back.
  bar.setReplaySpeedPosition(false, 0.0f, true);
  EXPECT_FALSE(bar.isFast());
  EXPECT_EQ(b.controller.speeds.back(), std::make_pair(false, 0.0f));
  timeline.suspendFollowing(-1.0f);
  // The following state is read after a frame in each step here, once the timeline has had a
  // chance to act on the change.
  b.frame(0.016f);
  ASSERT_FALSE(timeline.timeAxis()->isFollowingCursor());
  // The callback's second argument is the mode's index, 1 for slow and 0 for fast, the reverse of
  // the bool given to setReplaySpeedPosition.
  bar.replayControl()->speedCallback(bar.replayControl().get(), 1, 0.4f);
  EXPECT_EQ(b.controller.speeds.back(), std::make_pair(false, 0.4f));
  EXPECT_EQ(bar.speedPosition(), 0.4f);
  b.frame(0.016f);
  EXPECT_TRUE(timeline.timeAxis()->isFollowingCursor());
  // Released at 0 in slow mode: following stays as the user left it.
  timeline.suspendFollowing(-1.0f);
  bar.replayControl()->speedCallback(bar.replayControl().get(), 1, 0.0f);
  b.frame(0.016f);
  EXPECT_FALSE(timeline.timeAxis()->isFollowingCursor());
  // Fast mode follows again.
  bar.replayControl()->speedCallback(bar.replayControl().get(), 0, 0.0f);
  b.frame(0.016f);
  EXPECT_TRUE(timeline.timeAxis()->isFollowingCursor());
  EXPECT_TRUE(bar.isFast());
  // setReplaySpeedPosition without notify: the stored speed and the control's look only.
  const size_t told = b.controller.speeds.size();
  // Following is turned off first to show that an unannounced speed change leaves it off, although
  // the same change made through the control would turn it on.
  timeline.suspendFollowing(-1.0f);
  bar.setReplaySpeedPosition(true, 0.5f, false);
  b.frame(0.016f);
  EXPECT_EQ(b.controller.speeds.size(), told);
  EXPECT_FALSE(timeline.timeAxis()->isFollowingCursor());
  EXPECT_EQ(bar.speedPosition(), 0.5f);
  EXPECT_EQ(bar.replayControl()->speedPosition(), 0.5f);
  EXPECT_EQ(bar.replayControl()->speedIndex(), 0);
  // Steps go to the controller.
  bar.replayControl()->stepCallback(bar.replayControl().get(), -1);
  bar.replayControl()->stepCallback(bar.replayControl().get(), 1);
  EXPECT_EQ(b.controller.steps, (std::vector<int32_t>{-1, 1}));
}

TEST(UIPlaybackView, TheFullBarsPlayButtonTogglesTheSpeedMode) {
  Bar b(UIPlaybackView::LV_Full, {250, 600});
  UIPlaybackView& bar = *b.bar;
  bar.setPlaybackController(&b.controller, false);
  UIRect r;
  bar.replayControl()->middleButton()->getWindowFrame(&r);
  // The button is 36 pixels square. Its centre is halfway across the 250-pixel bar, at 125, and 40
  // pixels below the control's top at 528, so at 568.
  EXPECT_EQ(r.left, 125.0f - 18.0f);
  EXPECT_EQ(r.top, 600.0f - 72.0f + 40.0f - 18.0f);
  // The average of opposite edges is the button's centre, so the press and the release both land
  // inside it.
  const auto x = static_cast<int16_t>((r.left + r.right) / 2);
  const auto y = static_cast<int16_t>((r.top + r.bottom) / 2);
  EXPECT_TRUE(b.h.send(uitest::press(x, y)));
  b.h.send(uitest::release(x, y));
  ASSERT_FALSE(b.controller.speeds.empty());
  // A fresh bar is in fast mode, so the first press goes to slow with the lever at 0.
  EXPECT_EQ(b.controller.speeds.back(), std::make_pair(false, 0.0f));  // fast to slow
  EXPECT_FALSE(bar.isFast());
}

TEST(UIPlaybackView, SelectionsArriveInWholeSeconds) {
  Bar b(UIPlaybackView::LV_Full, {250, 600});
  UIPlaybackView& bar = *b.bar;
  std::vector<std::pair<uint64_t, uint32_t>> got;
  bar.timelineSelectionChanged(bar.timeline().get(), 10 * kSecond, 20 * kSecond);  // no callback: nothing
  bar.selectionCallback = [&](uint64_t start, uint32_t end) { got.emplace_back(start, end); };
  // The fractions show how times are cut to seconds. The start, 10.9 s, becomes 10 and not 11, so
  // it is cut off rather than rounded; the end, 20.1 s, becomes 20. The second value is an end
  // time, not a length.
  bar.timelineSelectionChanged(bar.timeline().get(), 10 * kSecond + 81000, 20 * kSecond + 9000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(uint64_t{10}, uint32_t{20}));
}

TEST(UIPlaybackView, ZoomSliderAndFitButton) {
  Bar b(UIPlaybackView::LV_Full, {250, 600});
  UIPlaybackView& bar = *b.bar;
  Timeline::TimelineEngine* engine = bar.timeline()->timeAxis();
  // The slider's span goes to the timeline, whose zoom comes back to the slider.
  bar.zoomSlider()->setZoom(3600 * kSecond);
  // Moving by half the slot's width makes a clear change of zoom from the one-hour span set above.
  bar.zoomSlider()->moveBy(bar.zoomSlider()->slotWidth() * 0.5f);
  b.frame(0.016f);
  const uint64_t span = engine->rangeEnd(true) - engine->rangeStart(true);
  EXPECT_EQ(span, bar.zoomSlider()->currentSpan());
  // The other direction: a zoom reported by the timeline sets the slider to exactly that span,
  // here one day.
  bar.timelineZoomChanged(bar.timeline().get(), 24 * 3600 * kSecond);
  EXPECT_EQ(bar.zoomSlider()->currentSpan(), 24 * 3600 * kSecond);
  // Fit: the recordings' span, following off until something sets it again.
  fakes::SyntheticPlaybackProvider provider(0);
  provider.addSlice(kT0, kT0 + 3 * 3600 * kSecond);
  Timeline::EventTree* handle = bar.addDataProvider(&provider);
  // The handle for a provider is its slice tree, and the same pointer is used later to highlight
  // or remove it.
  ASSERT_EQ(handle, provider.getSliceTree());
  EXPECT_EQ(bar.providerCount(), 1u);
  bar.setProviderHighlighted(handle, true);
  UIInputEvent click = uitest::release(0, 0);
  bar.fitButton()->onClick(bar.fitButton().get(), UIEvent(click));
  // A negative hold timer means following has no set time to come back, so the fitted range isn't
  // scrolled away by the cursor.
  EXPECT_LT(b.timeline().holdTimer(), 0.0f);
  // No frame has run since the click, so rangeStart(false) and rangeEnd(false) already give the
  // fitted range without waiting for it to be drawn.
  EXPECT_EQ(engine->rangeStart(false), kT0);
  EXPECT_EQ(engine->rangeEnd(false), kT0 + 3 * 3600 * kSecond);
  // The provider is destroyed before the bar, so it has to be removed here. A second removal with
  // the same handle finds nothing and returns false.
  EXPECT_TRUE(bar.removeDataProvider(handle));
  EXPECT_FALSE(bar.removeDataProvider(handle));
  EXPECT_EQ(bar.providerCount(), 0u);
}

// The zoom slider shows the span the timeline shows: from the first frame, through an animated
// fit that also moves the range, and after a resize (within what the last frame fast enough to
// be reported left to settle).
TEST(UIPlaybackView, TheZoomSliderFollowsTheTimelinesSpan) {
  Bar b(UIPlaybackView::LV_Full, {250, 600});
  Timeline::TimelineEngine* engine = b.bar->timeline()->timeAxis();
  const auto expectSliderOnSpan = [&](const char* when) {
    // Compares the slider's span with the timeline's as a ratio, so the tolerance is 1 percent at
    // any zoom, from hours to weeks.
    const double shown = static_cast<double>(engine->rangeEnd(true) - engine->rangeStart(true));
    EXPECT_NEAR(static_cast<double>(b.bar->zoomSlider()->currentSpan()) / shown, 1.0, 1e-2) << when;
  };
  b.frame(0.016f);
  expectSliderOnSpan("first frame");
  fakes::SyntheticPlaybackProvider provider(0);
  const uint64_t now = engine->rangeStart(true);
  // The slice covers 29 days, from 30 days to one day before the present range start. The fit
  // therefore has to change the span and move the range as well.
  provider.addSlice(now - 30 * 86400 * kSecond, now - 86400 * kSecond);
  b.bar->addDataProvider(&provider);
  UIInputEvent click = uitest::release(0, 0);
  b.bar->fitButton()->onClick(b.bar->fitButton().get(), UIEvent(click));
  // 300 frames of 16 ms are 4.8 seconds of animation time, enough for the fit to finish; the
  // assert that follows confirms the range has arrived.
  for (int i = 0; i < 300; ++i) b.frame(0.016f);
  ASSERT_EQ(engine->rangeStart(true), now - 30 * 86400 * kSecond);
  expectSliderOnSpan("fitted");
  b.bar->setSize({250, 400});
  b.frame(0.016f);
  expectSliderOnSpan("resized");
  // The provider lives on the stack and goes before the bar does, so the bar must drop its pointer
  // first.
  b.bar->removeAllDataProviders();
}

// A bar made taller or shorter shows more or less time at the same scale; its sessions are told
// the range it now shows, whose events they fetch.
TEST(UIPlaybackView, AResizedBarTellsItsSessionsTheTimeItNowShows) {
  Bar b(UIPlaybackView::LV_Full, {250, 600});
  Timeline::TimelineEngine* engine = b.bar->timeline()->timeAxis();
  fakes::SyntheticPlaybackProvider provider(0);
  b.bar->addDataProvider(&provider);
  // A few frames let the first range reach the provider, so the checks below see the effect of the
  // resize alone.
  for (int i = 0; i < 3; ++i) b.frame(0.016f);
  // The timeline is 116 pixels shorter than the bar, so it goes from 484 pixels to 784 and then to
  // 284, which tests growing and shrinking.
  for (const float height : {900.0f, 400.0f}) {
    SCOPED_TRACE(height);
    const uint64_t before = engine->rangeEnd(true) - engine->rangeStart(true);
    b.bar->setSize({250, height});
    b.frame(0.016f);
    EXPECT_NE(engine->rangeEnd(true) - engine->rangeStart(true), before);
    // The provider is told its range in whole seconds, so the timeline's 90000ths are divided
    // down, dropping the fraction.
    EXPECT_EQ(provider.rangeStart(), engine->rangeStart(false) / kSecond);
    EXPECT_EQ(provider.rangeEnd(), engine->rangeEnd(false) / kSecond);
  }
  b.bar->removeAllDataProviders();
}

// A pick reaches the paused session's zoom-region callback through a single-view controller.
class UIPlaybackViewSessionTest : public apptest::ScriptedSessions {};

// Joins real parts where the other tests use a recorder: the bar's pick goes to the controller,
// which seeks the session, and the session hands the region to its callback.
TEST_F(UIPlaybackViewSessionTest, PickedRegionReachesTheSession) {
  uitest::ViewManagerHarness h;
  // The session's recording spans seconds 800000 to 800600, so the pick at 800100 falls inside it.
  apptest::ScriptedSession& s = addSession({{800000, 800600}});
  std::vector<float> region;
  s.session->zoomRegionCallback_ = [&](app::VideoSessionController*, const app::ZoomRegion* r) {
    // The callback may be given no region; a null leaves the last one recorded in place.
    if (r) region = {r->centreX, r->centreY, r->width, r->height};
  };
  app::SingleViewPlaybackController controller(&clock_);
  controller.addSession(s.session.get());
  auto bar = std::make_shared<UIPlaybackView>(nullptr, UIPoint{0, 0}, UISize{600, 60}, 2);
  controller.setViewDelegate(bar.get());
  bar->setPlaybackController(&controller, false);
  // Slow mode with the lever at rest pauses the video: a picked event's region is shown.
  bar->setReplaySpeedPosition(false, 0.0f, true);
  bar->timelineDidRequestSeek(bar->timeline().get(), {800100 * kSecond, 0.1f, 0.2f, 0.3f, 0.4f});
  EXPECT_EQ(region, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  // The controller holds pointers to the bar and the session. Both are cleared because the bar,
  // declared after the controller, is destroyed before it.
  controller.setViewDelegate(nullptr);
  controller.removeSession(s.session.get());
}

}  // namespace
