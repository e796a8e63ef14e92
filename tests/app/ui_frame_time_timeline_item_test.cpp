/*
 * Fills a timeline item with entries up to its limit, then draws it through the real timeline
 * renderer into a recording draw context and checks the recorded calls. The engine supplies the
 * mapping from time to x, the renderer passes the item its position and colour state, and the
 * recorder keeps the strokes that are compared with coordinates worked out by hand.
 */
#include "app/timeline/ui_frame_time_timeline_item.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/timeline/d2d_timeline_renderer.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/recording_draw_context.h"
#include "timeline/timeline_engine.h"

namespace {

using Op = uitest::RecordingDrawContext::Op;
// Times count 90000 ticks a second. The range of 800 s over 800 pixels makes one pixel 90000
// ticks, so kT0 + 100 s falls on x 100.
constexpr uint64_t kSecond = 90000;
constexpr uint64_t kT0 = 800000ull * kSecond;

TEST(UIFrameTimeTimelineItem, EntriesAndTheirDrawing) {
  app::UIFrameTimeTimelineItem item;
  EXPECT_EQ(item.height(), 40.0f);
  app::UIFrameTimeTimelineItem::Entry entry;
  entry.time = kT0 + 100 * kSecond;
  entry.colour = 0xFF00FF00u;
  entry.label[0] = u'A';
  entry.outerStart = kT0 + 90 * kSecond;
  entry.outerEnd = kT0 + 110 * kSecond;
  for (uint32_t i = 0; i < app::UIFrameTimeTimelineItem::MAX_ENTRIES; ++i) EXPECT_TRUE(item.addEntry(entry));
  EXPECT_FALSE(item.addEntry(entry));

  // Drawn through the renderer over [kT0, kT0 + 800 s] at a second a pixel.
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::ScopedGraphicsContext scoped{&graphics};
  uitest::RecordingDrawContext draw{&text, &graphics};
  draw.beginFrame(800, 100, 1.0f);
  {
    Timeline::TimelineEngine engine(kT0 + 400 * kSecond, 1);
    app::D2DTimelineRenderer renderer(&text, &graphics);
    engine.setCanvas(&renderer);
    engine.setSize(800, 100);
    engine.setRange(kT0, kT0 + 800 * kSecond, true);
    renderer.setDrawContext(&draw);
    renderer.setFontSize(12.0f);
    renderer.beginFrame(1.0f);
    renderer.beginDraw();
    renderer.setClip({0, 0, 800, 100});
    renderer.drawItem(50, 1.0f, &item);
    EXPECT_EQ(renderer.colour(), 0xFF7F7F7Fu);  // (1.0, 0.5, 0.5, 0.5) afterwards
    renderer.endDraw();
    // Per entry the marked time's line from y 5, 45 long, and the outer span's outline 5 high.
    const auto lines = draw.callsOf(Op::Op_StrokeLine);
    ASSERT_FALSE(lines.empty());
    EXPECT_FLOAT_EQ(lines[0].from.x, 100.0f);
    // The item is drawn at y 50, so its line runs from 50 + 5 = 55 to 55 + 45 = 100.
    EXPECT_FLOAT_EQ(lines[0].from.y, 55.0f);
    EXPECT_FLOAT_EQ(lines[0].to.y, 100.0f);
    EXPECT_EQ(lines[0].paint.color.g, 1.0f);
    const auto outlines = draw.callsOf(Op::Op_StrokeRect);
    // One outline per accepted entry; the refused one adds none. The entries are identical, so the
    // first stands for the rest.
    ASSERT_EQ(outlines.size(), 16u);
    EXPECT_FLOAT_EQ(outlines[0].rect.left, 90.0f);
    // The outline lies above the item's own y: 42 is 50 - 8, and 42 + 5 = 47.
    EXPECT_FLOAT_EQ(outlines[0].rect.top, 42.0f);
    EXPECT_FLOAT_EQ(outlines[0].rect.bottom, 47.0f);
  }
}

}  // namespace
