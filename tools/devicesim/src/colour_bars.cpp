/*
 * Splits a picture's width into eight spans and picks a row near two thirds of its height.
 */
#include "devicesim/colour_bars.h"

namespace devicesim {

ColourBarsLayout colourBarsLayout(uint32_t width, uint32_t height) {
  ColourBarsLayout layout{};
  const uint32_t third = height * 2 / 3;
  layout.top = (third + 15) & ~15u;
  if (layout.top + 16 > height) {
    layout.top = third & ~1u;
  }
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t edge = i * width / 8;
    // Nearest multiple of 16: at width 200, edge 25 becomes 32. Narrower pictures round down to
    // even.
    layout.edges[i] = width >= 128 ? (edge + 8) & ~15u : edge & ~1u;
  }
  layout.edges[8] = width;
  return layout;
}

}  // namespace devicesim
