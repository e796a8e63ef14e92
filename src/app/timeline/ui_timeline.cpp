/*
 * Works out how many ticks one content pixel covers, or 0 without an engine or a positive width.
 */
#include "app/timeline/ui_timeline.h"

#include "timeline/timeline_engine.h"

namespace app {

double UITimeline::timeScale() const {
  if (!engine_ || !(engine_->contentWidth() > 0.0f)) return 0.0;
  const uint64_t span = engine_->rangeEnd(true) - engine_->rangeStart(true);
  return static_cast<double>(span) / static_cast<double>(engine_->contentWidth());
}

}  // namespace app
