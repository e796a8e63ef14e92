/*
 * Moves a damped spring's value towards its target by numerical integration, in one step or in
 * several.
 */
#include "video/view/spring_value.h"

#include <algorithm>
#include <cmath>

namespace video {

namespace {

constexpr float SETTLED_MOVE = 1e-5f;

}  // namespace

void stepSpring(SpringValue& spring, float time, float maxStep, bool repeat) {
  const float h = maxStep > 0.0f ? maxStep : time;
  float remaining = time;
  for (;;) {
    // Repeating cuts the time up: 0.05 with a maxStep of 0.02 runs 0.02, 0.02 and about 0.01.
    // Otherwise a positive maxStep is used whole, whatever the time.
    const float step = repeat ? std::min(h, remaining) : h;
    const float offset = spring.value - spring.target;
    spring.distance = std::fabs(offset);
    spring.velocity += (-spring.stiffness * offset - spring.damping * spring.velocity) * step;
    // Uses the velocity just updated; the old one would make the oscillation less stable.
    spring.value += spring.velocity * step;
    if (!repeat) return;
    remaining -= step;
    if (remaining <= 0.0f || std::fabs(spring.velocity * step) <= SETTLED_MOVE) return;
  }
}

}  // namespace video
