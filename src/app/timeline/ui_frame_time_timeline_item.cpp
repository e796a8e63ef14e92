/*
 * Stores up to 16 entries by value and draws each as a vertical line with an outer span, and a
 * label, inner span and marker where present. Markers are held by pointer, so they must outlive
 * the item's drawing.
 */
#include "app/timeline/ui_frame_time_timeline_item.h"

#include "timeline/timeline_canvas.h"

namespace app {

UIFrameTimeTimelineItem::UIFrameTimeTimelineItem() = default;

UIFrameTimeTimelineItem::~UIFrameTimeTimelineItem() = default;

bool UIFrameTimeTimelineItem::addEntry(const Entry& entry) {
  if (count_ >= MAX_ENTRIES) return false;
  entries_[count_] = entry;
  entries_[count_].label[MAX_LABEL] = 0;
  ++count_;
  return true;
}

void UIFrameTimeTimelineItem::draw(Timeline::TimelineCanvas* canvas) {
  for (uint32_t i = 0; i < count_; ++i) {
    const Entry& e = entries_[i];
    const float step = static_cast<float>(i);
    canvas->setColorRGBA(e.colour);
    canvas->drawVerticalLine(e.time, 5.0f, height_ + 5.0f);
    canvas->drawTimeRect(e.outerStart, e.outerEnd, -8.0f, 5.0f, 0);
    uint32_t length = 0;
    while (length < MAX_LABEL && e.label[length]) ++length;
    if (length) canvas->drawText(e.label, length, e.time, 0.0f, 0.0f, nullptr, 5);
    // Later entries are inset further: entry 0 passes 0 and 40, entry 3 passes 6 and 28.
    if (e.innerEnd != 0) canvas->drawTimeRect(e.innerStart, e.innerEnd, 2.0f * step, height_ - 4.0f * step, 0);
    if (e.marker) {
      const double centre = static_cast<double>(e.marker->time) + e.marker->offset;
      // The marker reaches three half-widths to each side of its centre, so halfWidth 100 covers
      // 600 ticks.
      const double half = 3.0 * e.marker->halfWidth;
      canvas->drawTimeRect(static_cast<uint64_t>(centre - half), static_cast<uint64_t>(centre + half), -6.0f, 3.0f, 1);
    }
  }
  canvas->setColor(1.0f, 0.5f, 0.5f, 0.5f);
}

}  // namespace app
