/*
 * Compresses 16-bit samples to 8-bit mu-law, finding the segment with a table built at compile
 * time.
 */
#include "audio/mu_law.h"

namespace audio {

namespace {

constexpr int32_t CLIP = 32635;
constexpr int32_t BIAS = 132;

// The segment of a biased magnitude, indexed by its bits 7 to 14.
struct SegmentTable {
  uint8_t segment[256];
  constexpr SegmentTable() : segment() {
    for (int i = 0; i < 256; ++i) {
      int s = 0;
      // Counts the shifts down to 1, the base-2 logarithm rounded down: 8 gives 3, while 0 and 1
      // give 0.
      for (int v = i; v > 1; v >>= 1) ++s;
      segment[i] = uint8_t(s);
    }
  }
};
constexpr SegmentTable SEGMENTS;

}  // namespace

uint8_t encodeMuLaw(int16_t sample) {
  int32_t value = sample;
  uint8_t sign = 0;
  if (value < 0) {
    sign = 0x80;
    value = -value;
  }
  if (value > CLIP) value = CLIP;
  value += BIAS;
  // For 1000 the biased value is 1132: index 8, segment 3, mantissa 1, so 0x31 inverts to 0xCE.
  uint8_t segment = SEGMENTS.segment[(value >> 7) & 0xFF];
  uint8_t mantissa = uint8_t((value >> (segment + 3)) & 0x0F);
  return uint8_t(~(sign | (segment << 4) | mantissa));
}

}  // namespace audio
