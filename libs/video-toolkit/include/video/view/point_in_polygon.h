#pragma once

#include <cstdint>

namespace video {

// Even-odd test along +x: true when a ray from point towards +x crosses the polygon's edges an
// odd number of times. xIndex and yIndex (0 or 1) choose which coordinate of each point is the
// horizontal one. A point on a left or lower edge lies inside, one on a right or upper edge
// outside. At least three points.
bool pointInPolygon(const float (*points)[2], uint32_t count, const float point[2], uint32_t xIndex,
                    uint32_t yIndex);

}  // namespace video
