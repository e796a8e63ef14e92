#pragma once

#include <cstdint>

#include "timeline/timeline_types.h"

namespace Timeline {

// What the engine draws around the items: the background before them, the overlay (the cursor)
// after them and, while rows overflow, a scroll indicator. Main thread only.
class TimelineBaseRenderer {
 public:
  virtual ~TimelineBaseRenderer() = default;
  // The engine's content rectangle, in the logical space.
  virtual void drawOverlay(const UIRect& content) = 0;
  // The inner rectangle (view less insets) in view coordinates and the view size.
  virtual void drawBackground(const UIRect& inner, const UISize& viewSize) = 0;
  // Overflow bit 0: rows extend below the view; bit 4: rows are hidden above. Position and
  // length are fractions of the scrollable band; content is the band's rectangle. May do nothing.
  virtual void drawScrollIndicator(uint32_t overflowFlags, float position, float length,
                                   const UIRect& content);
};

}  // namespace Timeline
