#pragma once

#include "ui/core/ui_point.h"
#include "ui/core/ui_size.h"

// A rectangle {left, top, right, bottom} in device-independent units. right < left or
// bottom < top is empty; {0, 0, -1, -1} stands for no rectangle.
struct UIRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;

  static constexpr UIRect none() { return {0.0f, 0.0f, -1.0f, -1.0f}; }
  static constexpr UIRect fromSize(const UISize& size) { return {0.0f, 0.0f, size.width, size.height}; }

  constexpr float width() const { return right - left; }
  constexpr float height() const { return bottom - top; }
  constexpr UISize size() const { return {right - left, bottom - top}; }
  constexpr bool isEmpty() const { return right < left || bottom < top; }
  constexpr bool contains(const UIPoint& p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }

  friend bool operator==(const UIRect&, const UIRect&) = default;
};
