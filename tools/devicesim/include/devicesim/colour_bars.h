#pragma once

#include <cstdint>

namespace devicesim {

struct ColourBar {
  uint8_t y, cb, cr;
};

// The eight 100 % colour bars of every simulated picture, left to right, as BT.601 studio-range
// samples: white, yellow, cyan, green, magenta, red, blue, black.
inline constexpr ColourBar COLOUR_BARS[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16},
                                             {145, 54, 34},   {106, 202, 222}, {81, 90, 240},
                                             {41, 240, 110},  {16, 128, 128}};

// Where the bars lie: rows [top, height), bar i in columns [edges[i], edges[i + 1]). The band
// starts at the first macroblock row of the lower third and the edges are rounded to multiples
// of 16, so that every bar keeps whole macroblocks of one colour through lossy coding; pictures
// too small for that get even edges instead. The moving part and the clock stay above the band.
struct ColourBarsLayout {
  uint32_t top;
  uint32_t edges[9];
};

ColourBarsLayout colourBarsLayout(uint32_t width, uint32_t height);

}  // namespace devicesim
