/*
 * Counts, edge by edge, how often a ray from the point towards larger x crosses the outline, an
 * odd count meaning inside; xIndex and yIndex pick the float used for each axis.
 */
#include "video/view/point_in_polygon.h"

namespace video {

bool pointInPolygon(const float (*points)[2], uint32_t count, const float point[2], uint32_t xIndex,
                    uint32_t yIndex) {
  const float px = point[xIndex];
  const float py = point[yIndex];
  bool inside = false;
  // The closing edge (last vertex to the first) comes first.
  for (uint32_t i = 0, j = count - 1; i < count; j = i++) {
    const float xi = points[i][xIndex], yi = points[i][yIndex];
    const float xj = points[j][xIndex], yj = points[j][yIndex];
    // The first test fails for a horizontal edge, so yi - yj is never zero in the division.
    if ((yi > py) != (yj > py) && xj + (py - yj) * (xi - xj) / (yi - yj) > px) inside = !inside;
  }
  return inside;
}

}  // namespace video
