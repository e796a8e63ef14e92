/*
 * Stateless geometry helpers for pixel aspect, centred fitting and evenly spaced points along
 * lines and rectangle outlines.
 */
#include "video/view/view_geometry.h"

#include "foundation/platform/fatal_assert.h"
#include "video/decode/decoded_video_frame.h"

namespace video {

namespace {

// count points from `from` in steps of (to - from) / steps.
int appendEdge(UIPoint* out, int at, int count, int steps, UIPoint from, UIPoint to) {
  for (int j = 0; j < count; ++j) {
    const float t = steps > 0 ? static_cast<float>(j) / static_cast<float>(steps) : 0.0f;
    out[at++] = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
  }
  return at;
}

}  // namespace

// Divides the picture's aspect by its width to height ratio, giving a pixel's width relative to
// its height: 16:9 at 720x576 is 16 * 576 / (9 * 720), about 1.42. A zero in any field counts as
// square pixels.
float pixelAspect(const DecodedVideoFrame& frame) {
  if (frame.aspectX == 0 || frame.aspectY == 0 || frame.width == 0 || frame.height == 0) return 1.0f;
  return static_cast<float>(static_cast<double>(frame.aspectX) * frame.height /
                            (static_cast<double>(frame.aspectY) * frame.width));
}

UIRect fitAspectRect(const UIRect& rect, const UISize& size) {
  const float a = size.height / size.width;
  const float width = rect.width();
  const float height = rect.height();
  // The relatively taller rect keeps its full width: 16x9 in a 100x100 rect runs from 21.875 to
  // 78.125 vertically.
  if (height / width > a) {
    const float top = rect.top + (height - width * a) * 0.5f;
    return {rect.left, top, rect.right, top + width * a};
  }
  const float left = rect.left + (width - height / a) * 0.5f;
  return {left, rect.top, left + height / a, rect.bottom};
}

void interpolatePoints(UIPoint* out, size_t n, UIPoint from, UIPoint to) {
  // A single point would divide by n - 1 = 0 below.
  if (n == 1) {
    out[0] = from;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n - 1);
    out[i] = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
  }
}

int rectOutlinePoints(UIPoint* out, size_t n, const UIRect& rect) {
  const int size = static_cast<int>(n);
  // Ten points give s = 2 and edges of 2, 2, 3 and 3, with bottomLeft written twice and topLeft
  // closing the outline. Twelve also use ten; nine would need ten and fails the assertion.
  const int s = (size - 1) / 4;
  const int i = 4 * s + 2;
  FATAL_ASSERT(i <= (int)size);
  const UIPoint topLeft{rect.left, rect.top};
  const UIPoint topRight{rect.right, rect.top};
  const UIPoint bottomRight{rect.right, rect.bottom};
  const UIPoint bottomLeft{rect.left, rect.bottom};
  int at = appendEdge(out, 0, s, s, topLeft, topRight);
  at = appendEdge(out, at, s, s, topRight, bottomRight);
  at = appendEdge(out, at, s + 1, s, bottomRight, bottomLeft);
  return appendEdge(out, at, s + 1, s, bottomLeft, topLeft);
}

}  // namespace video
