/*
 * Gives timeline items do-nothing defaults and detaches a dying item from its owner.
 */
#include "timeline/timeline_item.h"

#include "timeline/timeline_engine.h"

namespace Timeline {

TimelineItem::~TimelineItem() {
  if (owner_ != nullptr) {
    // The derived part is already destroyed here, so virtual calls on this item reach the base
    // versions.
    owner_->detach(this, false);
  }
}

uint32_t TimelineItem::handleInput(uint64_t, float, uint32_t flags, bool) { return flags; }

void TimelineItem::onAttach(TimelineEngine*) {}

void TimelineItem::onDetach(TimelineEngine*) {}

void TimelineItem::releaseResources(TimelineCanvas*) {}

void TimelineItem::updateMetrics(uint32_t) {}

bool TimelineItem::isAnimating() const { return false; }

}  // namespace Timeline
