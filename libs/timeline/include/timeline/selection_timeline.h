#pragma once

#include <cstdint>

#include "timeline/timeline_item.h"
#include "timeline/timeline_types.h"

namespace Timeline {

// The selection band of the timeline: a span the user drags with the selection gesture, with a
// handle at each edge and, while an edge is dragged, a label with its time. Main thread only.
class SelectionTimeline : public TimelineItem {
 public:
  // Drag states.
  enum DragState : int32_t { Idle = 0, DraggingStart = 1, DraggingEnd = 2, Ignored = -2 };

  SelectionTimeline();
  ~SelectionTimeline() override;

  float height() const override;
  void draw(TimelineCanvas* canvas) override;
  uint32_t handleInput(uint64_t time, float y, uint32_t flags, bool outside) override;
  void updateMetrics(uint32_t compactMode) override;

  void setSelection(uint64_t start, uint64_t end);
  // The stored value, or the smaller (larger) of the two when ordered.
  uint64_t selectionStart(bool ordered) const;
  uint64_t selectionEnd(bool ordered) const;
  // False when idle; else the time of the end being dragged.
  bool draggedTime(uint64_t* time) const;
  int32_t dragState() const { return dragState_; }
  void setColors(const Color& band, const Color& edges, const Color& label);
  // Left edge, right edge, label for a horizontal and for a vertical canvas; null for none.
  void setHandleBitmaps(BitmapObject* leftEdge, BitmapObject* rightEdge, BitmapObject* labelHorizontal,
                        BitmapObject* labelVertical);
  float zoneHeight() const { return zoneHeight_; }

 private:
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  int32_t dragState_ = Idle;
  float lastY_ = 0.0f;
  uint8_t labelShown_ = 0;
  float extraZoneHeight_ = 0.0f;
  Color band_{1.0f, 0.0f, 0.604f, 0.929f};
  Color edges_{0.8f, 0.0f, 0.604f, 0.929f};
  Color label_{1.0f, 1.0f, 1.0f, 1.0f};
  float zoneHeight_ = 106.0f;
  uint32_t compactMode_ = 0;
  BitmapObject* leftEdge_ = nullptr;
  BitmapObject* rightEdge_ = nullptr;
  BitmapObject* labelHorizontal_ = nullptr;
  BitmapObject* labelVertical_ = nullptr;
  const char16_t* pattern_ = nullptr;
};

}  // namespace Timeline
