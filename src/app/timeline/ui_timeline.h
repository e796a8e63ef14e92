#pragma once

#include <cstdint>

#include "ui/core/view/ui_view.h"

namespace Timeline {
class TimelineEngine;
}

namespace app {

class UITimelineDelegate;
class UITimelineEventVisualizer;

// A zoomable timeline view in 90 kHz ticks with a playback cursor and a selection: the operations
// its owners call, and the delegate it reports to (not owned). Main thread only; made by
// makeD2DTimelineView and held by shared pointers.
class UITimeline : public UIView {
 public:
  struct Selection {
    uint64_t start;
    uint64_t end;
  };

  UITimeline(const UIPoint& origin, const UISize& size) : UIView(origin, size) {}

  virtual UITimelineEventVisualizer* eventVisualizer() = 0;
  // 0 brings cursor following back at once; a positive time lets it return after that many
  // seconds of frame time; a negative one keeps it off until this is called again.
  virtual void suspendFollowing(float seconds) = 0;
  // mode 0 scrolls only to a cursor outside the visible range, 1 always centres it, -1 never
  // scrolls. The cursor stays while the user drags.
  virtual void setCurrentTime(uint64_t time, int32_t mode) = 0;
  virtual uint64_t currentTime() const = 0;
  virtual void setPaused(bool paused) = 0;
  virtual void ensureCursorVisible(bool onlyIfOutside) = 0;
  virtual void scrollTo(uint64_t time, bool onlyIfOutside) = 0;
  // The visible span becomes span; anchored keeps the cursor's pixel in view. False when refused.
  virtual bool zoomStep(uint64_t span, bool anchored, bool animated) = 0;
  // margin != 0 also shows the selection with margin ticks on each side.
  virtual void setSelection(uint64_t start, uint64_t end, uint32_t margin) = 0;
  // Ordered start and end.
  virtual Selection getSelection() const = 0;
  virtual void setVisibleRange(uint64_t start, uint64_t end) = 0;
  virtual Timeline::TimelineEngine* timeAxis() = 0;
  // 0 full, 1 compact; other values do nothing.
  virtual void setInteractionMode(int32_t mode) = 0;
  virtual void setInsets(float left, float top, float right, float bottom) = 0;

  void setDelegate(UITimelineDelegate* delegate) { delegate_ = delegate; }
  UITimelineDelegate* delegate() const { return delegate_; }
  Timeline::TimelineEngine* engine() const { return engine_; }
  // Ticks per pixel of the content: the engine's current span over its content width.
  double timeScale() const;

 protected:
  UITimelineDelegate* delegate_ = nullptr;
  Timeline::TimelineEngine* engine_ = nullptr;
};

}  // namespace app
