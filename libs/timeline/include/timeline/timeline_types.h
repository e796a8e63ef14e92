#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

// Shared value types of the timeline: times are u64 counts of 90 kHz ticks since 2000-01-01.
namespace Timeline {

constexpr uint64_t kTicksPerSecond = 90000;
constexpr uint64_t kAllOnes = ~uint64_t{0};

// A colour as the timeline keeps it: {alpha, red, green, blue}, each in 0..1.
struct Color {
  float alpha = 1.0f;
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;

  friend bool operator==(const Color&, const Color&) = default;
};

// Packs each component x 255, truncated, into 0xAARRGGBB.
uint32_t packColor(float alpha, float red, float green, float blue);

// An affine map of the logical space (time along x, rows along y) onto the view:
// x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct Transform {
  float m11 = 1.0f;
  float m12 = 0.0f;
  float m21 = 0.0f;
  float m22 = 1.0f;
  float dx = 0.0f;
  float dy = 0.0f;

  UIPoint map(UIPoint p) const;
  // Maps the corners and returns their bounding box.
  UIRect mapRect(const UIRect& r) const;
  Transform inverse() const;

  friend bool operator==(const Transform&, const Transform&) = default;
};

// Draw flags that make canvas positions pixels of the content. A position below the value is the
// pixel x itself; a position at or above it stands for the negative pixel -(position - value).
constexpr uint64_t kPixelDrawFlags = ~uint64_t{0} - ((uint64_t{1} << 31) - 1);

// The canvas position of a pixel x under kPixelDrawFlags, rounded to a whole pixel.
// Pixels beyond a billion are cut to it; NaN is pixel 0.
constexpr uint64_t pixelPosition(float x) {
  constexpr float kFar = 1.0e9f;
  x = x > kFar ? kFar : (x < -kFar ? -kFar : (x == x ? x : 0.0f));
  return x >= 0.0f ? static_cast<uint64_t>(x + 0.5f) : kPixelDrawFlags + static_cast<uint64_t>(0.5f - x);
}

// Objects that a canvas makes and the caller hands back to it: each canvas implementation derives
// its own records from these and alone reads them.
struct TextObject {};
struct BitmapObject {};
struct FontObject {};

}  // namespace Timeline
