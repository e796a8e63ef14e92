#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"

namespace video {

// Ear clipping. Writes 3 indices per triangle to out (room for 3 * (count - 2)) using work
// (room for count) and returns how many it wrote; 0 when the polygon does not triangulate.
int32_t triangulatePolygon(const UIPoint* points, int32_t count, uint16_t* out, uint16_t* work);

}  // namespace video
