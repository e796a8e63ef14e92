#pragma once

#include <cstdint>

// A block of grid cells {left, top, right, bottom} counted in cells. Item blocks are inclusive
// (one cell is {c, r, c, r}; right < left or bottom < top is empty); the grid's own extent uses
// the same type exclusive on the right and bottom.
struct UIGridCellRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = -1;
  int32_t bottom = -1;

  static constexpr UIGridCellRect none() { return {0, 0, -1, -1}; }

  constexpr bool isEmpty() const { return right < left || bottom < top; }
  // Both inclusive.
  constexpr bool intersects(const UIGridCellRect& o) const {
    return !isEmpty() && !o.isEmpty() && left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
  }
  constexpr bool containsCell(int32_t c, int32_t r) const { return c >= left && c <= right && r >= top && r <= bottom; }
  constexpr UIGridCellRect offset(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  // The smallest block holding both; an empty operand gives the other.
  constexpr UIGridCellRect united(const UIGridCellRect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    return {left < o.left ? left : o.left, top < o.top ? top : o.top, right > o.right ? right : o.right,
            bottom > o.bottom ? bottom : o.bottom};
  }

  friend bool operator==(const UIGridCellRect&, const UIGridCellRect&) = default;
};
