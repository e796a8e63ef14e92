#pragma once

#include <cstdint>

namespace video {

// One tile of a replay track layout.
struct TrackTile {
  uint8_t column, row, width, height;
};
static_assert(sizeof(TrackTile) == 4);

constexpr uint32_t MAX_TRACK_COUNT = 4;

// The grid of n tracks (n at most MAX_TRACK_COUNT): round(sqrt(n)) columns, the first tile wide
// enough to take up the remainder. Returns the number of tiles written (n).
uint32_t makeTrackLayout(uint32_t n, TrackTile* out);

}  // namespace video
