/*
 * Copies a run of bytes with SSE2 streaming stores, or with plain memcpy where SSE2 is absent, and
 * offers the fence that must follow before another thread reads the result.
 */
#include "streaming_copy.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace video {

void streamingCopy(uint8_t* dst, const uint8_t* src, size_t bytes) {
#if defined(__SSE2__)
  // Plain stores up to the first 16-byte boundary of the destination, then 64 bytes a step.
  const size_t head = std::min<size_t>(bytes, (16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16);
  // _mm_stream_si128 needs an aligned destination: one at 16n + 5 gets up to 11 bytes here, an
  // aligned one none.
  std::memcpy(dst, src, head);
  dst += head;
  src += head;
  bytes -= head;
  for (; bytes >= 64; bytes -= 64, dst += 64, src += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
  }
#endif
  // The last 0 to 63 bytes, or everything without SSE2.
  std::memcpy(dst, src, bytes);
}

void streamingFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace video
