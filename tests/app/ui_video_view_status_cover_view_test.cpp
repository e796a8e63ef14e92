/*
 * Drives the status cover of a video pane through its public interface and checks what it shows
 * for each kind of status event. A small fixture puts a 320 by 180 cover into a test view manager
 * and feeds it events built from a kind and two numbers. The tests cover the state after
 * construction, a table of single events, short event sequences, the text fade and destruction
 * during a fade. Time moves only where a test advances the harness clock, so the fade can be
 * sampled at exact points.
 */
#include "app/video/ui_video_view_status_cover_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/view_manager_harness.h"
#include "ui/activity_indicator_view.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "video/session/video_status_event.h"

namespace {

using app::UIVideoViewStatusCoverView;
using video::VideoStatusEvent;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// The two values go into the payload as 32-bit numbers at byte offsets 0 and 4. Both default to
// zero, so event(16) and event(16, 0, 0) are the same event.
VideoStatusEvent event(uint32_t kind, uint32_t first = 0, uint32_t second = 0) {
  return VideoStatusEvent::make(kind).put<uint32_t>(0, first).put<uint32_t>(4, second);
}

struct Cover {
  // Declared before the view because the constructor attaches the view to this harness's content
  // layer. Members are destroyed in reverse, so the fixture's view pointer is released before the
  // harness.
  uitest::ViewManagerHarness harness;
  std::shared_ptr<UIVideoViewStatusCoverView> view =
      std::make_shared<UIVideoViewStatusCoverView>(UIPoint{10, 10}, UISize{320, 180});
  Cover() { harness.manager->getContentLayer()->addSubview(view); }
  // Callers pass temporaries, so the pointer is good only until this call returns.
  void send(const VideoStatusEvent& e) { view->updateStatusText(&e); }
  bool spinning() const { return view->activityIndicator()->isAnimating(); }
};

TEST(VideoViewStatusCover, Construction) {
  Cover c;
  const auto& v = *c.view;
  EXPECT_TRUE(v.isHidden());
  EXPECT_EQ(v.getBackgroundColor(), palette(20));
  // Frames are left, top, right, bottom in the cover's own coordinates, so its origin of 10, 10
  // does not appear. The 40-wide indicator and icon are centred: (320 - 40) / 2 = 140, ending at
  // 180. The text keeps 5 units free at each side, from 5 to 315.
  const struct {
    UIView* view;
    UIRect frame;
    uint8_t mask;
  } parts[] = {
      {v.activityIndicator().get(), {140, 40, 180, 80}, 63},
      {v.iconLabel().get(), {140, 60, 180, 100}, 63},
      {v.textLabel().get(), {5, 90, 315, 130}, 31},
  };
  for (const auto& p : parts) {
    UIRect frame;
    p.view->getFrame(&frame);
    EXPECT_EQ(frame.left, p.frame.left);
    EXPECT_EQ(frame.top, p.frame.top);
    EXPECT_EQ(frame.right, p.frame.right);
    EXPECT_EQ(frame.bottom, p.frame.bottom);
    EXPECT_EQ(p.view->getAutoresizingMask(), p.mask);
  }
  EXPECT_TRUE(v.iconLabel()->isHidden());
  EXPECT_EQ(v.iconLabel()->getFontClass(), 6u);
  EXPECT_EQ(v.iconLabel()->getTextAlignment(), 1u);
  EXPECT_EQ(*v.iconLabel()->getTextColor(), palette(22));
  EXPECT_EQ(v.textLabel()->getFontClass(), 1u);
  EXPECT_EQ(v.textLabel()->getTextAlignment(), 2u);
  EXPECT_EQ(v.textLabel()->getVerticalAlignment(), 2u);
  EXPECT_EQ(*v.textLabel()->getTextColor(), palette(36));
}

// Each row from a fresh, hidden cover.
TEST(VideoViewStatusCover, KindTable) {
  enum Indicator { Stopped, Spinning, Failure, Talk };
  // The text is compared for hidden rows too, where it must still be empty. From a fresh cover a
  // kind that hides looks the same as one that is ignored; the Sequences test tells those apart.
  const struct Row {
    VideoStatusEvent event;
    bool hidden;
    const char16_t* text;
    Indicator indicator;
  } rows[] = {
      {event(0), false, u"Disconnected", Failure},
      {event(1), false, u"Waiting for camera to become available...", Spinning},
      {event(3), false, u"Connecting...", Spinning},
      {event(5), false, u"Connection lost", Failure},
      {event(6), false, u"Access denied", Failure},
      {event(7), false, u"Authentication failed", Failure},
      {event(8), false, u"Timeout", Failure},
      {event(9), true, u"", Stopped},
      {event(11, 1), true, u"", Stopped},
      {event(11, 0), false, u"No recording available", Failure},
      {event(16, 0, 0), false, u"Checking available bandwidth...", Spinning},
      {event(16, 0, 1), true, u"", Stopped},
      {event(16, 10, 0), true, u"", Stopped},
      {event(17), false, u"Out of transcoder sessions", Failure},
      {event(19), false, u"Video resolution not supported", Failure},
      {event(20), false, u"Video codec not supported", Failure},
      {event(22), false, u"Out of video memory\n(close some of the image panes)", Failure},
      {event(23), true, u"", Stopped},
      {event(24, 1), false, u"Talk now", Talk},
      {event(24, 0), true, u"", Stopped},
      {event(2), true, u"", Stopped},
      {event(4), true, u"", Stopped},
      {event(25), true, u"", Stopped},
  };
  for (const Row& row : rows) {
    Cover c;
    c.send(row.event);
    const auto& v = *c.view;
    // Kinds 11, 16 and 24 fill several rows, so the traced kind alone does not single out a
    // failing row there.
    SCOPED_TRACE(row.event.kind);
    EXPECT_EQ(v.isHidden(), row.hidden);
    EXPECT_EQ(v.textLabel()->getText(), std::u16string(row.text));
    EXPECT_EQ(c.spinning(), row.indicator == Spinning);
    const bool icon = row.indicator == Failure || row.indicator == Talk;
    EXPECT_EQ(v.iconLabel()->isHidden(), !icon);
    // Glyph and colour are checked only while the icon shows.
    if (icon) {
      const bool failure = row.indicator == Failure;
      EXPECT_EQ(v.iconLabel()->getText(), iconGlyph(static_cast<EIcon>(failure ? 44 : 79)));
      EXPECT_EQ(*v.iconLabel()->getTextColor(), palette(failure ? 23 : 37));
    }
    // Talk is the one state that swaps the cover's colours; the other rows, hidden ones included,
    // must keep background 20 and text colour 36.
    const bool talk = row.indicator == Talk;
    EXPECT_EQ(v.getBackgroundColor(), talk ? UIStyle::CLEAR : palette(20));
    EXPECT_EQ(*v.textLabel()->getTextColor(), palette(talk ? 37 : 36));
  }
}

TEST(VideoViewStatusCover, Sequences) {
  {  // A connection that comes up hides the cover and stops the spinner.
    Cover c;
    c.send(event(3));
    EXPECT_TRUE(c.spinning());
    c.send(event(9));
    EXPECT_TRUE(c.view->isHidden());
    EXPECT_FALSE(c.spinning());
  }
  {  // A kind without a row neither shows nor hides, and leaves a shown spinner running.
    Cover c;
    c.send(event(3));
    c.send(event(2));
    EXPECT_FALSE(c.view->isHidden());
    EXPECT_TRUE(c.spinning());
    EXPECT_EQ(c.view->textLabel()->getText(), u"Connecting...");
  }
  {  // Talkback on, then off: the cover's own colours come back.
    Cover c;
    c.send(event(24, 1));
    EXPECT_EQ(c.view->getBackgroundColor(), UIStyle::CLEAR);
    c.send(event(24, 0));
    EXPECT_TRUE(c.view->isHidden());
    EXPECT_EQ(c.view->getBackgroundColor(), palette(20));
    EXPECT_EQ(*c.view->textLabel()->getTextColor(), palette(36));
    c.send(event(0));  // the next failure shows on the opaque cover in the normal text colour
    EXPECT_EQ(*c.view->textLabel()->getTextColor(), palette(36));
  }
  {  // A failure after spinning stops the spinner and shows the glyph.
    Cover c;
    c.send(event(16, 0, 0));
    c.send(event(5));
    EXPECT_FALSE(c.spinning());
    EXPECT_FALSE(c.view->iconLabel()->isHidden());
  }
}

TEST(VideoViewStatusCover, EveryTextFadesInOverOneSecond) {
  Cover c;
  // The second and third events arrive with the label fully opaque, so each must restart the fade
  // rather than leave the text as it is.
  for (uint32_t kind : {3u, 5u, 3u}) {
    c.send(event(kind));
    const UILabel& label = *c.view->textLabel();
    EXPECT_EQ(label.getAlpha(), 1.0f);  // the target
    // A step of zero length brings the fade to its starting value without using up any of its
    // second.
    c.harness.clock.advance(0.0f);
    EXPECT_EQ(label.getCurrentAlpha(), 0.0f) << kind;
    c.harness.clock.advance(0.5f);
    EXPECT_NEAR(label.getCurrentAlpha(), 0.5f, 1e-3) << kind;  // the cubic in-out midpoint
    // At 0.75 s the second half of the curve gives 1 - 4 * 0.25^3 = 0.9375.
    c.harness.clock.advance(0.25f);
    EXPECT_NEAR(label.getCurrentAlpha(), 1.0f - 4.0f * 0.25f * 0.25f * 0.25f, 1e-3);
    c.harness.clock.advance(0.25f);
    EXPECT_EQ(label.getCurrentAlpha(), 1.0f);
  }
  // An event in the middle of a fade starts it again from 0.
  c.send(event(0));
  // Halfway through, alpha is near 0.5, so the 0 expected below can only come from a restart.
  c.harness.clock.advance(0.5f);
  c.send(event(8));
  c.harness.clock.advance(0.0f);
  EXPECT_EQ(c.view->textLabel()->getCurrentAlpha(), 0.0f);
}

// There are no expectations here: the test passes if the clock and the run loop get through their
// steps after the view has been let go.
TEST(VideoViewStatusCover, DestroyedWhileFading) {
  Cover c;
  c.send(event(3));
  c.harness.clock.advance(0.3f);
  c.harness.manager->getContentLayer()->removeAllSubviews(true);
  // The fixture holds its own reference, so removal from the layer alone would keep the view
  // alive.
  c.view.reset();
  // Together with the 0.3 s before, this goes past the fade's one-second end.
  c.harness.clock.advance(1.0f);
  c.harness.runLoop.tick(16, 16);
}

}  // namespace
