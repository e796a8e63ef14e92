/*
 * Places a chevron near the edge of a view, pointing from its centre towards a target, in
 * coordinates where the view spans 0 to 1.
 */
#include "video/view/vca_arrow.h"

#include <algorithm>
#include <cmath>

namespace video {

namespace {

// A chevron pointing along +x, its tip at (-0.1, 0).
constexpr UIPoint ARROW_TEMPLATE[VCA_ARROW_POINTS] = {{-0.1f, 0.0f}, {-0.3f, -0.5f}, {-0.6f, -0.5f},
                                                      {-0.4f, 0.0f}, {-0.6f, 0.5f},  {-0.3f, 0.5f}};

}  // namespace

void vcaArrowPoints(UIPoint target, float zoomFactor, float aspect, UIPoint out[VCA_ARROW_POINTS]) {
  UIPoint d{target.x - 0.5f, target.y - 0.5f};
  const float extent = std::max(std::fabs(d.x), std::fabs(d.y));
  // Scaled so that the larger component is 1: target (0.9, 0.6) gives (1, 0.25). The target must
  // differ from the centre, or extent is 0.
  d = {d.x / extent, d.y / extent};
  const float z = std::max(zoomFactor, 1.0f);
  const float a = aspect;
  const float k = (std::min(a, 1.0f) / std::sqrt((a * d.x) * (a * d.x) + d.y * d.y)) * 0.2f / z * 0.4f;
  const UIPoint anchor{d.x * 0.49f + 0.5f, d.y * 0.49f / z + 0.5f};
  for (int i = 0; i < VCA_ARROW_POINTS; ++i) {
    const UIPoint p = ARROW_TEMPLATE[i];
    // Rotates the template; the aspect factors keep its angles true on a view that isn't square.
    out[i] = {k * (d.x * p.x - (d.y / a) * p.y) + anchor.x, k * (d.y * p.x + a * d.x * p.y) + anchor.y};
  }
}

}  // namespace video
