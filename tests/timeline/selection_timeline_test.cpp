/*
 * Drives a time selection with simulated pointer input and checks which edge a drag moves, when a
 * selection is kept and what is drawn. The fixture's pointer helper hands the engine one event,
 * empties the canvas log and runs one update, which delivers the event to the item and draws. The
 * tests then read the drag state, the stored times and that frame's log. Times are ticks, so most
 * expected values come from the engine's own pixelToTime.
 */
#include "timeline/selection_timeline.h"

#include <gtest/gtest.h>

#include "recording_canvas.h"
#include "timeline/timeline_engine.h"

namespace {

using Timeline::SelectionTimeline;
using Timeline::TimelineEngine;
using timeline_test::RecordingCanvas;

constexpr uint64_t kCentre = 9000ull * 86400 * 90000;
constexpr uint32_t kPress = TimelineEngine::Press | TimelineEngine::Gesture;
constexpr uint32_t kDrag = TimelineEngine::Move | TimelineEngine::Gesture;
constexpr uint32_t kRelease = TimelineEngine::Release | TimelineEngine::Gesture;

// The engine comes last, so it is destroyed first, while the canvas and the item it refers to
// still exist. It shows 60 minutes centred on kCentre.
struct Selection {
  Selection() : engine(kCentre, 60) {
    engine.setCanvas(&canvas);
    engine.addItem(&selection, 0, 1000);
  }
  void pointer(float x, float y, uint32_t flags) {
    engine.setPointer({x, y}, flags, 1);
    // Cleared after the pointer is set and before the update, so the log holds the calls of this
    // one frame.
    canvas.log.clear();
    engine.update(1.0f, true);
  }
  RecordingCanvas canvas;
  SelectionTimeline selection;
  TimelineEngine engine;
};

TEST(SelectionTimelineTest, ADragOfEighteenPixelsOrLessIsClearedOnRelease) {
  struct Case {
    float width;
    bool kept;
  } cases[] = {{10.0f, false}, {18.0f, false}, {19.5f, true}, {200.0f, true}, {-60.0f, true}};
  for (const Case& c : cases) {
    Selection s;
    s.pointer(300.0f, 20.0f, kPress);
    EXPECT_EQ(s.selection.dragState(), SelectionTimeline::DraggingEnd);
    s.pointer(300.0f + c.width, 20.0f, kDrag);
    uint64_t dragged = 0;
    EXPECT_TRUE(s.selection.draggedTime(&dragged));
    EXPECT_EQ(dragged, s.engine.pixelToTime(300.0f + c.width));
    s.pointer(300.0f + c.width, 20.0f, kRelease);
    EXPECT_EQ(s.selection.dragState(), SelectionTimeline::Idle);
    EXPECT_FALSE(s.selection.draggedTime(&dragged));
    // Zero stands for no selection. A drag from 300 to 318 covers exactly 18 pixels and is
    // dropped; one to 319.5 is kept.
    EXPECT_EQ(s.selection.selectionStart(false) != 0, c.kept) << c.width;
    if (c.kept) {
      // The argument true asks for the ordered pair. Dragging from 300 to 240 stores the end
      // before the start, yet the start reads as the time at 240.
      EXPECT_EQ(s.selection.selectionStart(true), s.engine.pixelToTime(std::min(300.0f, 300.0f + c.width)));
      EXPECT_EQ(s.selection.selectionEnd(true), s.engine.pixelToTime(std::max(300.0f, 300.0f + c.width)));
    }
  }
}

TEST(SelectionTimelineTest, APressBelowTheZoneOutsideTheItemIsIgnored) {
  Selection s;
  EXPECT_EQ(s.selection.zoneHeight(), 56.0f);
  s.pointer(300.0f, 80.0f, kPress);
  EXPECT_EQ(s.selection.dragState(), SelectionTimeline::Ignored);
  s.pointer(400.0f, 80.0f, kDrag);
  s.pointer(400.0f, 80.0f, kRelease);
  EXPECT_EQ(s.selection.selectionStart(false), 0u);
  EXPECT_EQ(s.selection.selectionEnd(false), 0u);
  // Without the gesture flag nothing is selected and the state returns to idle.
  s.pointer(300.0f, 20.0f, TimelineEngine::Press);
  EXPECT_EQ(s.selection.dragState(), SelectionTimeline::Idle);
  EXPECT_EQ(s.selection.selectionEnd(false), 0u);
}

TEST(SelectionTimelineTest, AMoveGrabsTheNearerEdge) {
  Selection s;
  const uint64_t a = s.engine.pixelToTime(200.0f);
  const uint64_t b = s.engine.pixelToTime(500.0f);
  s.selection.setSelection(b, a);  // stored reversed
  EXPECT_EQ(s.selection.selectionStart(true), a);
  EXPECT_EQ(s.selection.selectionStart(false), b);
  // No press comes first: the move itself picks the edge. At 210 the stored end is 10 pixels away
  // and the stored start at 500 is 290 away.
  s.pointer(210.0f, 20.0f, kDrag);
  EXPECT_EQ(s.selection.dragState(), SelectionTimeline::DraggingEnd);  // the stored end is at 200
  EXPECT_EQ(s.selection.selectionEnd(false), s.engine.pixelToTime(210.0f));
  s.pointer(210.0f, 20.0f, kRelease);
  // The release before this lets the next move choose afresh; 490 is 10 pixels from the stored
  // start and 280 from the end.
  s.pointer(490.0f, 20.0f, kDrag);
  EXPECT_EQ(s.selection.dragState(), SelectionTimeline::DraggingStart);
  EXPECT_EQ(s.selection.selectionStart(false), s.engine.pixelToTime(490.0f));
  // The end flag from leaving the content ends the drag too.
  s.pointer(900.0f, 20.0f, kRelease & ~TimelineEngine::Release);
  EXPECT_EQ(s.selection.dragState(), SelectionTimeline::Idle);
}

TEST(SelectionTimelineTest, TheBandIsDrawnInPixelsWithEdgesAndTheDraggedLabel) {
  Selection s;
  s.pointer(200.0f, 20.0f, kPress);
  s.pointer(300.0f, 20.0f, kDrag);
  const auto rects = s.canvas.calls("rect");
  ASSERT_EQ(rects.size(), 3u);
  // rfind with position 0 matches only a prefix. The band is logged in pixels, 200 to 300, and its
  // one-pixel edges lie inside it, at 200 and 299.
  EXPECT_EQ(rects[0].rfind("rect 200 300 0.000000 56.000000 1 c=FF009AEC f=ffffffff80000000", 0), 0u) << rects[0];
  EXPECT_EQ(rects[1].rfind("rect 200 201 0.000000 56.000000 1 c=CC009AEC", 0), 0u) << rects[1];
  EXPECT_EQ(rects[2].rfind("rect 299 300 0.000000 56.000000 1 c=CC009AEC", 0), 0u) << rects[2];
  const auto labels = s.canvas.calls("textObject");
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_NE(labels[0].find(" 300 0.000000 2.000000 6 c=FFFFFFFF"), std::string::npos) << labels[0];

  // With bitmaps the edges and the label handle are drawn at their anchors.
  RecordingCanvas::BitmapRecord left, right, horizontal, vertical;
  left.width = right.width = horizontal.width = vertical.width = 1.0f;
  s.selection.setHandleBitmaps(&left, &right, &horizontal, &vertical);
  s.pointer(320.0f, 20.0f, kDrag);
  const auto bitmaps = s.canvas.calls("bitmap");
  ASSERT_EQ(bitmaps.size(), 3u);
  EXPECT_EQ(bitmaps[0].rfind("bitmap 1.000000 200 0.000000 15", 0), 0u) << bitmaps[0];
  EXPECT_EQ(bitmaps[1].rfind("bitmap 1.000000 320 0.000000 13", 0), 0u) << bitmaps[1];
  EXPECT_EQ(bitmaps[2].rfind("bitmap 1.000000 320 28.000000 14", 0), 0u) << bitmaps[2];

  // A selection outside the visible range draws nothing.
  s.pointer(320.0f, 20.0f, kRelease);
  // Two to two and a half hours after the centre, while the view ends half an hour after it.
  s.selection.setSelection(kCentre + 90000ull * 7200, kCentre + 90000ull * 9000);
  s.pointer(320.0f, 20.0f, 0);
  EXPECT_TRUE(s.canvas.calls("rect").empty());
}

TEST(SelectionTimelineTest, TheZoneFollowsTheLayoutMode) {
  Selection s;
  s.engine.setLayoutMode(2);
  EXPECT_EQ(s.selection.zoneHeight(), 110.0f);
  s.engine.setLayoutMode(3);
  EXPECT_EQ(s.selection.zoneHeight(), 56.0f);
  EXPECT_EQ(s.selection.height(), 5.0f);
}

}  // namespace
