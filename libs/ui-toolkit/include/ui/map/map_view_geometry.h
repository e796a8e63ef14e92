#pragma once

#include <cfloat>
#include <cstdint>

// A map position at a tile level: normalized Web-Mercator coordinates (x east, y south, both 0
// to 1 over the tile pyramid's square) multiplied by 2^level.
struct UIMapViewPoint {
  double x = 0.0;
  double y = 0.0;
  uint32_t level = 0;
  bool operator==(const UIMapViewPoint&) const = default;
};

// As the map rectangle of a view: where the unit map square lies in view widths. As a visible or
// bounding rectangle: normalized map coordinates. Valid when right >= left and bottom >= top.
struct UIMapViewRectF64 {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;

  static constexpr UIMapViewRectF64 empty() { return {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX}; }
  bool isValid() const { return right >= left && bottom >= top; }
  double width() const { return right - left; }
  bool operator==(const UIMapViewRectF64&) const = default;
};

// view = offset + scale x map point (at the level the transform was made for).
struct UIMapViewTransform {
  double offsetX;
  double offsetY;
  double scaleX;
  double scaleY;
};

// Top-left and bottom-right corners; the levels are ignored by the operations that take one.
struct UIMapViewMapRect {
  UIMapViewPoint topLeft;
  UIMapViewPoint bottomRight;
  bool operator==(const UIMapViewMapRect&) const = default;
};

#include "ui/core/animation/animatable.h"

// Component-wise linear interpolation of the four doubles.
template <>
inline void animatable<UIMapViewRectF64>::apply(float, float eased, UIEasing::EEasingStatus status) {
  if (!controller_) return;
  if (status == UIEasing::EES_Begin || status == UIEasing::EES_Update) status_ = status;
  if (status == UIEasing::EES_Finish && eased == 1.0f) {
    value_ = to_;
    return;
  }
  value_ = {from_.left + (to_.left - from_.left) * eased, from_.top + (to_.top - from_.top) * eased,
            from_.right + (to_.right - from_.right) * eased, from_.bottom + (to_.bottom - from_.bottom) * eased};
}
