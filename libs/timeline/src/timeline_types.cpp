/*
 * Packs float colors into 32-bit ARGB and maps points and rectangles through 2D affine transforms.
 */
#include "timeline/timeline_types.h"

#include <algorithm>

namespace Timeline {

namespace {

uint32_t component(float value) {
  const float scaled = value * 255.0f;
  // Written as a negation so that NaN also gives 0; the cast below truncates, so 0.5 becomes 127.
  if (!(scaled > 0.0f)) {
    return 0;
  }
  return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

}  // namespace

uint32_t packColor(float alpha, float red, float green, float blue) {
  return component(alpha) << 24 | component(red) << 16 | component(green) << 8 | component(blue);
}

UIPoint Transform::map(UIPoint p) const {
  return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy};
}

UIRect Transform::mapRect(const UIRect& r) const {
  // All four corners are needed, since a rotation or mirroring can make any of them the extreme.
  const UIPoint a = map({r.left, r.top});
  const UIPoint b = map({r.right, r.top});
  const UIPoint c = map({r.left, r.bottom});
  const UIPoint d = map({r.right, r.bottom});
  return {std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y}),
          std::max({a.x, b.x, c.x, d.x}), std::max({a.y, b.y, c.y, d.y})};
}

Transform Transform::inverse() const {
  const float det = m11 * m22 - m12 * m21;
  if (det == 0.0f) {
    // A singular matrix has no inverse and yields a default-constructed Transform.
    return {};
  }
  Transform t;
  t.m11 = m22 / det;
  t.m12 = -m12 / det;
  t.m21 = -m21 / det;
  t.m22 = m11 / det;
  // Uses the inverted coefficients, so it must follow them: scale 2 with dx 10 gives -5.
  t.dx = -(dx * t.m11 + dy * t.m21);
  t.dy = -(dx * t.m12 + dy * t.m22);
  return t;
}

}  // namespace Timeline
