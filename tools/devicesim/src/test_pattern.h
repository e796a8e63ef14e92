#pragma once

#include <cstdint>

namespace devicesim {

// Three 8-bit planes of a 4:2:0 picture in BT.601 studio range.
struct PicturePlanes {
  uint8_t* data[3];
  int stride[3];
  int width;
  int height;
};

// Frame `index` of a loop of `count` at `fps`: a gradient with a bar moving across it and the
// clock (mm:ss:ff) at the top left, above the colour bars of colour_bars.h.
void drawTestPattern(const PicturePlanes& picture, uint32_t index, uint32_t count, uint8_t fps);

}  // namespace devicesim
