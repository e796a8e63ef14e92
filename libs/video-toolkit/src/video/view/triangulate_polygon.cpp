/*
 * Splits a polygon into triangles by cutting off ears: corners whose triangle holds no other
 * vertex. work lists the vertices still left and shrinks by one per ear, while out receives index
 * triples into points.
 */
#include "video/view/triangulate_polygon.h"

namespace video {

namespace {

constexpr float MIN_EAR_CROSS = 1e-10f;

// Holds for corners in the positive turning order that work is arranged in. Points on an edge
// count as inside.
bool insideTriangle(UIPoint a, UIPoint b, UIPoint c, UIPoint p) {
  const float abCross = (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x);
  const float bcCross = (a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x);
  const float caCross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  return abCross >= 0.0f && bcCross >= 0.0f && caCross >= 0.0f;
}

bool isEar(const UIPoint* points, const uint16_t* work, int32_t nv, int32_t u, int32_t v, int32_t w) {
  const UIPoint a = points[work[u]];
  const UIPoint b = points[work[v]];
  const UIPoint c = points[work[w]];
  // Rejects corners that bend inwards or are practically straight.
  if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < MIN_EAR_CROSS) return false;
  for (int32_t p = 0; p < nv; ++p) {
    if (p == u || p == v || p == w) continue;
    if (insideTriangle(a, b, c, points[work[p]])) return false;
  }
  return true;
}

}  // namespace

// Returns the number of indices written, 3 * (count - 2) on success, so a square gives 6. Returns
// 0 for fewer than three points or if no full triangulation is found. work needs room for count
// entries.
int32_t triangulatePolygon(const UIPoint* points, int32_t count, uint16_t* out, uint16_t* work) {
  if (count < 3) return 0;
  float area = 0.0f;
  for (int32_t i = 0, previous = count - 1; i < count; previous = i++) {
    area += points[previous].x * points[i].y - points[i].x * points[previous].y;
  }
  for (int32_t i = 0; i < count; ++i) {
    // A negative signed area means the opposite turning order; reversing the list gives isEar the
    // order it expects.
    work[i] = static_cast<uint16_t>(area > 0.0f ? i : count - 1 - i);
  }
  int32_t written = 0;
  int32_t nv = count;
  // Allows two rounds over the remaining vertices without an ear; each ear found renews the
  // allowance. Without it, a self-crossing outline could loop forever.
  int32_t guard = 2 * nv;
  for (int32_t v = nv - 1; nv > 2;) {
    if (guard <= 0) return 0;
    --guard;
    int32_t u = v;
    if (u >= nv) u = 0;
    v = u + 1;
    if (v >= nv) v = 0;
    int32_t w = v + 1;
    if (w >= nv) w = 0;
    if (!isEar(points, work, nv, u, v, w)) continue;
    out[written++] = work[u];
    out[written++] = work[v];
    out[written++] = work[w];
    // Closes the gap left by the ear's tip, keeping the order of the rest.
    for (int32_t s = v; s + 1 < nv; ++s) work[s] = work[s + 1];
    --nv;
    guard = 2 * nv;
  }
  return written;
}

}  // namespace video
