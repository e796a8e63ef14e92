/*
 * Tells whether a polygon is simple, meaning that its outline neither crosses nor touches itself.
 * The polygon must first yield a triangulation, which also rejects fewer than three points; then
 * the pairs of edges that aren't neighbours are tested against each other.
 */
#include "video/view/simple_polygon.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "video/view/triangulate_polygon.h"

namespace video {

namespace {

// Positive if c lies on one side of the line from a to b, negative on the other, and 0 if the
// three are collinear.
float orientation(UIPoint a, UIPoint b, UIPoint c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether c, collinear with a and b, lies within their bounding box.
bool onSegment(UIPoint a, UIPoint b, UIPoint c) {
  return c.x >= std::min(a.x, b.x) && c.x <= std::max(a.x, b.x) && c.y >= std::min(a.y, b.y) &&
         c.y <= std::max(a.y, b.y);
}

bool segmentsMeet(UIPoint a, UIPoint b, UIPoint c, UIPoint d) {
  const float o1 = orientation(a, b, c);
  const float o2 = orientation(a, b, d);
  const float o3 = orientation(c, d, a);
  const float o4 = orientation(c, d, b);
  // A proper crossing: each segment has the other's ends strictly on opposite sides. The cases
  // with an end lying on the other segment are left to the return below.
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) {
    return true;
  }
  return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d)) ||
         (o3 == 0 && onSegment(c, d, a)) || (o4 == 0 && onSegment(c, d, b));
}

}  // namespace

bool isSimplePolygon(const UIPoint* points, int32_t count) {
  // Both arrays below have a fixed size, so a larger count would write past them.
  FATAL_ASSERT(count <= SIMPLE_POLYGON_MAX_POINTS);
  uint16_t triangles[3 * SIMPLE_POLYGON_MAX_POINTS];
  uint16_t work[SIMPLE_POLYGON_MAX_POINTS];
  if (triangulatePolygon(points, count, triangles, work) == 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    const UIPoint a = points[i];
    const UIPoint b = points[(i + 1) % count];
    for (int32_t j = i + 2; j < count; ++j) {
      // Neighbouring edges share a vertex and would always meet. Starting at i + 2 skips most of
      // them, and this skips the first and last edge; four points leave the pairs 0-2 and 1-3.
      if (i == 0 && j == count - 1) continue;
      if (segmentsMeet(a, b, points[j], points[(j + 1) % count])) return false;
    }
  }
  return true;
}

}  // namespace video
