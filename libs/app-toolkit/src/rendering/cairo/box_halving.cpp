#include "rendering/cairo/box_halving.h"

#include <libyuv/scale_argb.h>

namespace box_halving {

Picture halveForShrink(const Picture& picture, float factorX, float factorY, std::vector<uint8_t>* scratch,
                       uint32_t* halvings) {
  // The levels' sizes first, so that scratch is sized once and no level moves.
  uint32_t count = 0;
  size_t bytes = 0;
  for (uint32_t w = picture.width, h = picture.height; factorX > 2.0f && factorY > 2.0f && w >= 2 && h >= 2;
       factorX /= 2.0f, factorY /= 2.0f, ++count) {
    w /= 2;
    h /= 2;
    bytes += size_t(w) * h * 4;
  }
  *halvings = count;
  if (count == 0) return picture;
  scratch->resize(bytes);
  Picture level = picture;
  uint8_t* out = scratch->data();
  for (uint32_t i = 0; i < count; ++i) {
    // An odd last column or row is left out: each pixel is then the mean of exactly its 2 x 2 block
    // and level coordinates stay half of the picture's.
    const Picture next{out, (level.width / 2) * 4, level.width / 2, level.height / 2};
    libyuv::ARGBScale(level.pixels, int(level.pitch), int(next.width * 2), int(next.height * 2), out, int(next.pitch),
                      int(next.width), int(next.height), libyuv::kFilterBox);
    out += size_t(next.pitch) * next.height;
    level = next;
  }
  return level;
}

}  // namespace box_halving
