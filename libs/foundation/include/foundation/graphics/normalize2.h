#pragma once

#include <cmath>

namespace gfx {

// The unit vector of a two-dimensional vector (any type with float members x and y); the zero
// vector gives (0, 0). Any thread.
template <typename Point>
void normalize2(Point* out, const Point& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  if (!(length > 0.0f)) {
    out->x = 0.0f;
    out->y = 0.0f;
    return;
  }
  out->x = v.x / length;
  out->y = v.y / length;
}

}  // namespace gfx
