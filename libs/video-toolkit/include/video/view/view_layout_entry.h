#pragma once

#include <cstdint>

namespace video {

// One sub-view of a layout; the field order and widths are also the stored form.
struct ViewLayoutEntry {
  uint16_t mode;      // a DewarpViewKind
  uint16_t reserved;  // 0
  uint8_t cell[4];    // column, row, columnSpan, rowSpan on the view's grid
  // By mode: unused (original); forward vector x, y, z and 0 (virtual PTZ); offsetX, offsetY,
  // zoom and 0 (panorama).
  float params[4];
};
static_assert(sizeof(ViewLayoutEntry) == 24);

}  // namespace video
