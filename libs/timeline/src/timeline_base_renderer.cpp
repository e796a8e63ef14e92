/*
 * Gives the base renderer a scroll indicator that draws nothing.
 */
#include "timeline/timeline_base_renderer.h"

namespace Timeline {

void TimelineBaseRenderer::drawScrollIndicator(uint32_t, float, float, const UIRect&) {}

}  // namespace Timeline
