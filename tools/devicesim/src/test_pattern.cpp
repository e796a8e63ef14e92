/*
 * Paints one frame of a moving test picture into separate Y, Cb and Cr planes, the chroma at half
 * size. The upper part holds a diagonal gradient and a bar that moves right as the frame index
 * grows; the lower part holds fixed colour bars. The clock is drawn last, since the background
 * would otherwise cover it.
 */
#include "test_pattern.h"

#include <cstdio>

#include "devicesim/colour_bars.h"

namespace devicesim {

namespace {

// 3x5 digits and a colon, one row of 3 bits per entry.
const uint8_t DIGITS[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    {0, 2, 0, 2, 0}};

// Each character takes a cell of 4 columns, 3 for the glyph and 1 as a gap, so scale 4 advances 16
// pixels. Unknown characters leave their cell blank, and pixels past the right edge or bottom are
// dropped.
void drawText(const PicturePlanes& p, const char* text, int x0, int y0, int scale, int bottom) {
  for (int c = 0; text[c]; ++c) {
    int glyph = text[c] == ':' ? 10 : text[c] - '0';
    if (glyph < 0 || glyph > 10) {
      continue;
    }
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (!(DIGITS[glyph][row] >> (2 - col) & 1)) {
          continue;
        }
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            int x = x0 + (c * 4 + col) * scale + dx;
            int y = y0 + row * scale + dy;
            if (x < p.width && y < bottom) {
              p.data[0][y * p.stride[0] + x] = 235;
            }
          }
        }
      }
    }
  }
}

}  // namespace

void drawTestPattern(const PicturePlanes& p, uint32_t index, uint32_t count, uint8_t fps) {
  const ColourBarsLayout bars = colourBarsLayout(static_cast<uint32_t>(p.width),
                                                 static_cast<uint32_t>(p.height));
  const int top = static_cast<int>(bars.top);
  // Frame 50 of 100 at width 640 puts the bar at x 320, 65 pixels wide; a count of 0 is taken as
  // 1.
  int barX = static_cast<int>(index * static_cast<uint32_t>(p.width) / (count ? count : 1));
  int barWidth = p.width / 10 + 1;
  for (int y = 0; y < top; ++y) {
    for (int x = 0; x < p.width; ++x) {
      bool bar = x >= barX && x < barX + barWidth;
      p.data[0][y * p.stride[0] + x] = bar ? 200 : static_cast<uint8_t>(16 + (x + y) % 160);
    }
  }
  for (int y = 0; y < top / 2; ++y) {
    for (int x = 0; x < p.width / 2; ++x) {
      bool bar = x * 2 >= barX && x * 2 < barX + barWidth;
      p.data[1][y * p.stride[1] + x] = bar ? 64 : 128;
      p.data[2][y * p.stride[2] + x] = bar ? 192 : 128;
    }
  }
  for (int i = 0; i < 8; ++i) {
    const ColourBar& c = COLOUR_BARS[i];
    const int left = static_cast<int>(bars.edges[i]);
    const int right = static_cast<int>(bars.edges[i + 1]);
    for (int y = top; y < p.height; ++y) {
      for (int x = left; x < right; ++x) {
        p.data[0][y * p.stride[0] + x] = c.y;
      }
    }
    for (int y = top / 2; y < (p.height + 1) / 2; ++y) {
      // Rounding the end up covers odd edges: bars meeting at x 81 share chroma column 40, and the
      // right-hand one, painted later, keeps it.
      for (int x = left / 2; x < (right + 1) / 2; ++x) {
        p.data[1][y * p.stride[1] + x] = c.cb;
        p.data[2][y * p.stride[2] + x] = c.cr;
      }
    }
  }
  // At 25 fps, index 1630 reads 01:05:05: minutes, seconds, then the frame within the second.
  // Minutes wrap after an hour.
  uint32_t seconds = index / fps;
  uint32_t rest = index % fps;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", seconds / 60 % 60, seconds % 60, rest);
  int scale = p.height >= 360 ? 4 : 2;
  drawText(p, clock, 4, 4, scale, top);
}

}  // namespace devicesim
