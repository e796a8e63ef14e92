#pragma once

#include <cstdint>
#include <vector>

namespace box_halving {

// A picture of 4-byte pixels (any channel order, premultiplied or opaque).
struct Picture {
  const uint8_t* pixels;
  uint32_t pitch;
  uint32_t width;
  uint32_t height;
};

// The level of a picture a paint that shrinks it by factorX, factorY (source pixels per target
// pixel) draws from so that a bilinear filter does not alias: the picture itself when either
// factor is at most 2, else its 2 x 2 box halvings (into scratch, valid until its next use) until
// one factor is at most 2. halvings: how often it was halved (coordinates scale by 2^-halvings).
Picture halveForShrink(const Picture& picture, float factorX, float factorY, std::vector<uint8_t>* scratch,
                       uint32_t* halvings);

}  // namespace box_halving
