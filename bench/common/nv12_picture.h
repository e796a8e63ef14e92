#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// An NV12 picture of a gradient and bands, shifted by seed so that pictures of different seeds
// differ.
inline std::vector<uint8_t> nv12Picture(uint32_t w, uint32_t h, uint32_t seed = 0) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x)
      p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 255 / w + y + seed * 16) & 0xFF);
  }
  for (size_t i = static_cast<size_t>(w) * h; i < p.size(); i += 2) {
    p[i] = static_cast<uint8_t>(64 + (i / 64 + seed * 8) % 128);
    p[i + 1] = static_cast<uint8_t>(192 - (i / 96) % 128);
  }
  return p;
}

}  // namespace bench
