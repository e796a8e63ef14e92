/*
 * Places n tiles row by row in a grid of about sqrt(n) columns, widening the first.
 */
#include "video/video_manager/track_layout.h"

#include <cmath>

#include "foundation/platform/fatal_assert.h"

namespace video {

uint32_t makeTrackLayout(uint32_t n, TrackTile* out) {
  FATAL_ASSERT(n <= MAX_TRACK_COUNT);
  if (n == 0) return 0;
  const uint32_t columns = static_cast<uint32_t>(std::sqrt(static_cast<double>(n)) + 0.5);
  uint32_t column = 0, row = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // For n = 5 there are 2 columns and the first tile spans 5 % 2 + 1 = 2.
    const uint32_t width = i == 0 ? n % columns + 1 : 1;
    if (column + width > columns) {
      column = 0;
      ++row;
    }
    out[i] = {static_cast<uint8_t>(column), static_cast<uint8_t>(row), static_cast<uint8_t>(width), 1};
    column += width;
  }
  return n;
}

}  // namespace video
