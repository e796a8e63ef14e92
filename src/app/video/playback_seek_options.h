#pragma once

#include <cstdint>

namespace app {

// A region of the picture: centre and size, each 0 to 1 in picture coordinates.
struct ZoomRegion {
  float centreX;
  float centreY;
  float width;
  float height;
};

// How a seek is made: a zoom region to show (null when none) and the option bits of the video's
// seek (bit 0 milliseconds, bit 1 extra record, bit 2 keep position).
struct PlaybackSeekOptions {
  enum Bits : uint16_t { Bit_Milliseconds = 1, Bit_Extra = 2, Bit_KeepPosition = 4 };
  const ZoomRegion* zoomRegion;
  uint16_t bits;
};

}  // namespace app
