#pragma once

#include <cstdint>

namespace audio {

// ITU-T G.711 mu-law of a 16-bit sample: the magnitude is clipped to 32635 (the most negative
// sample included), biased by 132, split into segment and four mantissa bits, and inverted.
uint8_t encodeMuLaw(int16_t sample);

}  // namespace audio
