/*
 * Converts colours between RGB and HSV, with hue as a fraction of a full turn; alpha is dropped on
 * the way in and comes back as 1.
 */
#include "ui/core/ui_color.h"

#include <algorithm>
#include <cmath>
#include <utility>

void UIColor::rgbToHsv(UIHSV* out, float r, float g, float b) {
  float k = 0.0f;
  if (b > g) {
    std::swap(g, b);
    k = -1.0f;
  }
  if (g > r) {
    std::swap(r, g);
    k = -1.0f / 3.0f - k;
  }
  // The tiny terms keep black and greys from dividing by zero.
  const float chroma = r - std::min(g, b);
  out->v = r;
  out->s = chroma / (r + 1e-20f);
  // Green (0, 1, 0) is swapped once, so k is -1/3 and the hue 1/3; blue is swapped twice, so k and
  // the hue are 2/3.
  out->h = std::fabs(k + (g - b) / (6.0f * chroma + 1e-20f));
}

void UIColor::toHSV(UIHSV* out, const UIColor& color) { rgbToHsv(out, color.r, color.g, color.b); }

UIColor UIColor::fromHSV(const UIHSV& hsv) {
  const float t = 6.0f * hsv.h;
  const float channels[3] = {std::clamp(std::fabs(t - 3.0f) - 1.0f, 0.0f, 1.0f),
                             std::clamp(2.0f - std::fabs(t - 2.0f), 0.0f, 1.0f),
                             std::clamp(2.0f - std::fabs(t - 4.0f), 0.0f, 1.0f)};
  float out[3];
  for (int i = 0; i < 3; ++i) out[i] = ((channels[i] - 1.0f) * hsv.s + 1.0f) * hsv.v;
  return {out[0], out[1], out[2], 1.0f};
}
