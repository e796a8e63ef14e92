#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "graphics/linux/cache_share.h"
#include "graphics/linux/convert_libyuv.h"
#include "graphics/linux/convert_shrink.h"
#include "graphics/linux/image_kernels.h"
#include "graphics/rhi/imageprocessing_constants.h"

namespace rhi::kernels {

namespace {

using gfx::ConvertConstants;

uint8_t unorm8(float v) {
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

uint32_t packPixel(bool bgra, uint8_t r, uint8_t g, uint8_t b) {
  return bgra ? (uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | 0xFF000000u)
              : (uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 0xFF000000u);
}

bool targetIsBgra(const DrawState& state) {
  FATAL_ASSERT_MSG(state.targetFormat == FORMAT_B8G8R8A8_UNORM || state.targetFormat == FORMAT_R8G8B8A8_UNORM,
                   "Unsupported render target format");
  return state.targetFormat == FORMAT_B8G8R8A8_UNORM;
}

uint32_t* targetRow(const DrawState& state, int32_t y) {
  return reinterpret_cast<uint32_t*>(state.target.data + uint64_t(y) * state.target.rowPitch);
}

// The value of a texel channel as the sampler returns it.
struct DecodeTable {
  float v[256];
};

const DecodeTable& decodeTable(uint32_t format) {
  static const DecodeTable unorm = [] {
    DecodeTable t;
    for (int i = 0; i < 256; ++i) t.v[i] = i / 255.0f;
    return t;
  }();
  static const DecodeTable snorm = [] {
    DecodeTable t;
    for (int i = 0; i < 256; ++i) t.v[i] = std::max(static_cast<int8_t>(i) / 127.0f, -1.0f);
    return t;
  }();
  bool isSigned = format == FORMAT_R8_SNORM || format == FORMAT_R8G8_SNORM || format == FORMAT_R8G8B8A8_SNORM;
  return isSigned ? snorm : unorm;
}

// One axis of a texture fetch: the two texels and the weight (0 to 256) of the second.
struct Tap {
  int32_t i0, i1;
  int32_t w;
};

Tap tapAt(float coord, int32_t size, bool linear) {
  if (!linear) {
    int32_t i = static_cast<int32_t>(std::floor(coord * size));
    i = std::clamp(i, 0, size - 1);
    return {i, i, 0};
  }
  float f = coord * size - 0.5f;
  float fl = std::floor(f);
  int32_t i0 = static_cast<int32_t>(fl);
  int32_t w = static_cast<int32_t>((f - fl) * 256.0f + 0.5f);
  return {std::clamp(i0, 0, size - 1), std::clamp(i0 + 1, 0, size - 1), w};
}

float fetch(const CpuImage& image, const DecodeTable& table, uint32_t channels, uint32_t channel, const Tap& tx,
            const Tap& ty) {
  const uint8_t* r0 = image.data + uint64_t(ty.i0) * image.rowPitch;
  const uint8_t* r1 = image.data + uint64_t(ty.i1) * image.rowPitch;
  float a = table.v[r0[tx.i0 * channels + channel]], b = table.v[r0[tx.i1 * channels + channel]];
  float c = table.v[r1[tx.i0 * channels + channel]], d = table.v[r1[tx.i1 * channels + channel]];
  float wx = tx.w / 256.0f, wy = ty.w / 256.0f;
  float top = a + (b - a) * wx, bottom = c + (d - c) * wx;
  return top + (bottom - top) * wy;
}

struct ColourRows {
  float m[12];
  float unpack[4];
};

void toRgb(const ColourRows& k, float y, float u, float v, float* rgb) {
  u = u * k.unpack[0] + k.unpack[2];
  v = v * k.unpack[1] + k.unpack[3];
  for (int row = 0; row < 3; ++row) rgb[row] = k.m[row * 4] * y + k.m[row * 4 + 1] * u + k.m[row * 4 + 2] * v + k.m[row * 4 + 3];
}

ColourRows colourRows(const ConvertConstants& c) {
  ColourRows k;
  std::memcpy(k.m, c.colorTransferMatrix, sizeof(k.m));
  std::memcpy(k.unpack, c.chromaUnpackTransform, sizeof(k.unpack));
  return k;
}

const ConvertConstants& convertConstants(const DrawState& state) {
  FATAL_ASSERT(state.constants[0] && state.constantSizes[0] >= sizeof(ConvertConstants));
  return *reinterpret_cast<const ConvertConstants*>(state.constants[0]);
}

// The quad's texture coordinate of a pixel centre.
float tCoord(int32_t pixel, float origin, float extent) { return (pixel + 0.5f - origin) / extent; }

// ---- NV12 and luma + chroma pairs, point sampled one texel per pixel -------------------------

// Fixed point with 5 fractional bits in 16-bit lanes. Luma term: (Y · 257 · yk) >> 16. Chroma
// values are centred bytes (U − 128 for unsigned chroma; the signed byte, clamped to −127, for
// signed chroma); each term is the rounded high half (u · 256 · k + 2^14) >> 15. The bias holds the
// centring, the matrix offset and the rounding of the final shift.
struct FixedRows {
  uint16_t yk;
  int16_t ku[3], kv[3], bias[3];
  bool sharedLuma;  // the three rows weigh luma alike (true for every matrix of the table)
};

constexpr int FRACTION_BITS = 5;

FixedRows fixedRows(const ColourRows& k, bool signedChroma) {
  const double one = 1 << FRACTION_BITS;
  FixedRows f;
  for (int row = 0; row < 3; ++row) {
    const float* m = &k.m[row * 4];
    double cu, cv, bias = 255.0 * m[3] + 0.5;
    if (signedChroma) {
      cu = 255.0 * m[1] * k.unpack[0] / 127.0;
      cv = 255.0 * m[2] * k.unpack[1] / 127.0;
      bias += 255.0 * (m[1] * k.unpack[2] + m[2] * k.unpack[3]);
    } else {
      cu = m[1] * k.unpack[0];
      cv = m[2] * k.unpack[1];
      bias += m[1] * (128.0 * k.unpack[0] + 255.0 * k.unpack[2]) + m[2] * (128.0 * k.unpack[1] + 255.0 * k.unpack[3]);
    }
    f.ku[row] = static_cast<int16_t>(std::lround(cu * one * 128.0));
    f.kv[row] = static_cast<int16_t>(std::lround(cv * one * 128.0));
    f.bias[row] = static_cast<int16_t>(std::lround(bias * one));
  }
  f.yk = static_cast<uint16_t>(std::lround(k.m[0] * one * 65536.0 / 257.0));
  f.sharedLuma = k.m[0] == k.m[4] && k.m[4] == k.m[8];
  return f;
}

inline int32_t centred(uint8_t c, bool signedChroma) {
  if (!signedChroma) return int32_t(c) - 128;
  int32_t s = static_cast<int8_t>(c);
  return s < -127 ? -127 : s;
}

inline int32_t lumaTerm(uint8_t y, uint16_t yk) { return int32_t((uint32_t(y) * 257u * yk) >> 16); }

inline int32_t chromaTerm(int32_t c, int16_t k) { return (c * 256 * k + 16384) >> 15; }

inline uint32_t toByte(int32_t v) {
  v >>= FRACTION_BITS;
  return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline uint32_t convertOne(const FixedRows& f, uint8_t y, int32_t u, int32_t v, bool bgra) {
  int32_t yt = lumaTerm(y, f.yk);
  uint32_t ch[3];
  for (int row = 0; row < 3; ++row)
    ch[row] = toByte(yt + f.bias[row] + chromaTerm(u, f.ku[row]) + chromaTerm(v, f.kv[row]));
  return packPixel(bgra, uint8_t(ch[0]), uint8_t(ch[1]), uint8_t(ch[2]));
}

// The chroma of one row's pixel pairs: interleaved U, V bytes at u (NV12, luma + chroma), or, with
// SeparateUV, U and V in planes of their own.
struct ChromaRow {
  const uint8_t* u;
  const uint8_t* v;
};

template <bool SeparateUV>
inline ChromaRow skipPairs(ChromaRow c, int32_t pairs) {
  if constexpr (SeparateUV) return {c.u + pairs, c.v + pairs};
  return {c.u + 2 * pairs, nullptr};
}

// Pairs of pixels sharing one chroma sample, one at a time.
template <bool SeparateUV>
void convertPairsScalar(const uint8_t* __restrict luma, ChromaRow chroma, uint32_t* __restrict out, int32_t pairs,
                        const FixedRows& f, bool signedChroma, bool bgra) {
  for (int32_t i = 0; i < pairs; ++i) {
    uint8_t cu = SeparateUV ? chroma.u[i] : chroma.u[2 * i], cv = SeparateUV ? chroma.v[i] : chroma.u[2 * i + 1];
    int32_t u = centred(cu, signedChroma), v = centred(cv, signedChroma);
    out[2 * i] = convertOne(f, luma[2 * i], u, v, bgra);
    out[2 * i + 1] = convertOne(f, luma[2 * i + 1], u, v, bgra);
  }
}

inline int64_t load64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline int32_t load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// Chroma bytes of 4 pairs per 128-bit lane placed in the high byte of 16-bit lanes, each pair's
// value repeated for its two pixels: u · 256 and v · 256 as signed words.
#define CHROMA_MASK(o) \
  (char)0x80, char(o), (char)0x80, char(o), (char)0x80, char(o + 2), (char)0x80, char(o + 2), (char)0x80, char(o + 4), \
      (char)0x80, char(o + 4), (char)0x80, char(o + 6), (char)0x80, char(o + 6)

template <bool UseU, bool UseV>
__attribute__((target("avx2"))) inline __m256i channel256(__m256i yt, __m256i bias, __m256i u, __m256i ku, __m256i v,
                                                          __m256i kv) {
  __m256i sum = _mm256_add_epi16(yt, bias);
  if constexpr (UseU) sum = _mm256_add_epi16(sum, _mm256_mulhrs_epi16(u, ku));
  if constexpr (UseV) sum = _mm256_add_epi16(sum, _mm256_mulhrs_epi16(v, kv));
  return _mm256_srai_epi16(sum, FRACTION_BITS);
}

template <bool UseU, bool UseV>
__attribute__((target("avx512bw"))) inline __m512i channel512(__m512i yt, __m512i bias, __m512i u, __m512i ku,
                                                              __m512i v, __m512i kv) {
  __m512i sum = _mm512_add_epi16(yt, bias);
  if constexpr (UseU) sum = _mm512_add_epi16(sum, _mm512_mulhrs_epi16(u, ku));
  if constexpr (UseV) sum = _mm512_add_epi16(sum, _mm512_mulhrs_epi16(v, kv));
  return _mm512_srai_epi16(sum, FRACTION_BITS);
}

alignas(64) const char kTakeU[64] = {CHROMA_MASK(0), CHROMA_MASK(8), CHROMA_MASK(0), CHROMA_MASK(0)};
alignas(64) const char kTakeV[64] = {CHROMA_MASK(1), CHROMA_MASK(9), CHROMA_MASK(1), CHROMA_MASK(1)};

// The same words from a plane of U or V bytes: 128-bit lane k takes bytes 4k to 4k + 3.
#define PLANE_MASK(o) \
  (char)0x80, char(o), (char)0x80, char(o), (char)0x80, char(o + 1), (char)0x80, char(o + 1), (char)0x80, char(o + 2), \
      (char)0x80, char(o + 2), (char)0x80, char(o + 3), (char)0x80, char(o + 3)

alignas(64) const char kSpreadPlane[64] = {PLANE_MASK(0), PLANE_MASK(4), PLANE_MASK(8), PLANE_MASK(12)};

// Chroma bytes centred: signed ones no lower than -127, unsigned ones less 128. No branch: the
// flip and the floor leave each kind as the other needs it.
__attribute__((target("avx2"))) inline __m256i centred256(__m256i c, bool signedChroma) {
  __m256i flip = _mm256_set1_epi8(signedChroma ? 0 : char(0x80)), floor = _mm256_set1_epi8(signedChroma ? -127 : -128);
  return _mm256_max_epi8(_mm256_xor_si256(c, flip), floor);
}

__attribute__((target("avx512bw"))) inline __m512i centred512(__m512i c, bool signedChroma) {
  __m512i flip = _mm512_set1_epi8(signedChroma ? 0 : char(0x80)), floor = _mm512_set1_epi8(signedChroma ? -127 : -128);
  return _mm512_max_epi8(_mm512_xor_si512(c, flip), floor);
}

__attribute__((target("ssse3"))) inline __m128i centred128(__m128i c, bool signedChroma) {
  // Signed bytes of -128 go up by one (SSE2 has no signed byte maximum).
  __m128i flip = _mm_set1_epi8(signedChroma ? 0 : char(0x80)), bump = _mm_set1_epi8(signedChroma ? 1 : 0);
  c = _mm_xor_si128(c, flip);
  return _mm_add_epi8(c, _mm_and_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(char(0x80))), bump));
}

// Sixteen pixels a step in 16-bit lanes; the same arithmetic as convertOne. Sparse: red takes no
// U and blue no V (every matrix of the table).
template <bool Sparse, bool SeparateUV>
__attribute__((target("avx2"))) void convertPairsAvx2(const uint8_t* __restrict luma, ChromaRow chroma,
                                                      uint32_t* __restrict out, int32_t pairs, const FixedRows& f,
                                                      bool signedChroma, bool bgra) {
  const __m256i yk = _mm256_set1_epi16(static_cast<int16_t>(f.yk));
  const __m256i kur = _mm256_set1_epi16(f.ku[0]), kvr = _mm256_set1_epi16(f.kv[0]);
  const __m256i kug = _mm256_set1_epi16(f.ku[1]), kvg = _mm256_set1_epi16(f.kv[1]);
  const __m256i kub = _mm256_set1_epi16(f.ku[2]), kvb = _mm256_set1_epi16(f.kv[2]);
  const __m256i br = _mm256_set1_epi16(f.bias[0]), bg = _mm256_set1_epi16(f.bias[1]), bb = _mm256_set1_epi16(f.bias[2]);
  const __m256i alpha = _mm256_set1_epi16(255);
  const __m256i takeU = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTakeU));
  const __m256i takeV = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTakeV));
  const __m256i spreadPlane = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpreadPlane));
  int32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m256i y = _mm256_permute4x64_epi64(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 2 * i))), 0xD8);
    __m256i yt = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(y, y), yk);
    __m256i u, v;
    if constexpr (SeparateUV) {
      u = _mm256_shuffle_epi8(centred256(_mm256_set1_epi64x(load64(chroma.u + i)), signedChroma), spreadPlane);
      v = _mm256_shuffle_epi8(centred256(_mm256_set1_epi64x(load64(chroma.v + i)), signedChroma), spreadPlane);
    } else {
      __m256i c = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.u + 2 * i)));
      c = centred256(c, signedChroma);
      u = _mm256_shuffle_epi8(c, takeU);
      v = _mm256_shuffle_epi8(c, takeV);
    }
    __m256i r = channel256<!Sparse, true>(yt, br, u, kur, v, kvr);
    __m256i g = channel256<true, true>(yt, bg, u, kug, v, kvg);
    __m256i b = channel256<true, !Sparse>(yt, bb, u, kub, v, kvb);
    __m256i c0 = bgra ? b : r, c2 = bgra ? r : b;
    // Saturate to bytes, then interleave to four bytes a pixel.
    __m256i p01 = _mm256_packus_epi16(c0, g);      // per lane: c0 × 8, g × 8
    __m256i p2a = _mm256_packus_epi16(c2, alpha);  // per lane: c2 × 8, 255 × 8
    __m256i q01 = _mm256_unpacklo_epi8(p01, _mm256_srli_si256(p01, 8));
    __m256i q2a = _mm256_unpacklo_epi8(p2a, _mm256_srli_si256(p2a, 8));
    __m256i lo = _mm256_unpacklo_epi16(q01, q2a), hi = _mm256_unpackhi_epi16(q01, q2a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  convertPairsScalar<SeparateUV>(luma + 2 * i, skipPairs<SeparateUV>(chroma, i), out + 2 * i, pairs - i, f,
                                 signedChroma, bgra);
}

// Chroma terms of 16 pairs, one word a pair, with the bias: the sum convertOne takes before the
// luma term, added in another order (16-bit lanes wrap alike in any order).
template <bool UseU, bool UseV>
__attribute__((target("avx2"))) inline __m256i chromaTerms256(__m256i bias, __m256i u, __m256i ku, __m256i v,
                                                              __m256i kv) {
  __m256i sum = bias;
  if constexpr (UseU) sum = _mm256_add_epi16(sum, _mm256_mulhrs_epi16(u, ku));
  if constexpr (UseV) sum = _mm256_add_epi16(sum, _mm256_mulhrs_epi16(v, kv));
  return sum;
}

// One channel of 32 pixels, as two registers of words, saturated to bytes.
__attribute__((target("avx2"))) inline __m256i channelBytes256(__m256i ytLo, __m256i ytHi, __m256i cLo, __m256i cHi) {
  return _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(ytLo, cLo), FRACTION_BITS),
                             _mm256_srai_epi16(_mm256_add_epi16(ytHi, cHi), FRACTION_BITS));
}

// The pixel order of the row-pair kernel's words: pixels 0-3 and 8-11 of 16 in the low lane, 4-7
// and 12-15 in the high one. The in-lane packs and unpacks then leave whole pixels in memory order.
// Chroma: dwords (two pairs each) 0, 2, 4, 6 into the low lane and 1, 3, 5, 7 into the high one.
alignas(32) const int32_t kChromaOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
// Luma: 16 bytes in both lanes, each pixel's byte into both bytes of its word (Y · 257).
alignas(32) const char kLumaOrder[32] = {0, 0, 1, 1, 2, 2, 3, 3, 8, 8, 9, 9, 10, 10, 11, 11,
                                         4, 4, 5, 5, 6, 6, 7, 7, 12, 12, 13, 13, 14, 14, 15, 15};

// Two rows that share a chroma row, 32 pixels of each a step: the chroma terms are made once a pair
// for both rows and spread to its pixels afterwards; the same arithmetic as convertOne. Streaming
// writes the pixels past the caches, from the first 32-byte boundary of the rows on.
template <bool Sparse, bool SeparateUV, bool Streaming>
__attribute__((target("avx2"))) void convertRowPairAvx2(const uint8_t* const luma[2], ChromaRow chroma,
                                                        uint32_t* const out[2], int32_t pairs, const FixedRows& f,
                                                        bool signedChroma, bool bgra) {
  const __m256i yk = _mm256_set1_epi16(static_cast<int16_t>(f.yk));
  const __m256i kur = _mm256_set1_epi16(f.ku[0]), kvr = _mm256_set1_epi16(f.kv[0]);
  const __m256i kug = _mm256_set1_epi16(f.ku[1]), kvg = _mm256_set1_epi16(f.kv[1]);
  const __m256i kub = _mm256_set1_epi16(f.ku[2]), kvb = _mm256_set1_epi16(f.kv[2]);
  const __m256i br = _mm256_set1_epi16(f.bias[0]), bg = _mm256_set1_epi16(f.bias[1]), bb = _mm256_set1_epi16(f.bias[2]);
  const __m256i alpha = _mm256_set1_epi8(char(0xFF)), highBytes = _mm256_set1_epi16(int16_t(0xFF00));
  const __m256i chromaOrder = _mm256_load_si256(reinterpret_cast<const __m256i*>(kChromaOrder));
  const __m256i lumaOrder = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLumaOrder));
  int32_t i = 0;
  if constexpr (Streaming) {
    // Both rows lie alike against 32-byte boundaries (the caller's condition).
    i = std::min(pairs, static_cast<int32_t>((-reinterpret_cast<uintptr_t>(out[0]) & 31) / 8));
    for (int row = 0; row < 2; ++row)
      convertPairsScalar<SeparateUV>(luma[row], chroma, out[row], i, f, signedChroma, bgra);
  }
  for (; i + 16 <= pairs; i += 16) {
    __m256i c;
    if constexpr (SeparateUV) {
      const __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.u + i));
      const __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.v + i));
      c = _mm256_set_m128i(_mm_unpackhi_epi8(u8, v8), _mm_unpacklo_epi8(u8, v8));
    } else {
      c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma.u + 2 * i));
    }
    c = centred256(_mm256_permutevar8x32_epi32(c, chromaOrder), signedChroma);
    // Per pair: u · 256 and v · 256 as signed words.
    const __m256i u = _mm256_slli_epi16(c, 8), v = _mm256_and_si256(c, highBytes);
    const __m256i cr = chromaTerms256<!Sparse, true>(br, u, kur, v, kvr);
    const __m256i cg = chromaTerms256<true, true>(bg, u, kug, v, kvg);
    const __m256i cb = chromaTerms256<true, !Sparse>(bb, u, kub, v, kvb);
    const __m256i c0 = bgra ? cb : cr, c2 = bgra ? cr : cb;
    // Low: pixels 0-15 of the step, high: 16-31.
    const __m256i c0Lo = _mm256_unpacklo_epi16(c0, c0), c0Hi = _mm256_unpackhi_epi16(c0, c0);
    const __m256i gLo = _mm256_unpacklo_epi16(cg, cg), gHi = _mm256_unpackhi_epi16(cg, cg);
    const __m256i c2Lo = _mm256_unpacklo_epi16(c2, c2), c2Hi = _mm256_unpackhi_epi16(c2, c2);
    for (int row = 0; row < 2; ++row) {
      const __m128i* y = reinterpret_cast<const __m128i*>(luma[row] + 2 * i);
      const __m256i yLo = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(y)), lumaOrder);
      const __m256i yHi = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(y + 1)), lumaOrder);
      const __m256i ytLo = _mm256_mulhi_epu16(yLo, yk), ytHi = _mm256_mulhi_epu16(yHi, yk);
      const __m256i p0 = channelBytes256(ytLo, ytHi, c0Lo, c0Hi);
      const __m256i pg = channelBytes256(ytLo, ytHi, gLo, gHi);
      const __m256i p2 = channelBytes256(ytLo, ytHi, c2Lo, c2Hi);
      const __m256i q0 = _mm256_unpacklo_epi8(p0, pg), q1 = _mm256_unpackhi_epi8(p0, pg);
      const __m256i a0 = _mm256_unpacklo_epi8(p2, alpha), a1 = _mm256_unpackhi_epi8(p2, alpha);
      const __m256i pixels[4] = {_mm256_unpacklo_epi16(q0, a0), _mm256_unpackhi_epi16(q0, a0),
                                 _mm256_unpacklo_epi16(q1, a1), _mm256_unpackhi_epi16(q1, a1)};
      __m256i* o = reinterpret_cast<__m256i*>(out[row] + 2 * i);
      for (int k = 0; k < 4; ++k) {
        if constexpr (Streaming) _mm256_stream_si256(o + k, pixels[k]);
        else _mm256_storeu_si256(o + k, pixels[k]);
      }
    }
  }
  for (int row = 0; row < 2; ++row)
    convertPairsAvx2<Sparse, SeparateUV>(luma[row] + 2 * i, skipPairs<SeparateUV>(chroma, i), out[row] + 2 * i,
                                         pairs - i, f, signedChroma, bgra);
}

template <bool UseU, bool UseV>
__attribute__((target("ssse3"))) inline __m128i channel128(__m128i yt, __m128i bias, __m128i u, __m128i ku, __m128i v,
                                                           __m128i kv) {
  __m128i sum = _mm_add_epi16(yt, bias);
  if constexpr (UseU) sum = _mm_add_epi16(sum, _mm_mulhrs_epi16(u, ku));
  if constexpr (UseV) sum = _mm_add_epi16(sum, _mm_mulhrs_epi16(v, kv));
  return _mm_srai_epi16(sum, FRACTION_BITS);
}

// Eight pixels a step for processors without AVX2; the same arithmetic.
template <bool Sparse, bool SeparateUV>
__attribute__((target("ssse3"))) void convertPairsSsse3(const uint8_t* __restrict luma, ChromaRow chroma,
                                                        uint32_t* __restrict out, int32_t pairs, const FixedRows& f,
                                                        bool signedChroma, bool bgra) {
  const __m128i yk = _mm_set1_epi16(static_cast<int16_t>(f.yk));
  const __m128i kur = _mm_set1_epi16(f.ku[0]), kvr = _mm_set1_epi16(f.kv[0]);
  const __m128i kug = _mm_set1_epi16(f.ku[1]), kvg = _mm_set1_epi16(f.kv[1]);
  const __m128i kub = _mm_set1_epi16(f.ku[2]), kvb = _mm_set1_epi16(f.kv[2]);
  const __m128i br = _mm_set1_epi16(f.bias[0]), bg = _mm_set1_epi16(f.bias[1]), bb = _mm_set1_epi16(f.bias[2]);
  const __m128i alpha = _mm_set1_epi16(255), zero = _mm_setzero_si128();
  const __m128i takeU = _mm_load_si128(reinterpret_cast<const __m128i*>(kTakeU));
  const __m128i takeV = _mm_load_si128(reinterpret_cast<const __m128i*>(kTakeV));
  const __m128i spreadPlane = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreadPlane));
  int32_t i = 0;
  for (; i + 4 <= pairs; i += 4) {
    __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + 2 * i)), zero);
    __m128i yt = _mm_mulhi_epu16(_mm_or_si128(y, _mm_slli_epi16(y, 8)), yk);
    __m128i u, v;
    if constexpr (SeparateUV) {
      u = _mm_shuffle_epi8(centred128(_mm_cvtsi32_si128(load32(chroma.u + i)), signedChroma), spreadPlane);
      v = _mm_shuffle_epi8(centred128(_mm_cvtsi32_si128(load32(chroma.v + i)), signedChroma), spreadPlane);
    } else {
      __m128i c = centred128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma.u + 2 * i)), signedChroma);
      u = _mm_shuffle_epi8(c, takeU);
      v = _mm_shuffle_epi8(c, takeV);
    }
    __m128i r = channel128<!Sparse, true>(yt, br, u, kur, v, kvr);
    __m128i g = channel128<true, true>(yt, bg, u, kug, v, kvg);
    __m128i b = channel128<true, !Sparse>(yt, bb, u, kub, v, kvb);
    __m128i c0 = bgra ? b : r, c2 = bgra ? r : b;
    __m128i p01 = _mm_packus_epi16(c0, g), p2a = _mm_packus_epi16(c2, alpha);
    __m128i q01 = _mm_unpacklo_epi8(p01, _mm_srli_si128(p01, 8));
    __m128i q2a = _mm_unpacklo_epi8(p2a, _mm_srli_si128(p2a, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(q01, q2a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 4), _mm_unpackhi_epi16(q01, q2a));
  }
  convertPairsScalar<SeparateUV>(luma + 2 * i, skipPairs<SeparateUV>(chroma, i), out + 2 * i, pairs - i, f,
                                 signedChroma, bgra);
}

// Byte indices for the AVX-512 VBMI kernel: luma k into both bytes of word k (Y · 257); the chroma
// byte of pixel k's pair (U at 2 (k / 2), V one after) into the high byte of word k; and the
// interleave of two packed registers (per 128-bit lane eight bytes of the first channel, eight of
// the second) into four-byte pixels, for pixels 0-15 and 16-31.
struct VbmiIndices {
  alignas(64) uint8_t luma[64], u[64], v[64], first[64], second[64];
};

constexpr VbmiIndices vbmiIndices() {
  VbmiIndices t{};
  for (int k = 0; k < 32; ++k) {
    t.luma[2 * k] = t.luma[2 * k + 1] = uint8_t(k);
    t.u[2 * k] = t.v[2 * k] = 0;
    t.u[2 * k + 1] = uint8_t(2 * (k / 2));
    t.v[2 * k + 1] = uint8_t(2 * (k / 2) + 1);
  }
  for (int j = 0; j < 32; ++j) {
    const int at = 16 * (j / 8) + j % 8;  // the pixel's byte of the first channel in its packed register
    uint8_t* out = j < 16 ? &t.first[4 * j] : &t.second[4 * (j - 16)];
    out[0] = uint8_t(at);            // c0 from the first register
    out[1] = uint8_t(at + 8);        // green
    out[2] = uint8_t(64 + at);       // c2 from the second register
    out[3] = uint8_t(64 + at + 8);   // alpha
  }
  return t;
}

constexpr VbmiIndices VBMI = vbmiIndices();

// Thirty-two pixels a step with byte permutes (one for luma, two for chroma, two to interleave the
// packed channels); the same arithmetic again. GCC's own casts and permutes start from an
// undefined register, which it then takes for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool Sparse, bool SeparateUV>
__attribute__((target("avx512bw,avx512vbmi"))) void convertPairsVbmi(const uint8_t* __restrict luma,
                                                                     ChromaRow chroma, uint32_t* __restrict out,
                                                                     int32_t pairs, const FixedRows& f,
                                                                     bool signedChroma, bool bgra) {
  const __m512i yk = _mm512_set1_epi16(static_cast<int16_t>(f.yk));
  const __m512i kur = _mm512_set1_epi16(f.ku[0]), kvr = _mm512_set1_epi16(f.kv[0]);
  const __m512i kug = _mm512_set1_epi16(f.ku[1]), kvg = _mm512_set1_epi16(f.kv[1]);
  const __m512i kub = _mm512_set1_epi16(f.ku[2]), kvb = _mm512_set1_epi16(f.kv[2]);
  const __m512i br = _mm512_set1_epi16(f.bias[0]), bg = _mm512_set1_epi16(f.bias[1]), bb = _mm512_set1_epi16(f.bias[2]);
  const __m512i alpha = _mm512_set1_epi16(255);
  const __m512i lumaIndex = _mm512_load_si512(VBMI.luma);
  const __m512i uIndex = _mm512_load_si512(VBMI.u), vIndex = _mm512_load_si512(VBMI.v);
  const __m512i firstIndex = _mm512_load_si512(VBMI.first), secondIndex = _mm512_load_si512(VBMI.second);
  // Separate planes: U and V of pair k at byte k of their own loads, spread as the interleaved
  // bytes would be.
  const __m512i planeIndex = _mm512_srli_epi16(uIndex, 1);
  constexpr __mmask64 HIGH_BYTES = 0xAAAAAAAAAAAAAAAAull;
  int32_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + 2 * i));
    const __m512i yt = _mm512_mulhi_epu16(_mm512_permutexvar_epi8(lumaIndex, _mm512_castsi256_si512(y8)), yk);
    __m512i u, v;
    if constexpr (SeparateUV) {
      const __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.u + i));
      const __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.v + i));
      u = _mm512_maskz_permutexvar_epi8(HIGH_BYTES, planeIndex, centred512(_mm512_castsi128_si512(u8), signedChroma));
      v = _mm512_maskz_permutexvar_epi8(HIGH_BYTES, planeIndex, centred512(_mm512_castsi128_si512(v8), signedChroma));
    } else {
      const __m256i uv8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma.u + 2 * i));
      const __m512i c = centred512(_mm512_castsi256_si512(uv8), signedChroma);
      u = _mm512_maskz_permutexvar_epi8(HIGH_BYTES, uIndex, c);
      v = _mm512_maskz_permutexvar_epi8(HIGH_BYTES, vIndex, c);
    }
    __m512i r = channel512<!Sparse, true>(yt, br, u, kur, v, kvr);
    __m512i g = channel512<true, true>(yt, bg, u, kug, v, kvg);
    __m512i b = channel512<true, !Sparse>(yt, bb, u, kub, v, kvb);
    const __m512i c0 = bgra ? b : r, c2 = bgra ? r : b;
    const __m512i p01 = _mm512_packus_epi16(c0, g);      // per lane: c0 × 8, g × 8
    const __m512i p2a = _mm512_packus_epi16(c2, alpha);  // per lane: c2 × 8, 255 × 8
    _mm512_storeu_si512(out + 2 * i, _mm512_permutex2var_epi8(p01, firstIndex, p2a));
    _mm512_storeu_si512(out + 2 * i + 16, _mm512_permutex2var_epi8(p01, secondIndex, p2a));
  }
  convertPairsScalar<SeparateUV>(luma + 2 * i, skipPairs<SeparateUV>(chroma, i), out + 2 * i, pairs - i, f,
                                 signedChroma, bgra);
}

#pragma GCC diagnostic pop

using PairsFn = void (*)(const uint8_t*, ChromaRow, uint32_t*, int32_t, const FixedRows&, bool, bool);
using RowPairFn = void (*)(const uint8_t* const[2], ChromaRow, uint32_t* const[2], int32_t, const FixedRows&, bool,
                           bool);

// Two rows through a kernel of one row.
template <PairsFn Pairs>
void eachRow(const uint8_t* const luma[2], ChromaRow chroma, uint32_t* const out[2], int32_t pairs, const FixedRows& f,
             bool signedChroma, bool bgra) {
  for (int row = 0; row < 2; ++row) Pairs(luma[row], chroma, out[row], pairs, f, signedChroma, bgra);
}

struct RowKernels {
  PairsFn one;
  RowPairFn two;           // rows sharing a chroma row
  RowPairFn twoStreaming;  // the same, writing past the caches where the kernel can
};

template <bool Sparse, bool SeparateUV>
RowKernels rowKernels(uint32_t bits) {
  if (bits >= 512) {
    constexpr RowPairFn two = &eachRow<&convertPairsVbmi<Sparse, SeparateUV>>;
    return {&convertPairsVbmi<Sparse, SeparateUV>, two, two};
  }
  if (bits >= 256) {
    return {&convertPairsAvx2<Sparse, SeparateUV>, &convertRowPairAvx2<Sparse, SeparateUV, false>,
            &convertRowPairAvx2<Sparse, SeparateUV, true>};
  }
  if (bits >= 128) {
    constexpr RowPairFn two = &eachRow<&convertPairsSsse3<Sparse, SeparateUV>>;
    return {&convertPairsSsse3<Sparse, SeparateUV>, two, two};
  }
  constexpr RowPairFn two = &eachRow<&convertPairsScalar<SeparateUV>>;
  return {&convertPairsScalar<SeparateUV>, two, two};
}

// The widest forms the device allows.
RowKernels rowKernels(const FixedRows& f, uint32_t bits, bool separateUV) {
  const bool sparse = f.ku[0] == 0 && f.kv[2] == 0;
  if (separateUV) return sparse ? rowKernels<true, true>(bits) : rowKernels<false, true>(bits);
  return sparse ? rowKernels<true, false>(bits) : rowKernels<false, false>(bits);
}

struct DirectJob {
  const DrawState* state;
  FixedRows rows;
  RowKernels kernels;
  bool signedChroma;
  bool separateUV;  // U and V in views 1 and 2, else interleaved in view 1
  bool bgra;
  bool streaming;   // the target is larger than a processor's share of the last-level cache
  int32_t dx, dy;   // source texel = target pixel + (dx, dy)
};

void convertPixel(const DirectJob& job, const uint8_t* luma, ChromaRow chroma, int32_t sx, uint32_t* out) {
  int32_t pair = sx >> 1;
  uint8_t cu = job.separateUV ? chroma.u[pair] : chroma.u[pair * 2];
  uint8_t cv = job.separateUV ? chroma.v[pair] : chroma.u[pair * 2 + 1];
  *out = convertOne(job.rows, luma[sx], centred(cu, job.signedChroma), centred(cv, job.signedChroma), job.bgra);
}

const uint8_t* planeRow(const CpuImage& plane, int32_t row) { return plane.data + uint64_t(row) * plane.rowPitch; }

// Source rows sy and sy + 1 share a chroma row when sy is even; such rows go through the kernel of
// two rows, which reads and weighs that chroma once.
void directRows(void* context, uint32_t first, uint32_t end) {
  const DirectJob& job = *static_cast<const DirectJob*>(context);
  const DrawState& s = *job.state;
  const int32_t left = s.pixels.left, right = s.pixels.right;
  // A first pixel that shares its pair with no pixel of the rectangle, the pairs, a last lone pixel.
  const int32_t lead = (left + job.dx) & 1;
  const int32_t pairs = (right - left - lead) / 2;
  const bool tail = left + lead + 2 * pairs < right;
  const int32_t sx = left + lead + job.dx;
  // Streaming stores go to whole 32-byte blocks: both rows of a pair must lie alike against them,
  // and pairs of pixels (8 bytes) must reach the first boundary.
  const bool streaming = job.streaming && s.target.rowPitch % 32 == 0 &&
                         (reinterpret_cast<uintptr_t>(targetRow(s, 0) + left + lead) & 7) == 0;
  for (uint32_t row = first; row < end;) {
    const int32_t y = s.pixels.top + static_cast<int32_t>(row), sy = y + job.dy;
    const int32_t count = (sy & 1) == 0 && row + 1 < end ? 2 : 1;
    const ChromaRow chroma = {planeRow(s.views[1], sy >> 1), job.separateUV ? planeRow(s.views[2], sy >> 1) : nullptr};
    const uint8_t* luma[2] = {planeRow(s.views[0], sy), planeRow(s.views[0], sy + count - 1)};
    uint32_t* out[2] = {targetRow(s, y), targetRow(s, y + count - 1)};
    for (int32_t k = 0; k < count; ++k) {
      if (lead) convertPixel(job, luma[k], chroma, left + job.dx, &out[k][left]);
      if (tail) convertPixel(job, luma[k], chroma, right - 1 + job.dx, &out[k][right - 1]);
    }
    const ChromaRow from = job.separateUV ? skipPairs<true>(chroma, sx >> 1) : skipPairs<false>(chroma, sx >> 1);
    if (count == 2) {
      const uint8_t* const lumaAt[2] = {luma[0] + sx, luma[1] + sx};
      uint32_t* const outAt[2] = {out[0] + left + lead, out[1] + left + lead};
      (streaming ? job.kernels.twoStreaming : job.kernels.two)(lumaAt, from, outAt, pairs, job.rows, job.signedChroma,
                                                               job.bgra);
    } else {
      job.kernels.one(luma[0] + sx, from, out[0] + left + lead, pairs, job.rows, job.signedChroma, job.bgra);
    }
    row += uint32_t(count);
  }
  // Streaming stores are weakly ordered: the band's pixels are visible before it reports done.
  if (streaming) _mm_sfence();
}

// True when the viewport maps pixel centres one to one onto texels of the source rectangle.
bool oneToOne(const DrawState& s, const float* srcRect, const CpuImage& plane, int32_t* dx, int32_t* dy) {
  const Viewport& v = s.viewport;
  double left = double(srcRect[0]) * plane.width, top = double(srcRect[1]) * plane.height;
  double width = double(srcRect[2] - srcRect[0]) * plane.width, height = double(srcRect[3] - srcRect[1]) * plane.height;
  auto isInt = [](double d) { return std::fabs(d - std::round(d)) < 1e-3; };
  if (!isInt(left) || !isInt(top) || !isInt(v.x) || !isInt(v.y)) return false;
  if (std::fabs(width - v.width) > 1e-3 || std::fabs(height - v.height) > 1e-3) return false;
  *dx = static_cast<int32_t>(std::lround(left - v.x));
  *dy = static_cast<int32_t>(std::lround(top - v.y));
  int32_t sx0 = s.pixels.left + *dx, sy0 = s.pixels.top + *dy;
  return sx0 >= 0 && sy0 >= 0 && s.pixels.right + *dx <= int32_t(plane.width) &&
         s.pixels.bottom + *dy <= int32_t(plane.height);
}

// True when a chroma plane holds the samples of every source texel the direct path reads.
bool chromaCovers(const DrawState& s, const CpuImage& chroma, int32_t dx, int32_t dy) {
  return (s.pixels.right - 1 + dx) >> 1 < int32_t(chroma.width) && (s.pixels.bottom - 1 + dy) >> 1 < int32_t(chroma.height);
}

// ---- The general path: any scale, point or bilinear -------------------------------------------

struct SampledJob {
  const DrawState* state;
  ColourRows colour;
  bool linear;
  bool separateUV;
  bool bgra;
  bool peeking;
  float peekingColor[3];
};

void sampledRows(void* context, uint32_t first, uint32_t end) {
  const SampledJob& job = *static_cast<const SampledJob*>(context);
  const DrawState& s = *job.state;
  const ConvertConstants& c = convertConstants(s);
  const CpuImage& luma = s.views[0];
  // U: view 1, first of two channels or alone; V: its second channel or view 2.
  const CpuImage& chromaU = s.views[1];
  const CpuImage& chromaV = job.separateUV ? s.views[2] : s.views[1];
  const uint32_t channels = job.separateUV ? 1 : 2, vChannel = job.separateUV ? 0 : 1;
  const DecodeTable& lumaTable = decodeTable(luma.format);
  const DecodeTable& uTable = decodeTable(chromaU.format);
  const DecodeTable& vTable = decodeTable(chromaV.format);
  const Viewport& v = s.viewport;
  for (uint32_t row = first; row < end; ++row) {
    int32_t py = s.pixels.top + static_cast<int32_t>(row);
    float cy = c.srcRect[1] + (c.srcRect[3] - c.srcRect[1]) * tCoord(py, v.y, v.height);
    Tap ly = tapAt(cy, luma.height, job.linear);
    Tap uy = tapAt(cy, chromaU.height, job.linear), vy = tapAt(cy, chromaV.height, job.linear);
    uint32_t* out = targetRow(s, py);
    for (int32_t px = s.pixels.left; px < s.pixels.right; ++px) {
      float cx = c.srcRect[0] + (c.srcRect[2] - c.srcRect[0]) * tCoord(px, v.x, v.width);
      Tap lx = tapAt(cx, luma.width, job.linear);
      Tap ux = tapAt(cx, chromaU.width, job.linear), vx = tapAt(cx, chromaV.width, job.linear);
      float y = fetch(luma, lumaTable, 1, 0, lx, ly);
      float u = fetch(chromaU, uTable, channels, 0, ux, uy);
      float w = fetch(chromaV, vTable, channels, vChannel, vx, vy);
      float rgb[3];
      toRgb(job.colour, y, u, w, rgb);
      if (job.peeking) {
        // Sobel over the 3 × 3 luma neighbourhood, one texel apart.
        float n[3][3];
        for (int j = -1; j <= 1; ++j) {
          Tap ty = tapAt(cy + j * c.invPixelSize[1], luma.height, job.linear);
          for (int i = -1; i <= 1; ++i)
            n[j + 1][i + 1] = fetch(luma, lumaTable, 1, 0, tapAt(cx + i * c.invPixelSize[0], luma.width, job.linear), ty);
        }
        float gx = -n[0][0] + n[0][2] - 2 * n[1][0] + 2 * n[1][2] - n[2][0] + n[2][2];
        float gy = -n[0][0] - 2 * n[0][1] - n[0][2] + n[2][0] + 2 * n[2][1] + n[2][2];
        float m = std::sqrt(gx * gx + gy * gy);
        for (int ch = 0; ch < 3; ++ch) {
          float k = m * job.peekingColor[ch];
          rgb[ch] = rgb[ch] * (1 - k) + k;
        }
      }
      out[px] = packPixel(job.bgra, unorm8(rgb[0]), unorm8(rgb[1]), unorm8(rgb[2]));
    }
  }
}

uint32_t rowCount(const DrawState& s) { return static_cast<uint32_t>(s.pixels.bottom - s.pixels.top); }

// True when the viewport shows the source rectangle shrunk by 2^levels on both axes (levels 1 to
// MAX_SHRINK_LEVELS) from an even texel, every pixel's block inside the plane: the block of target
// pixel (x, y) starts at (2^levels x + ox, 2^levels y + oy).
bool shrunkByHalvings(const DrawState& s, const float* srcRect, const CpuImage& plane, int32_t* ox, int32_t* oy,
                      uint32_t* levels) {
  const Viewport& v = s.viewport;
  const double left = double(srcRect[0]) * plane.width, top = double(srcRect[1]) * plane.height;
  const double width = double(srcRect[2] - srcRect[0]) * plane.width;
  const double height = double(srcRect[3] - srcRect[1]) * plane.height;
  auto isInt = [](double d) { return std::fabs(d - std::round(d)) < 1e-3; };
  if (!isInt(left) || !isInt(top) || !isInt(v.x) || !isInt(v.y) || !(v.width > 0) || !(v.height > 0)) return false;
  for (uint32_t k = 1; k <= MAX_SHRINK_LEVELS; ++k) {
    const double b = double(1u << k);
    if (std::fabs(width - v.width * b) > 1e-3 || std::fabs(height - v.height * b) > 1e-3) continue;
    const int32_t l = int32_t(std::lround(left)), t = int32_t(std::lround(top));
    if (l % 2 != 0 || t % 2 != 0) return false;
    const int32_t bi = int32_t(1u << k);
    *ox = l - int32_t(std::lround(v.x)) * bi;
    *oy = t - int32_t(std::lround(v.y)) * bi;
    *levels = k;
    return s.pixels.left * bi + *ox >= 0 && s.pixels.top * bi + *oy >= 0 &&
           s.pixels.right * bi + *ox <= int32_t(plane.width) && s.pixels.bottom * bi + *oy <= int32_t(plane.height);
  }
  return false;
}

struct GenericRows {
  FixedRows rows;
  bool bgra;
};

void convertRowGeneric(const void* context, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out,
                       int32_t n) {
  const GenericRows& g = *static_cast<const GenericRows*>(context);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t pixel = convertOne(g.rows, y[i], int32_t(u[i]) - 128, int32_t(v[i]) - 128, g.bgra);
    std::memcpy(out + 4 * i, &pixel, sizeof(pixel));
  }
}

constexpr float UNSIGNED_UNPACK[4] = {1, 1, -0.5f, -0.5f};
constexpr float SIGNED_UNPACK[4] = {0.5f, 0.5f, 0, 0};

// Shrunk by halvings with bilinear chroma (see convertShrunk): libyuv's rows where it has the
// matrix, else the fixed-point rows. False, with nothing drawn, for chroma planes not exactly half
// the luma plane or an unpack other than the unsigned and signed standard ones.
bool convertShrunkBilinear(const DrawState& s, const ConvertConstants& c, bool separateUV, bool bgra, int32_t ox,
                           int32_t oy, uint32_t levels) {
  const CpuImage& luma = s.views[0];
  const CpuImage& chroma = s.views[1];
  const auto halves = [&](const CpuImage& plane) {
    return luma.width == 2 * plane.width && luma.height == 2 * plane.height;
  };
  if (!halves(chroma) || (separateUV && (!halves(s.views[2]) || s.views[2].format != chroma.format))) return false;
  const bool isSigned = chroma.format == FORMAT_R8G8_SNORM || chroma.format == FORMAT_R8_SNORM;
  if (std::memcmp(c.chromaUnpackTransform, isSigned ? SIGNED_UNPACK : UNSIGNED_UNPACK, sizeof UNSIGNED_UNPACK) != 0)
    return false;
  // Signed chroma is read flipped into the unsigned form.
  ColourRows colour = colourRows(c);
  std::memcpy(colour.unpack, UNSIGNED_UNPACK, sizeof UNSIGNED_UNPACK);
  GenericRows generic = {fixedRows(colour, false), bgra};
  RowConverter row = {&convertRowGeneric, &generic};
  if (!(bgra && libyuvRowConverter(c.colorTransferMatrix, &row)) && !generic.rows.sharedLuma) return false;
  convertShrunk(s, separateUV, isSigned ? 0x80 : 0, ox, oy, levels, row);
  return true;
}

// Luma in view 0; chroma interleaved in view 1, or with separateUV U in view 1 and V in view 2.
// One to one by point: the direct path; one to one with bilinear chroma: libyuv where it can;
// shrunk by halvings with bilinear chroma: box means of the one-to-one picture; anything else: the
// sampled path.
void planarConvert(const DrawState& s, bool peeking, bool separateUV) {
  FATAL_ASSERT(s.views[0].data && s.views[1].data && (!separateUV || s.views[2].data));
  const ConvertConstants& c = convertConstants(s);
  bool bgra = targetIsBgra(s);
  bool linear = s.samplers[0] && s.samplers[0]->minFilter == FILTER_LINEAR;
  int32_t dx, dy;
  uint32_t chromaFormat = s.views[1].format;
  bool isSigned = chromaFormat == FORMAT_R8G8_SNORM || chromaFormat == FORMAT_R8_SNORM;
  FixedRows rows = fixedRows(colourRows(c), isSigned);
  if (!peeking && !linear && rows.sharedLuma && oneToOne(s, c.srcRect, s.views[0], &dx, &dy) &&
      chromaCovers(s, s.views[1], dx, dy) && (!separateUV || chromaCovers(s, s.views[2], dx, dy))) {
    // A target larger than this processor's share of the last-level cache is written with streaming
    // stores: it would not stay cached until it is drawn anyway, and normal stores first read every
    // line they write. A smaller target is written normally and stays cached for the drawing.
    const uint64_t targetBytes = uint64_t(rowCount(s)) * uint32_t(s.pixels.right - s.pixels.left) * 4;
    const uint64_t share = lastLevelCacheShare();
    DirectJob job = {&s,   rows, rowKernels(rows, vectorBits(s.device), separateUV), isSigned, separateUV, bgra,
                     share && targetBytes > share, dx, dy};
    parallelBands(s.device, rowCount(s), 16, &directRows, &job);
    return;
  }
  if (!peeking && linear && oneToOne(s, c.srcRect, s.views[0], &dx, &dy) &&
      convertOneToOneBilinear(s, c.colorTransferMatrix, c.chromaUnpackTransform, separateUV, dx, dy)) {
    return;
  }
  uint32_t levels;
  if (!peeking && linear && shrunkByHalvings(s, c.srcRect, s.views[0], &dx, &dy, &levels) &&
      convertShrunkBilinear(s, c, separateUV, bgra, dx, dy, levels)) {
    return;
  }
  SampledJob job = {&s, colourRows(c), linear, separateUV, bgra, peeking, {}};
  std::memcpy(job.peekingColor, c.offsetsOrPeekingColor, sizeof(job.peekingColor));
  parallelBands(s.device, rowCount(s), 8, &sampledRows, &job);
}

struct Yuy2Job {
  const DrawState* state;
  ColourRows colour;
  bool bgra;
};

void yuy2Rows(void* context, uint32_t first, uint32_t end) {
  const Yuy2Job& job = *static_cast<const Yuy2Job*>(context);
  const DrawState& s = *job.state;
  const ConvertConstants& c = convertConstants(s);
  const CpuImage& packed = s.views[0];
  const DecodeTable& table = decodeTable(FORMAT_R8G8B8A8_UNORM);
  const Viewport& v = s.viewport;
  float period = c.offsetsOrPeekingColor[0], half = c.offsetsOrPeekingColor[1];
  for (uint32_t row = first; row < end; ++row) {
    int32_t py = s.pixels.top + static_cast<int32_t>(row);
    Tap ty = tapAt(tCoord(py, v.y, v.height), packed.height, false);
    const uint8_t* src = packed.data + uint64_t(ty.i0) * packed.rowPitch;
    uint32_t* out = targetRow(s, py);
    for (int32_t px = s.pixels.left; px < s.pixels.right; ++px) {
      float cx = tCoord(px, v.x, v.width);
      Tap tx = tapAt(cx, packed.width, false);
      const uint8_t* p = src + tx.i0 * 4;
      float y = std::fmod(cx, period) < half ? table.v[p[0]] : table.v[p[2]];
      float rgb[3];
      toRgb(job.colour, y, table.v[p[1]], table.v[p[3]], rgb);
      out[px] = packPixel(job.bgra, unorm8(rgb[0]), unorm8(rgb[1]), unorm8(rgb[2]));
    }
  }
}

struct BlitJob {
  const DrawState* state;
  bool linear;
  bool swap;  // source and target orders differ
};

void blitRows(void* context, uint32_t first, uint32_t end) {
  const BlitJob& job = *static_cast<const BlitJob*>(context);
  const DrawState& s = *job.state;
  const CpuImage& src = s.views[0];
  const DecodeTable& table = decodeTable(FORMAT_R8G8B8A8_UNORM);
  const Viewport& v = s.viewport;
  for (uint32_t row = first; row < end; ++row) {
    int32_t py = s.pixels.top + static_cast<int32_t>(row);
    Tap ty = tapAt(tCoord(py, v.y, v.height), src.height, job.linear);
    uint8_t* out = s.target.data + uint64_t(py) * s.target.rowPitch;
    for (int32_t px = s.pixels.left; px < s.pixels.right; ++px) {
      Tap tx = tapAt(tCoord(px, v.x, v.width), src.width, job.linear);
      float texel[4];
      for (uint32_t ch = 0; ch < 4; ++ch) texel[ch] = fetch(src, table, 4, ch, tx, ty);
      if (job.swap) std::swap(texel[0], texel[2]);
      uint8_t* d = out + px * 4;
      float a = texel[3];
      // Colour: source alpha over inverse source alpha; alpha: one and zero.
      for (int ch = 0; ch < 3; ++ch) d[ch] = unorm8(texel[ch] * a + (d[ch] / 255.0f) * (1 - a));
      d[3] = unorm8(a);
    }
  }
}

}  // namespace

void nv12ToRgb(const DrawState& state) { planarConvert(state, false, false); }

void focusPeekingNv12(const DrawState& state) { planarConvert(state, true, false); }

void i420ToRgb(const DrawState& state) { planarConvert(state, false, true); }

void focusPeekingI420(const DrawState& state) { planarConvert(state, true, true); }

void yuy2ToRgb(const DrawState& state) {
  FATAL_ASSERT(state.views[0].data);
  Yuy2Job job = {&state, colourRows(convertConstants(state)), targetIsBgra(state)};
  parallelBands(state.device, rowCount(state), 8, &yuy2Rows, &job);
}

void blitRgba(const DrawState& state) {
  FATAL_ASSERT(state.views[0].data);
  bool srcBgra = state.views[0].format == FORMAT_B8G8R8A8_UNORM;
  BlitJob job = {&state, state.samplers[0] && state.samplers[0]->minFilter == FILTER_LINEAR,
                 srcBgra != targetIsBgra(state)};
  parallelBands(state.device, rowCount(state), 8, &blitRows, &job);
}

}  // namespace rhi::kernels
