/*
 * Puts a batching canvas in front of a recording target and compares the target's log with the
 * expected order of calls. Draws wait in queues by kind and reach the target on a flush, rects
 * ahead of lines and lines ahead of texts, while creating a text or registering a bitmap passes
 * straight through. With an engine attached, an item's script fills the queues during
 * engine.update and the log is read afterwards; two tests drive the batching canvas directly.
 */
#include "timeline/batching_timeline_canvas.h"

#include <gtest/gtest.h>

#include "foundation/platform/date_pattern.h"
#include "probe_item.h"
#include "recording_canvas.h"
#include "timeline/timeline_engine.h"

namespace {

using Timeline::BatchingTimelineCanvas;
using Timeline::TimelineEngine;
using timeline_test::ProbeItem;
using timeline_test::RecordingCanvas;

// 9000 days in ticks of 1/90000 s, about 7.0e13; the ull keeps the product out of 32-bit int,
// which it would overflow.
constexpr uint64_t kCentre = 9000ull * 86400 * 90000;

// Drops the colour and flag suffix of a log line.
std::string bare(const std::string& line) { return line.substr(0, line.find(" c=")); }

// rfind with position 0 can match at the start of the line alone, so it acts as a prefix test.
// State setters are dropped because the state appears again in the suffix of a draw line.
std::vector<std::string> drawCalls(const RecordingCanvas& canvas) {
  std::vector<std::string> out;
  for (const std::string& line : canvas.log) {
    if (line.rfind("setColorRGBA", 0) != 0 && line.rfind("setCompactMode", 0) != 0) {
      out.push_back(line);
    }
  }
  return out;
}

// Members are destroyed in reverse order: the engine first, then the batching canvas, whose
// destructor still releases cached texts on the target. The target therefore has to be declared
// before it.
struct Fixture {
  Fixture() : batching(&target), engine(kCentre, 60) {
    engine.setCanvas(&batching);
    target.log.clear();
  }
  RecordingCanvas target;
  BatchingTimelineCanvas batching;
  TimelineEngine engine;
};

TEST(BatchingTimelineCanvasTest, AnItemReachesTheTargetGroupedByKindWithItsState) {
  Fixture f;
  ProbeItem item;
  item.script = [](Timeline::TimelineCanvas* c) {
    c->setColorRGBA(0xFF0000FFu);
    c->drawLine(1, 1.0f, 2, 2.0f);
    c->setColorRGBA(0xFF00FF00u);
    c->setDrawFlags(true, Timeline::kPixelDrawFlags);
    c->drawTimeRect(3, 4, 0.0f, 5.0f, 1);
    c->setDrawFlags(false, 0);
    c->drawLine(5, 1.0f, 6, 2.0f);
    c->drawLine(7, 1.0f, 7, 4.0f);  // equal times: a vertical line of length 3
  };
  f.engine.addItem(&item, 0, 0);
  f.engine.update(1.0f, true);
  // State belongs to the moment a draw is queued, not to the flush: the line at 1 keeps FF0000FF
  // although FF00FF00 was set before the rect now logged ahead of it. The line at 5 still has
  // FF00FF00, since the second setDrawFlags changed the flags alone.
  const std::vector<std::string> expected = {
      "rect 3 4 0.000000 5.000000 1 c=FF00FF00 f=ffffffff80000000",
      "line 1 1.000000 2 2.000000 c=FF0000FF f=0",
      "line 5 1.000000 6 2.000000 c=FF00FF00 f=0",
      "vline 7 1.000000 3.000000 c=FF00FF00 f=0",
  };
  EXPECT_EQ(drawCalls(f.target), expected);
}

TEST(BatchingTimelineCanvasTest, TheFullQueueFlushesEverythingBeforeTheNextEntry) {
  Fixture f;
  ProbeItem item;
  item.script = [](Timeline::TimelineCanvas* c) {
    c->drawLine(1, 0.0f, 2, 0.0f);
    c->drawText(u"abc", 3, 9, 0.0f, 0.0f, nullptr, 0);
    // Rects 0 to 1023 fill their queue; number 1024 forces out the waiting line and text as well
    // before it is queued itself. That makes 1024 + 1 + 1 + 1 = 1027 calls.
    for (uint64_t i = 0; i < 1025; ++i) {
      c->drawTimeRect(i, i + 1, 0.0f, 1.0f, 1);
    }
  };
  f.engine.addItem(&item, 0, 0);
  f.engine.update(1.0f, true);
  const auto calls = drawCalls(f.target);
  ASSERT_EQ(calls.size(), 1027u);
  EXPECT_EQ(bare(calls[1023]), "rect 1023 1024 0.000000 1.000000 1");
  EXPECT_EQ(bare(calls[1024]), "line 1 0.000000 2 0.000000");
  EXPECT_EQ(bare(calls[1025]), "text abc 9 0.000000 0.000000 0");
  EXPECT_EQ(bare(calls[1026]), "rect 1024 1025 0.000000 1.000000 1");
}

TEST(BatchingTimelineCanvasTest, TextsAndBitmapsAreTheTargetsAndGoAfterTheirDraws) {
  Fixture f;
  ProbeItem item;
  item.script = [](Timeline::TimelineCanvas* c) {
    Timeline::TextObject* text = c->createText(u"label", 5, nullptr);
    c->drawTextObject(text, 10, 1.0f, 2.0f, 15);
    // The release is requested while the draw still waits, so it has to be queued behind that
    // draw; carried out at once, it would leave the queued entry with a released text. The same
    // holds for unregisterBitmap below.
    c->releaseText(text);
    const uint8_t pixels[16] = {};
    // Two rows of two BGRA pixels at 4 bytes each give the stride of 8 and the 16 bytes; with 2.0f
    // in the options the size becomes 4 by 4.
    Timeline::BitmapObject* bitmap = c->registerBitmap({pixels, Timeline::Bitmap::BGRA, 2, 2, 8}, {3, 2.0f});
    EXPECT_EQ(c->bitmapSize(bitmap), (UISize{4.0f, 4.0f}));
    c->drawBitmap(bitmap, 20, 0.0f, 1.0f, 11, 1.0f);
    EXPECT_TRUE(c->unregisterBitmap(bitmap));
    // A long text is cut to 63 units.
    const std::u16string wide(80, u'x');
    // Issued last but expected at calls[4], ahead of the text object: plain texts are flushed as
    // an earlier group.
    c->drawText(wide.data(), 80, 0, 0.0f, 0.0f, nullptr, 0);
  };
  f.engine.addItem(&item, 0, 0);
  f.engine.update(1.0f, true);
  const auto calls = drawCalls(f.target);
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(bare(calls[0]), "createText label");
  EXPECT_EQ(bare(calls[1]), "registerBitmap 2x2");
  EXPECT_EQ(bare(calls[2]), "bitmap 4.000000 20 0.000000 11 1.000000");
  EXPECT_EQ(bare(calls[3]), "unregisterBitmap");
  EXPECT_EQ(bare(calls[4]), "text " + std::string(63, 'x') + " 0 0.000000 0.000000 0");
  EXPECT_EQ(bare(calls[5]), "textObject label 10 1.000000 2.000000 15");
  EXPECT_EQ(bare(calls[6]), "releaseText label");
  EXPECT_EQ(f.target.liveTexts, 0);
  EXPECT_EQ(f.target.liveBitmaps, 0);
}

TEST(BatchingTimelineCanvasTest, DiscardCarriesOutOnlyReleasesAndUnregisters) {
  RecordingCanvas target;
  BatchingTimelineCanvas batching(&target);
  Timeline::TextObject* text = batching.createText(u"gone", 4, nullptr);
  const uint8_t pixels[4] = {};
  Timeline::BitmapObject* bitmap = batching.registerBitmap({pixels, Timeline::Bitmap::BGRA, 1, 1, 4}, {});
  batching.drawTimeRect(1, 2, 0.0f, 1.0f, 1);
  batching.drawLine(1, 0.0f, 2, 1.0f);
  batching.drawVerticalLine(3, 0.0f, 1.0f);
  batching.drawText(u"t", 1, 0, 0.0f, 0.0f, nullptr, 0);
  batching.drawTextObject(text, 5, 0.0f, 0.0f, 0);
  batching.drawBitmap(bitmap, 5, 0.0f, 1.0f, 0, 0.0f);
  // The text and the bitmap already exist on the target, so a discard that dropped these two
  // requests would leave both alive there. The six draws queued above simply vanish.
  batching.releaseText(text);
  batching.unregisterBitmap(bitmap);
  target.log.clear();
  batching.discard();
  const std::vector<std::string> expected = {"releaseText gone", "unregisterBitmap"};
  std::vector<std::string> got;
  for (const auto& line : drawCalls(target)) {
    got.push_back(bare(line));
  }
  EXPECT_EQ(got, expected);
  target.log.clear();
  batching.flush();
  EXPECT_TRUE(drawCalls(target).empty());
}

TEST(BatchingTimelineCanvasTest, TheFrameCopiesOrientationAndClipToTheTarget) {
  Fixture f;
  f.target.logItems = true;
  f.engine.setSize(250.0f, 400.0f);
  f.engine.setLayoutMode(2);
  ProbeItem item;
  item.script = [](Timeline::TimelineCanvas* c) { c->drawVerticalLine(c->visibleStart(), 0.0f, 4.0f); };
  f.engine.addItem(&item, 0, 0);
  f.target.log.clear();
  f.engine.update(1.5f, true);
  // The getters are asked of the target, not of the batching canvas the engine talks to, which
  // shows that the frame's state was handed on.
  EXPECT_TRUE(f.target.isVertical());
  EXPECT_EQ(f.target.engine(), &f.engine);
  EXPECT_FLOAT_EQ(f.target.frameTime(), 1.5f);
  EXPECT_TRUE(f.target.clipActive());
  EXPECT_EQ(f.target.clipRect(), (UIRect{0.0f, 0.0f, 250.0f, 400.0f}));
  const std::vector<std::string> frame = {"beginDraw", "clip 0.000000 0.000000 250.000000 400.000000"};
  EXPECT_EQ(std::vector<std::string>(f.target.log.begin(), f.target.log.begin() + 2), frame);
  EXPECT_EQ(f.target.log.back(), "endDraw");
}

TEST(BatchingTimelineCanvasTest, CachedLabelsAreReleasedOnTheTargetWhenTheCanvasGoes) {
  RecordingCanvas target;
  const char16_t* pattern = sys::localizedDatePattern(u"HH:mm");
  {
    // The inner scope ends the canvas before the last check. After the flush one text is alive on
    // the target, the cached label, and the destructor has to give it back. The pattern outlives
    // the canvas that was given it.
    BatchingTimelineCanvas batching(&target);
    batching.drawTimeLabel(kCentre, pattern, false, 0, 0.0f, 0.0f, nullptr, 0);
    batching.flush();
    EXPECT_EQ(target.liveTexts, 1);
  }
  EXPECT_EQ(target.liveTexts, 0);
  sys::releaseDatePattern(pattern);
}

}  // namespace
