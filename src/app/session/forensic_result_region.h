#pragma once

#include <cstdint>

namespace app {

struct EventRegion;

// The picture region of a forensic hit's object box {left, top, right, bottom}, each 0 to 255
// across the frame: its centre and size (0 to 1) with a margin of 0.1, none for a box over the
// whole frame. A box given with right < left or bottom < top is ordered first; the size stays
// within 1.1. Pure.
void forensicResultRegion(const uint8_t box[4], uint64_t start, EventRegion* out);

// The region in the thumbnail request's units: each value x 32768, truncated and saturated into
// a 16-bit signed range, so the whole frame (1.0) is 32767, never wrapped. Pure.
void forensicRegionUnits(const EventRegion& region, int16_t out[4]);

}  // namespace app
