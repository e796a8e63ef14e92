#pragma once

// How far a text in a picture stands out: the region's commonest colour is taken as its
// background and the pixel farthest from it in luminance as the text's own colour (the core of a
// glyph's stem; edges only blend toward the background).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

struct TextContrast {
  uint32_t background = 0;  // 0xRRGGBB
  uint32_t text = 0;
  double ratio = 1.0;
};

inline double relativeLuminance(uint32_t rgb) {
  const auto linear = [](uint32_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

inline double contrastRatio(uint32_t a, uint32_t b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// pixel(x, y) gives 0xRRGGBB; the region is [x0, x1) x [y0, y1).
template <typename Pixel>
TextContrast textContrast(const Pixel& pixel, int x0, int y0, int x1, int y1) {
  std::unordered_map<uint32_t, int> counts;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++counts[pixel(x, y) & 0xFFFFFF];
  TextContrast out;
  int most = 0;
  for (const auto& [rgb, n] : counts)
    if (n > most || (n == most && rgb < out.background)) {
      most = n;
      out.background = rgb;
    }
  out.text = out.background;
  for (const auto& [rgb, n] : counts) {
    const double r = contrastRatio(rgb, out.background);
    if (r > out.ratio) {
      out.ratio = r;
      out.text = rgb;
    }
  }
  return out;
}
