#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"

namespace video {

// The most points an editable polygon holds.
constexpr int32_t SIMPLE_POLYGON_MAX_POINTS = 16;

// True when the polygon (at most SIMPLE_POLYGON_MAX_POINTS points) triangulates and no two of
// its non-adjacent edges meet.
bool isSimplePolygon(const UIPoint* points, int32_t count);

}  // namespace video
