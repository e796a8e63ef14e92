#pragma once

#include <cstdint>

namespace app {

class UITimeline;
struct EventRegion;

// What a timeline reports to its owner: times the user put the cursor on, event cards picked,
// zoom, range and selection changes. Called during the timeline's input handling and drawing;
// a delegate may remove the timeline from its parent meanwhile. Main thread only.
class UITimelineDelegate {
 public:
  virtual ~UITimelineDelegate() = default;
  virtual void timelineDidSelectTime(UITimeline* timeline, uint64_t time) = 0;
  // request.start: the 90 kHz time of the picked event; the rest its picture region.
  virtual void timelineDidRequestSeek(UITimeline* timeline, const EventRegion& request) = 0;
  virtual void timelineZoomChanged(UITimeline* timeline, uint64_t span) = 0;
  virtual void timelineVisibleRangeChanged(UITimeline* timeline, uint64_t start, uint64_t end) = 0;
  virtual void timelineSelectionChanged(UITimeline* timeline, uint64_t start, uint64_t end) = 0;
};

}  // namespace app
