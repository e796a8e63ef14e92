#pragma once

#include <cstdint>

#include "devicesim/picture_planes.h"

namespace devicesim {

// Frame `index` of a loop of `count` at `fps`: a gradient with a bar moving across it and the
// clock (mm:ss:ff) at the top left, above the colour bars of colour_bars.h.
void drawTestPattern(const PicturePlanes& picture, uint32_t index, uint32_t count, uint8_t fps);

}  // namespace devicesim
