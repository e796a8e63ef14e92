/*
 * Converts a planar 4:2:0 frame to NV12 by copying luma and interleaving U and V into one chroma
 * plane. Each chroma byte is shifted by 128 with wrap-around, so 0 becomes 128 and 0xF0 becomes
 * 112. Unless both chroma planes are given, only luma is written.
 */
#include <cstring>

#include "streaming_copy.h"
#include "video/decode/decoder_frame_transfer.h"

#if defined(__SSSE3__) || defined(__AVX2__)
#include <tmmintrin.h>
#define VIDEO_CONVERT_SSE 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#define VIDEO_CONVERT_SSE 1
#endif

namespace video {

void convertYUV420PtoNV12(const YUV420PPlanes& planes, uint8_t* luma, uint32_t lumaPitch, uint8_t* chroma,
                          uint32_t chromaPitch) {
  // Without padding on either side the plane is one block; otherwise rows are copied singly to
  // skip the padding.
  if (planes.strideY == planes.width && lumaPitch == planes.width)
    streamingCopy(luma, planes.Y, static_cast<size_t>(planes.width) * planes.height);
  else
    for (uint32_t y = 0; y < planes.height; ++y)
      streamingCopy(luma + static_cast<size_t>(y) * lumaPitch, planes.Y + static_cast<size_t>(y) * planes.strideY,
                    planes.width);
  if (!planes.U || !planes.V) {
    streamingFence();
    return;
  }
  const uint32_t cw = planes.width / 2, ch = planes.height / 2;
  for (uint32_t y = 0; y < ch; ++y) {
    const uint8_t* u = planes.U + static_cast<size_t>(y) * planes.strideU;
    const uint8_t* v = planes.V + static_cast<size_t>(y) * planes.strideV;
    uint8_t* out = chroma + static_cast<size_t>(y) * chromaPitch;
#ifdef VIDEO_CONVERT_SSE
    // Each step takes 8 pairs, so other widths use the scalar loop: width 1920 gives cw 960 and
    // 120 steps, width 1000 gives 500 and the fallback.
    if (cw % 8 == 0) {
      const bool aligned = reinterpret_cast<uintptr_t>(out) % 16 == 0;
      const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
      for (uint32_t x = 0; x < cw; x += 8) {
        const __m128i uu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x));
        const __m128i vv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x));
        const __m128i mixed = _mm_add_epi8(_mm_unpacklo_epi8(uu, vv), bias);
        // The stream store requires 16-byte alignment; the address advances by 16 per step, so
        // testing the row start covers the row.
        if (aligned) _mm_stream_si128(reinterpret_cast<__m128i*>(out + 2 * x), mixed);
        else _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), mixed);
      }
      continue;
    }
#endif
    for (uint32_t x = 0; x < cw; ++x) {
      out[2 * x] = static_cast<uint8_t>(u[x] + 128);
      out[2 * x + 1] = static_cast<uint8_t>(v[x] + 128);
    }
  }
  streamingFence();
}

}  // namespace video
