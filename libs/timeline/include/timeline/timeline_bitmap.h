#pragma once

#include <cstdint>

namespace Timeline {

// The pixels a canvas registers as a bitmap. The thumbnail cache and the renderer share the
// formats: a BGRA thumbnail (B, G, R, A bytes in memory) is Bitmap::BGRA.
struct Bitmap {
  enum Format : uint32_t { BGRA = 1, RGBA = 2, RGB = 3, None = 4 };

  const uint8_t* pixels = nullptr;
  uint32_t format = BGRA;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;  // bytes per row; 0 for a bitmap without rows
};

struct BitmapParameters {
  uint32_t flags = 0;
  float scale = 1.0f;
};

}  // namespace Timeline
