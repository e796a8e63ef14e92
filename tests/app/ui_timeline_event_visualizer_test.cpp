#include "app/timeline/ui_timeline_event_visualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/timeline/d2d_timeline_renderer.h"
#include "app/timeline/thumbnail_cache.h"
#include "app/timeline/timeline_report.h"
#include "fakes/synthetic_playback_provider.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/recording_draw_context.h"
#include "timeline/batching_timeline_canvas.h"
#include "timeline/event_node.h"
#include "timeline/multi_event_timeline_item.h"
#include "timeline/timeline_engine.h"
#include "video/thumbnail/thumbnail_fetcher.h"

namespace {

using app::TimelineReport;
using app::UITimelineEventVisualizer;
using fakes::SyntheticPlaybackProvider;
using Timeline::TimelineEngine;

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kT0 = 800000ull * kSecond;

// The visualizer as the timeline view holds it: attached to an engine of 800 x 200 that draws
// through a batching canvas into the renderer, which draws into a recording context.
struct Rig {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::ScopedGraphicsContext scoped{&graphics};
  uitest::RecordingDrawContext draw{&text, &graphics};
  std::unique_ptr<TimelineEngine> engine = std::make_unique<TimelineEngine>(kT0 + 30 * kMinute, 60);
  std::unique_ptr<app::D2DTimelineRenderer> renderer = std::make_unique<app::D2DTimelineRenderer>(&text, &graphics);
  std::unique_ptr<Timeline::BatchingTimelineCanvas> batching =
      std::make_unique<Timeline::BatchingTimelineCanvas>(renderer.get());
  std::vector<std::unique_ptr<SyntheticPlaybackProvider>> providers;
  std::unique_ptr<UITimelineEventVisualizer> visualizer = std::make_unique<UITimelineEventVisualizer>();

  Rig() {
    graphics.textContext = &text;
    draw.beginFrame(800, 200, 1.0f);
    renderer->setDrawContext(&draw);
    renderer->setFontSize(12.0f);
    engine->setRenderer(renderer.get());
    engine->setCanvas(batching.get());
    engine->setSize(800, 200);
    visualizer->attach(engine.get(), 1);
  }
  ~Rig() {
    visualizer.reset();
    batching->discard();  // carries out the bitmaps' queued unregisters
    batching.reset();
    renderer.reset();
    engine.reset();
  }
  SyntheticPlaybackProvider* provider(uint32_t seed = 0) {
    providers.push_back(std::make_unique<SyntheticPlaybackProvider>(seed));
    return providers.back().get();
  }
  // A view frame: the visualizer's update, then the engine's drawing.
  TimelineReport frame(uint32_t flags = 0) {
    TimelineReport report;
    report.flags = flags;
    visualizer->update(16.0f, report);
    draw.clear();
    engine->update(1.6f, true);
    return report;
  }
  // A y over the event cards, found from the top of the view.
  float stripY() const {
    for (float y = 0; y < 200; y += 2) {
      if (visualizer->isOverStrip(y)) return y + 20;
    }
    return -1;
  }
  void click(float x, float y) {
    engine->setPointer({x, y}, TimelineEngine::Press, 1);
    engine->update(1.6f, true);
    engine->setPointer({x, y}, TimelineEngine::Release, 1);
    engine->setPointer({x, y}, TimelineEngine::End, 1);
  }
};

TEST(UITimelineEventVisualizer, SixteenProvidersWithTheirRowsRangesAndListeners) {
  Rig r;
  // A range with fractions of seconds at both ends: the providers get whole seconds, rounded down.
  ASSERT_EQ(r.engine->setRange(kT0 + 7 * kSecond / 10, kT0 + 3600 * kSecond + 9 * kSecond / 10, true), 1u);
  std::vector<SyntheticPlaybackProvider*> shown;
  for (uint32_t i = 0; i < 16; ++i) {
    shown.push_back(r.provider(i));
    ASSERT_EQ(r.visualizer->addProvider(shown.back()), shown.back()->getSliceTree());
    EXPECT_EQ(shown.back()->rangeStart(), 800000u);
    EXPECT_EQ(shown.back()->rangeEnd(), 803600u);
    EXPECT_EQ(shown.back()->listenerCount(), 1u);
  }
  SyntheticPlaybackProvider* seventeenth = r.provider(16);
  EXPECT_EQ(r.visualizer->addProvider(seventeenth), nullptr);
  EXPECT_EQ(r.visualizer->providerCount(), 16u);
  EXPECT_EQ(seventeenth->listenerCount(), 0u);
  EXPECT_EQ(seventeenth->timeRangeCount(), 0u);
  EXPECT_EQ(r.visualizer->eventItem().rowCount(), 16);

  // Removing one gives back its listener and range; the later rows move up in both items.
  EXPECT_TRUE(r.visualizer->removeProvider(shown[3]->getSliceTree()));
  EXPECT_FALSE(r.visualizer->removeProvider(shown[3]->getSliceTree()));
  EXPECT_EQ(shown[3]->listenerCount(), 0u);
  EXPECT_EQ(shown[3]->timeRangeCount(), 0u);
  EXPECT_EQ(r.visualizer->providerEntry(3).provider, shown[4]);
  EXPECT_EQ(r.visualizer->slicesItem().rowIndex(shown[4]->getSliceTree()), 3);
  EXPECT_EQ(r.visualizer->eventItem().rowIndex(shown[4]->getEventTree()), 3);
  EXPECT_EQ(r.visualizer->setProviderHighlighted(shown[4]->getSliceTree(), 0), 3);
  EXPECT_FALSE(r.visualizer->eventItem().isRowHighlighted(3));
  EXPECT_EQ(r.visualizer->setProviderHighlighted(shown[3]->getSliceTree(), 0), -1);
  EXPECT_NE(r.visualizer->addProvider(seventeenth), nullptr);  // a free row again

  // A changed range reaches every provider as the engine's target, in whole seconds; an
  // unchanged one does not.
  r.engine->setRange(kT0 + 600 * kSecond + kSecond / 2, kT0 + 1800 * kSecond + kSecond - 1, false);
  r.frame();
  EXPECT_EQ(shown[0]->rangeStart(), 800000u);
  r.frame(TimelineReport::RF_RangeChanged);
  for (SyntheticPlaybackProvider* p : {shown[0], shown[15], seventeenth}) {
    EXPECT_EQ(p->rangeStart(), 800600u);
    EXPECT_EQ(p->rangeEnd(), 801800u);
  }
}

TEST(UITimelineEventVisualizer, RangesPastTheLastWholeSecondAProviderTakesStopThere) {
  // The providers take whole seconds as u32: the last is 0xffffffff seconds after the epoch
  // (early in 2136); the timeline runs on to the end of its tick range.
  constexpr uint64_t kLast = 0xffffffffull;
  const struct {
    uint64_t start, end;  // seconds
    uint32_t startSecond, endSecond;
  } cases[] = {
      {kLast - 1800, kLast, kLast - 1800, kLast},              // up to the last one
      {kLast - 1800, kLast + 1800, kLast - 1800, kLast},       // across it
      {kLast + 7200, kLast + 10800, kLast, kLast},             // after it
      {(~0ull / kSecond) - 3600, ~0ull / kSecond, kLast, kLast},  // at the end of the ticks
  };
  for (const auto& c : cases) {
    Rig r;
    ASSERT_EQ(r.engine->setRange(c.start * kSecond, c.end * kSecond, true), 1u) << c.start;
    SyntheticPlaybackProvider* p = r.provider();
    ASSERT_NE(r.visualizer->addProvider(p), nullptr);
    EXPECT_EQ(p->rangeStart(), c.startSecond) << c.start;
    EXPECT_EQ(p->rangeEnd(), c.endSecond) << c.start;
    r.engine->setRange(c.start * kSecond + 60 * kSecond, c.end * kSecond, true);
    r.frame(TimelineReport::RF_RangeChanged);
    EXPECT_LE(p->rangeStart(), p->rangeEnd()) << c.start;
    EXPECT_EQ(p->rangeEnd(), c.endSecond) << c.start;
  }
}

TEST(UITimelineEventVisualizer, ShownTimesAndTheSpanStillToCome) {
  Rig r;
  SyntheticPlaybackProvider* a = r.provider(1);
  SyntheticPlaybackProvider* b = r.provider(2);
  a->addSlice(kT0, kT0 + 10 * kMinute);
  a->setShownFrameTime(kT0 + 5 * kMinute);
  a->setPendingSpan(800000 + 1200, 800000 + 3000);
  r.visualizer->addProvider(a);
  r.frame();
  EXPECT_EQ(r.visualizer->slicesItem().rowValue(0), kT0 + 5 * kMinute);
  uint64_t start = 0, end = 0;
  ASSERT_TRUE(r.visualizer->slicesItem().timeSpan(&start, &end, true));
  EXPECT_EQ(start, kT0);
  EXPECT_EQ(end, kT0 + 3000 * kSecond);
  // A session with nothing to come leaves the span as it is.
  r.visualizer->addProvider(b);
  r.frame();
  ASSERT_TRUE(r.visualizer->slicesItem().timeSpan(&start, &end, true));
  EXPECT_EQ(end, kT0 + 3000 * kSecond);
  // Zooming to all shows the recordings with the span to come, at once unless animated.
  EXPECT_TRUE(r.visualizer->zoomToAllEvents(false));
  EXPECT_EQ(r.engine->rangeStart(true), kT0);
  EXPECT_EQ(r.engine->rangeEnd(true), kT0 + 3000 * kSecond);
  // Without slices the span to come alone; removing the last provider resets it.
  r.visualizer->removeProvider(a->getSliceTree());
  b->setPendingSpan(800000 + 100, 800000 + 200);
  r.frame();
  ASSERT_TRUE(r.visualizer->slicesItem().timeSpan(&start, &end, true));
  EXPECT_EQ(start, kT0 + 100 * kSecond);
  r.visualizer->removeProvider(b->getSliceTree());
  EXPECT_FALSE(r.visualizer->slicesItem().timeSpan(&start, &end, true));
  EXPECT_FALSE(r.visualizer->zoomToAllEvents(true));
}

TEST(UITimelineEventVisualizer, TheSpanToComeEndsWhenNoSessionHasOneAnyMore) {
  Rig r;
  SyntheticPlaybackProvider* a = r.provider(1);
  SyntheticPlaybackProvider* b = r.provider(2);
  a->addSlice(kT0, kT0 + 10 * kMinute);
  b->addSlice(kT0, kT0 + 5 * kMinute);
  a->setPendingSpan(800000 + 1200, 800000 + 3000);
  b->setPendingSpan(800000 + 900, 800000 + 2000);
  r.visualizer->addProvider(a);
  r.visualizer->addProvider(b);
  r.frame();
  uint64_t start = 0, end = 0;
  ASSERT_TRUE(r.visualizer->slicesItem().timeSpan(&start, &end, true));
  EXPECT_EQ(end, kT0 + 3000 * kSecond);
  // The list arrived for one: the other's span still comes.
  a->setPendingSpan(0, 0);
  r.frame();
  ASSERT_TRUE(r.visualizer->slicesItem().timeSpan(&start, &end, true));
  EXPECT_EQ(end, kT0 + 2000 * kSecond);
  // And for both (or the sessions were connected elsewhere): nothing is drawn or fitted beyond
  // the recordings.
  b->setPendingSpan(0, 0);
  r.frame();
  ASSERT_TRUE(r.visualizer->slicesItem().timeSpan(&start, &end, true));
  EXPECT_EQ(start, kT0);
  EXPECT_EQ(end, kT0 + 10 * kMinute);
  EXPECT_TRUE(r.visualizer->zoomToAllEvents(false));
  EXPECT_EQ(r.engine->rangeEnd(true), kT0 + 10 * kMinute);
}

TEST(UITimelineEventVisualizer, APickedCardAsksForASeekOnce) {
  Rig r;
  SyntheticPlaybackProvider* p = r.provider();
  for (int i = 0; i < 12; ++i) p->addEvent(kT0 + i * 10 * kMinute, kT0 + i * 10 * kMinute + 20 * kSecond, i);
  r.visualizer->addProvider(p);
  r.engine->setRange(kT0 + 30 * kMinute, kT0 + 70 * kMinute, true);
  r.frame();
  const float y = r.stripY();
  ASSERT_GT(y, 0.0f);
  const float x = r.engine->timeToPixel(kT0 + 50 * kMinute, false);

  r.click(x, y);
  TimelineReport report = r.frame();
  EXPECT_EQ(report.pick.start, 0u);  // the click lands on the card as the engine draws
  report = r.frame();
  EXPECT_EQ(report.pick.start, kT0 + 50 * kMinute);
  EXPECT_FLOAT_EQ(report.pick.centreX, 0.25f);
  EXPECT_FLOAT_EQ(report.pick.height, 0.5f);
  EXPECT_EQ(r.frame().pick.start, 0u);  // nothing new
  // A second click on the selected card seeks again.
  r.click(x, y);
  r.frame();
  EXPECT_EQ(r.frame().pick.start, kT0 + 50 * kMinute);
  // The user moving the cursor drops the selection.
  r.frame(TimelineReport::RF_CursorMoved);
  const Timeline::EventNode* leaf = nullptr;
  uint32_t row = 0;
  r.visualizer->eventItem().selectedEvent(&leaf, &row);
  EXPECT_EQ(leaf, nullptr);
  // Picked again after that, the same card seeks again; an event without a picture region
  // drops the selection and asks for nothing.
  r.click(x, y);
  r.frame();
  EXPECT_EQ(r.frame().pick.start, kT0 + 50 * kMinute);
  p->setRegionsAvailable(false);
  r.click(x, y);
  r.frame();
  EXPECT_EQ(r.frame().pick.start, 0u);
  r.visualizer->eventItem().selectedEvent(&leaf, &row);
  EXPECT_EQ(leaf, nullptr);
}

// The bitmap draws since a mark whose width is that of a test card of the requested height.
size_t thumbnailDraws(const uitest::FakeGraphicsContext& graphics, size_t from, float width) {
  size_t n = 0;
  for (size_t i = from; i < graphics.drawn().size(); ++i) {
    const UIRect& d = graphics.drawn()[i].destination;
    n += std::fabs((d.right - d.left) - width) < 0.5f;
  }
  return n;
}

TEST(UITimelineEventVisualizer, ThumbnailsReachTheCardsInBgraOnly) {
  const struct {
    uint32_t format;
    bool shown;
  } cases[] = {{video::PF_BGRA8, true}, {video::PF_RGBA8, false}, {video::PF_RGB8, false}};
  for (const auto& c : cases) {
    Rig r;
    // The placeholder: a painted card bitmap of 90 x 62.
    r.graphics.setRenderTargetBitmapSize(90, 62);
    auto* card = r.renderer->makeBitmapTarget({90, 62}, [](UIDrawContext*) {});
    r.renderer->renderBitmapTargets(&r.draw);
    r.visualizer->setCardBitmaps(card, {90, 62});
    SyntheticPlaybackProvider* p = r.provider();
    for (int i = 0; i < 12; ++i) p->addEvent(kT0 + i * 10 * kMinute, kT0 + i * 10 * kMinute + 20 * kSecond, i);
    p->setThumbnailFormat(c.format);
    r.visualizer->addProvider(p);
    r.engine->setRange(kT0 + 30 * kMinute, kT0 + 70 * kMinute, true);
    r.frame();
    const uint32_t asked = p->pendingThumbnails();
    EXPECT_GT(asked, 2u);
    EXPECT_EQ(p->deliverThumbnails(), asked);
    EXPECT_EQ(r.renderer->bitmapRefs(), 1 + (c.shown ? static_cast<int32_t>(asked) : 0)) << c.format;
    const size_t mark = r.graphics.drawn().size();
    r.frame();
    // 76 - 4 - 12 - 19 = 41 pixels high, 72 wide.
    EXPECT_EQ(thumbnailDraws(r.graphics, mark, 72.0f) > 0, c.shown) << c.format;
    EXPECT_EQ(thumbnailDraws(r.graphics, mark, 90.0f) > 0, !c.shown) << c.format;
    EXPECT_EQ(p->pendingThumbnails(), 0u);  // arrived ones are not asked for again
    // Cleared, they are asked for anew.
    r.visualizer->clearThumbnails();
    r.frame();
    EXPECT_GT(p->pendingThumbnails(), 0u);
  }
}

TEST(UITimelineEventVisualizer, AThumbnailThatFailedIsNotAskedForEveryFrame) {
  const struct {
    uint32_t format;  // of the records without picture
    bool askedAgain;
  } cases[] = {{video::PF_BGRA8, false}, {video::PF_None, true}};
  for (const auto& c : cases) {
    Rig r;
    r.graphics.setRenderTargetBitmapSize(90, 62);
    auto* card = r.renderer->makeBitmapTarget({90, 62}, [](UIDrawContext*) {});
    r.renderer->renderBitmapTargets(&r.draw);
    r.visualizer->setCardBitmaps(card, {90, 62});
    SyntheticPlaybackProvider* p = r.provider();
    for (int i = 0; i < 12; ++i) p->addEvent(kT0 + i * 10 * kMinute, kT0 + i * 10 * kMinute + 20 * kSecond, i);
    r.visualizer->addProvider(p);
    r.engine->setRange(kT0 + 30 * kMinute, kT0 + 70 * kMinute, true);
    r.frame();
    const uint32_t asked = p->pendingThumbnails();
    ASSERT_GT(asked, 2u);
    // The download failed (or the request was dropped) for every card; the cards stay shown.
    uint32_t again = 0;
    for (int frame = 0; frame < 10; ++frame) {
      EXPECT_EQ(p->failThumbnails(c.format), frame == 0 ? asked : (c.askedAgain ? asked : 0u)) << c.format;
      const size_t mark = r.graphics.drawn().size();
      r.frame();
      EXPECT_GT(thumbnailDraws(r.graphics, mark, 90.0f), 0u) << c.format;  // the placeholder
      again += p->pendingThumbnails();
    }
    EXPECT_EQ(again, c.askedAgain ? 10 * asked : 0u) << c.format;
    EXPECT_EQ(r.renderer->bitmapRefs(), 1);
    // A cleared cache asks for them anew, and a picture that comes then is shown.
    p->failThumbnails(c.format);
    r.visualizer->clearThumbnails();
    r.frame();
    EXPECT_EQ(p->pendingThumbnails(), asked) << c.format;
    EXPECT_EQ(p->deliverThumbnails(), asked);
    const size_t mark = r.graphics.drawn().size();
    r.frame();
    EXPECT_GT(thumbnailDraws(r.graphics, mark, 72.0f), 0u) << c.format;
  }
}

TEST(UITimelineEventVisualizer, TwoSessionsWithTheSameEventsShowTheirOwnThumbnails) {
  // Cameras triggered together report events of the same start and user value.
  Rig r;
  SyntheticPlaybackProvider* a = r.provider(1);
  SyntheticPlaybackProvider* b = r.provider(2);
  SyntheticPlaybackProvider* c = r.provider(3);
  for (SyntheticPlaybackProvider* p : {a, b, c}) {
    for (int i = 0; i < 6; ++i) p->addEvent(kT0 + i * 10 * kMinute, kT0 + i * 10 * kMinute + 20 * kSecond, 7);
    r.visualizer->addProvider(p);
  }
  r.engine->setRange(kT0 + 10 * kMinute, kT0 + 50 * kMinute, true);
  r.frame();
  const uint32_t asked = a->pendingThumbnails();
  ASSERT_GT(asked, 1u);
  EXPECT_EQ(b->pendingThumbnails(), asked);
  EXPECT_EQ(c->pendingThumbnails(), asked);
  // The first pixel inside the frame of the picture stored for a row at a time.
  const app::ThumbnailCache& cache = r.visualizer->thumbnailCache();
  auto pixelOf = [&](uint32_t row, uint64_t time) -> uint32_t {
    for (uint32_t i = 0; i < cache.entriesInUse(); ++i) {
      const app::ThumbnailCache::Entry& e = cache.entry(i);
      if (e.row == row && e.keyTime == time && !e.pixels.empty())
        return reinterpret_cast<const uint32_t*>(e.pixels.data())[2 * e.description.stride / 4 + 2];
    }
    return 0;
  };
  // Delivered in the other order, each picture reaches its own row.
  EXPECT_EQ(c->deliverThumbnails(), asked);
  EXPECT_EQ(b->deliverThumbnails(), asked);
  EXPECT_EQ(a->deliverThumbnails(), asked);
  const uint64_t at = kT0 + 20 * kMinute;
  const uint32_t ofA = pixelOf(0, at), ofB = pixelOf(1, at), ofC = pixelOf(2, at);
  EXPECT_NE(ofA, 0u);
  EXPECT_NE(ofA, ofB);
  EXPECT_NE(ofB, ofC);
  // The first row goes: the others move up and ask again under their new rows.
  EXPECT_TRUE(r.visualizer->removeProvider(a->getSliceTree()));
  EXPECT_EQ(b->listenerCount(), 1u);
  EXPECT_EQ(c->listenerCount(), 1u);
  r.frame();
  const uint32_t again = b->pendingThumbnails();
  EXPECT_GT(again, 1u);
  EXPECT_EQ(c->deliverThumbnails(), again);
  EXPECT_EQ(b->deliverThumbnails(), again);
  EXPECT_EQ(pixelOf(0, at), ofB);
  EXPECT_EQ(pixelOf(1, at), ofC);
}

TEST(UITimelineEventVisualizer, DestructionGivesEverythingBack) {
  Rig r;
  SyntheticPlaybackProvider* a = r.provider(1);
  SyntheticPlaybackProvider* b = r.provider(2);
  r.visualizer->addProvider(a);
  r.visualizer->addProvider(b);
  const uint32_t items = r.engine->itemCount();
  EXPECT_EQ(items, 2u);
  r.visualizer.reset();
  EXPECT_EQ(r.engine->itemCount(), 0u);
  for (SyntheticPlaybackProvider* p : {a, b}) {
    EXPECT_EQ(p->listenerCount(), 0u);
    EXPECT_EQ(p->timeRangeCount(), 0u);
  }
}

}  // namespace
