/*
 * Measures the contrast of two colours by their luminance, ignoring alpha, and shifts a preferred
 * colour towards black or white until it reaches a wanted ratio against a background.
 */
#include "ui/core/ui_contrast.h"

#include <algorithm>
#include <cmath>

namespace {

float linear(float channel) {
  return channel <= 0.04045f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
}

// The luminance at which black and white stand out equally.
constexpr float EVEN_LUMINANCE = 0.1791f;
constexpr int READABLE_STEPS = 50;

// The colour as an 8-bit surface holds it, so that the ratio is the one drawn.
UIColor drawn(const UIColor& c) {
  const auto channel = [](float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; };
  return {channel(c.r), channel(c.g), channel(c.b), 1.0f};
}

}  // namespace

float UIContrast::luminance(const UIColor& color) {
  return 0.2126f * linear(color.r) + 0.7152f * linear(color.g) + 0.0722f * linear(color.b);
}

float UIContrast::ratio(const UIColor& a, const UIColor& b) {
  const float la = luminance(a);
  const float lb = luminance(b);
  // The order of the arguments doesn't matter: black and white give 1.05 / 0.05 = 21 either way.
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

UIColor UIContrast::readableOn(const UIColor& background, const UIColor& preferred, float minimum) {
  UIColor opaque{preferred.r, preferred.g, preferred.b, 1.0f};
  if (ratio(background, opaque) >= minimum) return opaque;
  const bool darken = luminance(background) >= EVEN_LUMINANCE;
  UIHSV hsv;
  UIColor::toHSV(&hsv, opaque);
  UIColor candidate = opaque;
  // Each step goes 2% further, so the first that passes stays near the preferred colour. At step
  // 50 t is 1, so black or white is returned even if it misses the minimum.
  for (int step = 1; step <= READABLE_STEPS; ++step) {
    const float t = static_cast<float>(step) / READABLE_STEPS;
    if (darken) {
      candidate = UIColor::fromHSV(UIHSV{hsv.h, hsv.s, hsv.v * (1.0f - t)});
    } else {
      // Raising the HSV value could not lighten pure blue, whose value is already 1, so the
      // channels are mixed towards white instead.
      candidate = UIColor{opaque.r + (1.0f - opaque.r) * t, opaque.g + (1.0f - opaque.g) * t,
                          opaque.b + (1.0f - opaque.b) * t, 1.0f};
    }
    candidate = drawn(candidate);
    if (ratio(background, candidate) >= minimum) break;
  }
  return candidate;
}
