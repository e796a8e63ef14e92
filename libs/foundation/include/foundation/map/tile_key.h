#pragma once

#include <cstdint>

#include "foundation/platform/fatal_assert.h"

namespace map {

// A tile of the pyramid: zoom in bits 58-63, column x in bits 29-57, row y in bits 0-28. Column 0
// is the left and row 0 the top edge of the world. All bits set is the empty key.
class TileKey {
 public:
  static constexpr uint64_t EMPTY = ~uint64_t(0);

  TileKey() = default;
  explicit constexpr TileKey(uint64_t value) : value_(value) {}
  TileKey(uint32_t zoom, uint32_t x, uint32_t y)
      : value_(uint64_t(zoom) << 58 | (uint64_t(x) & 0x1FFFFFFF) << 29 | (uint64_t(y) & 0x1FFFFFFF)) {
    FATAL_ASSERT_AT("location", zoom == zoomLevel(), "zoom == zoomLevel()");
    FATAL_ASSERT_AT("location", x == tileX(), "x == tileX()");
    FATAL_ASSERT_AT("location", y == tileY(), "y == tileY()");
  }

  uint32_t zoomLevel() const { return uint32_t(value_ >> 58); }
  uint32_t tileX() const { return uint32_t(value_ >> 29) & 0x1FFFFFFF; }
  uint32_t tileY() const { return uint32_t(value_) & 0x1FFFFFFF; }
  uint64_t value() const { return value_; }
  bool empty() const { return value_ == EMPTY; }

  friend bool operator==(TileKey a, TileKey b) { return a.value_ == b.value_; }

 private:
  uint64_t value_ = EMPTY;
};

}  // namespace map
