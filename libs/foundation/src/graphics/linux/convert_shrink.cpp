#include "graphics/linux/convert_shrink.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/platform/fatal_assert.h"

namespace rhi::kernels {

namespace {

// What the bilinear upsampling gives a block of 2m texels, summed: 3/4 of each chroma sample and
// 1/4 of the next one out for every texel, i.e. 8 per inner sample, 7 for the block's first and
// last ones (6 when they are the same one) and 1 for the neighbour on each side; in all 8m.
template <uint32_t M>
constexpr std::array<uint16_t, M + 2> blockWeights() {
  std::array<uint16_t, M + 2> w{};
  w[0] = w[M + 1] = 1;
  for (uint32_t t = 1; t <= M; ++t) w[t] = 8;
  if constexpr (M == 1) {
    w[1] = 6;
  } else {
    w[1] = w[M] = 7;
  }
  return w;
}

// The luma means of shrinkLuma for the first multiple of 16 blocks; how many it made. Pairs of
// bytes summed by a multiply-add with ones, then rows, then (for 4 x 4) pairs of words.
template <uint32_t LEVELS>
__attribute__((target("avx2"))) size_t lumaBlocksAvx2(const uint8_t* src, size_t pitch, size_t n, uint8_t* out) {
  constexpr uint32_t B = 1u << LEVELS;
  const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
  const __m256i round = _mm256_set1_epi16(B * B / 2);
  size_t done = 0;
  for (; done + 16 <= n; done += 16) {
    const uint8_t* at = src + done * B;
    for (uint32_t r = 0; r < B; ++r) _mm_prefetch(reinterpret_cast<const char*>(at + r * pitch + 512), _MM_HINT_T0);
    __m256i sum[B / 2] = {};
    for (uint32_t r = 0; r < B; ++r)
      for (uint32_t k = 0; k < B / 2; ++k)
        sum[k] = _mm256_add_epi16(
            sum[k], _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + r * pitch + 32 * k)), ones8));
    __m256i words = sum[0];  // 16 block sums
    if constexpr (B == 4) {
      // Each word pair of a block into a double word, then back to 16 words in order.
      words = _mm256_permute4x64_epi64(
          _mm256_packus_epi32(_mm256_madd_epi16(sum[0], ones16), _mm256_madd_epi16(sum[1], ones16)), 0xD8);
    }
    words = _mm256_srli_epi16(_mm256_add_epi16(words, round), 2 * LEVELS);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm256_castsi256_si128(bytes));
  }
  return done;
}

// out[b] for the first multiple of 32 bytes of weighRows; how many it made. Rows taken in pairs,
// their bytes interleaved and multiplied by the pair's weights and added in one multiply-add (a
// lone last row paired with a weight of 0); the interleave's lane order undone at the store.
template <uint32_t T>
__attribute__((target("avx2"))) size_t weighRowsAvx2(const uint8_t* const* rows, const uint16_t* weights, size_t from,
                                                     size_t bytes, uint8_t flip, uint16_t* out) {
  constexpr uint32_t PAIRS = (T + 1) / 2;
  const __m256i flips = _mm256_set1_epi8(char(flip));
  __m256i w[PAIRS];
  for (uint32_t p = 0; p < PAIRS; ++p) {
    const uint16_t second = 2 * p + 1 < T ? weights[2 * p + 1] : 0;
    w[p] = _mm256_set1_epi16(short(weights[2 * p] | second << 8));
  }
  size_t b = 0;
  for (; b + 32 <= bytes; b += 32) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (uint32_t p = 0; p < PAIRS; ++p) {
      const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + from + b)), flips);
      const __m256i y = 2 * p + 1 < T
                            ? _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p + 1] + from + b)), flips)
                            : _mm256_setzero_si256();
      low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), w[p]));
      high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), w[p]));
    }
    // low holds bytes 0-7 and 16-23, high 8-15 and 24-31.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b + 16), _mm256_permute2x128_si256(low, high, 0x31));
  }
  return b;
}

// The chroma bytes of the first multiple of 8 blocks of shrinkChroma shrunk by 4 from interleaved
// chroma (M 2, STEP 2); how many it made. vsum: the weighted columns from the block's first one
// less one, two words (the channels) a column; the block at column 2 i takes columns 2 i to
// 2 i + 3 weighed 1, 7, 7, 1. Sums of both channels a double word, the even columns' kept.
__attribute__((target("avx2"))) size_t interleavedQuarterAvx2(const uint16_t* vsum, size_t n, uint8_t* out0,
                                                             uint8_t* out1) {
  const __m256i seven = _mm256_set1_epi16(7), round = _mm256_set1_epi16(1 << 7), low = _mm256_set1_epi32(0xffff);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t i = 0;
  // The last column read, 2 i + 18, lies among the n M + 2 columns of vsum.
  for (; i + 10 <= n; i += 8) {
    // The weighted sums at the 16 columns from 2 i.
    __m256i sums[2];
    for (size_t h = 0; h < 2; ++h) {
      const uint16_t* at = vsum + 2 * (2 * i + 8 * h);
      const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
      const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
      const __m256i c3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 6));
      sums[h] = _mm256_add_epi16(_mm256_add_epi16(c0, c3), _mm256_mullo_epi16(_mm256_add_epi16(c1, c2), seven));
    }
    const __m256i even = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(sums[0]), _mm256_castsi256_ps(sums[1]), 0x88));
    const __m256i blocks = _mm256_srli_epi16(_mm256_add_epi16(_mm256_permute4x64_epi64(even, 0xD8), round), 8);
    const __m256i words = _mm256_packus_epi32(_mm256_and_si256(blocks, low), _mm256_srli_epi32(blocks, 16));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out0 + i), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out1 + i), _mm_srli_si128(_mm256_castsi256_si128(bytes), 8));
  }
  return i;
}

// Means of B x B luma blocks: rows of the plane from src, pitch apart; out[i] of the block at
// columns B i to B i + B - 1. sums: 2 n B words.
template <uint32_t LEVELS, bool WIDE>
__attribute__((always_inline)) inline void shrinkLuma(const uint8_t* __restrict src, size_t pitch, int32_t n,
                                                      uint16_t* __restrict sums, uint8_t* __restrict out) {
  constexpr uint32_t B = 1u << LEVELS;
  if constexpr (WIDE && LEVELS <= 2) {
    const size_t done = lumaBlocksAvx2<LEVELS>(src, pitch, size_t(n), out);
    if (done == size_t(n)) return;
    src += done * B;
    out += done;
    n -= int32_t(done);
  }
  const auto count = size_t(n) * B;
  for (size_t c = 0; c < count; ++c) sums[c] = src[c];
  for (uint32_t r = 1; r < B; ++r) {
    const uint8_t* row = src + r * pitch;
    for (size_t c = 0; c < count; ++c) sums[c] = uint16_t(sums[c] + row[c]);
  }
  // Neighbours summed pairwise into the other half of sums until one word is left per block.
  uint16_t* __restrict from = sums;
  uint16_t* __restrict to = sums + count;
  for (uint32_t level = 1; level <= LEVELS; ++level) {
    const size_t len = count >> level;
    for (size_t i = 0; i < len; ++i) to[i] = uint16_t(from[2 * i] + from[2 * i + 1]);
    std::swap(from, to);
  }
  for (size_t i = 0; i < size_t(n); ++i) out[i] = uint8_t((from[i] + B * B / 2) >> (2 * LEVELS));
}

// out[b] = the sum of weights[t] (row t's byte from + b, xor flip) over the T rows, for bytes b.
template <uint32_t T, bool WIDE>
__attribute__((always_inline)) inline void weighRows(const uint8_t* const* rows, const uint16_t* weights, size_t from,
                                                     size_t bytes, uint8_t flip, uint16_t* __restrict out) {
  size_t b = 0;
  if constexpr (WIDE) b = weighRowsAvx2<T>(rows, weights, from, bytes, flip, out);
  for (; b < bytes; ++b) {
    uint16_t acc = 0;
    for (uint32_t t = 0; t < T; ++t) acc = uint16_t(acc + weights[t] * uint8_t(rows[t][from + b] ^ flip));
    out[b] = acc;
  }
}

// Means of the upsampled chroma over B x B blocks, for STEP channels interleaved (out0 the first,
// out1 the second). rows: the M + 2 chroma rows the block reads, clamped to the plane; c0: the
// chroma column of the first block; width: the plane's width in samples; vsum and hsum: (n M + M + 2)
// STEP words each.
template <uint32_t LEVELS, uint32_t STEP, bool WIDE>
__attribute__((always_inline)) inline void shrinkChroma(const uint8_t* const* rows, int32_t width, uint8_t flip,
                                                        int32_t c0, int32_t n, uint16_t* __restrict vsum,
                                                        uint16_t* __restrict hsum, uint8_t* __restrict out0,
                                                        uint8_t* __restrict out1) {
  constexpr uint32_t M = 1u << (LEVELS - 1);
  constexpr std::array<uint16_t, M + 2> w = blockWeights<M>();
  // vsum[(c - c0 + 1) STEP + k]: the weighted column c, for c0 - 1 to c0 + n M; columns off the
  // plane repeat its edge. At most 8 M 255.
  const int32_t first = c0 - 1, last = c0 + n * int32_t(M);
  const int32_t lo = std::max(first, 0), hi = std::min(last, width - 1);
  uint16_t* inside = vsum + size_t(lo - first) * STEP;
  const size_t bytes = size_t(hi - lo + 1) * STEP, from = size_t(lo) * STEP;
  weighRows<M + 2, WIDE>(rows, w.data(), from, bytes, flip, inside);
  for (int32_t c = first; c < lo; ++c)
    for (uint32_t k = 0; k < STEP; ++k) vsum[size_t(c - first) * STEP + k] = inside[k];
  for (int32_t c = hi + 1; c <= last; ++c)
    for (uint32_t k = 0; k < STEP; ++k) vsum[size_t(c - first) * STEP + k] = inside[size_t(hi - lo) * STEP + k];
  // The same weights across at every column (only every M-th is kept), scaled to bytes: the sum of
  // 64 M^2 weights, rounded. A word holds 64 M^2 255 for M up to 2.
  constexpr uint32_t SHIFT = 2 * LEVELS + 4;
  if constexpr (WIDE && M == 2 && STEP == 2) {
    const size_t done = interleavedQuarterAvx2(vsum, size_t(n), out0, out1);
    vsum += done * M * STEP;
    out0 += done;
    out1 += done;
    n -= int32_t(done);
  }
  const size_t words = size_t(n) * M * STEP;
  if constexpr (M <= 2) {
    for (size_t j = 0; j < words; ++j) {
      uint16_t acc = uint16_t(1u << (SHIFT - 1));
      for (uint32_t t = 0; t < M + 2; ++t) acc = uint16_t(acc + w[t] * vsum[j + t * STEP]);
      hsum[j] = uint16_t(acc >> SHIFT);
    }
  } else {
    for (size_t j = 0; j < words; ++j) {
      uint32_t acc = 1u << (SHIFT - 1);
      for (uint32_t t = 0; t < M + 2; ++t) acc += uint32_t(w[t]) * vsum[j + t * STEP];
      hsum[j] = uint16_t(acc >> SHIFT);
    }
  }
  for (size_t i = 0; i < size_t(n); ++i) {
    out0[i] = uint8_t(hsum[i * M * STEP]);
    if constexpr (STEP == 2) out1[i] = uint8_t(hsum[i * M * STEP + 1]);
  }
}

using LumaFn = void (*)(const uint8_t*, size_t, int32_t, uint16_t*, uint8_t*);
using ChromaFn = void (*)(const uint8_t* const*, int32_t, uint8_t, int32_t, int32_t, uint16_t*, uint16_t*, uint8_t*,
                          uint8_t*);

template <uint32_t LEVELS>
void shrinkLumaPlain(const uint8_t* src, size_t pitch, int32_t n, uint16_t* sums, uint8_t* out) {
  shrinkLuma<LEVELS, false>(src, pitch, n, sums, out);
}

template <uint32_t LEVELS>
__attribute__((target("avx2"))) void shrinkLumaAvx2(const uint8_t* src, size_t pitch, int32_t n, uint16_t* sums,
                                                    uint8_t* out) {
  shrinkLuma<LEVELS, true>(src, pitch, n, sums, out);
}

template <uint32_t LEVELS, uint32_t STEP>
void shrinkChromaPlain(const uint8_t* const* rows, int32_t width, uint8_t flip, int32_t c0, int32_t n, uint16_t* vsum,
                       uint16_t* hsum, uint8_t* out0, uint8_t* out1) {
  shrinkChroma<LEVELS, STEP, false>(rows, width, flip, c0, n, vsum, hsum, out0, out1);
}

template <uint32_t LEVELS, uint32_t STEP>
__attribute__((target("avx2"))) void shrinkChromaAvx2(const uint8_t* const* rows, int32_t width, uint8_t flip,
                                                      int32_t c0, int32_t n, uint16_t* vsum, uint16_t* hsum,
                                                      uint8_t* out0, uint8_t* out1) {
  shrinkChroma<LEVELS, STEP, true>(rows, width, flip, c0, n, vsum, hsum, out0, out1);
}

struct Functions {
  LumaFn luma;
  ChromaFn chroma;
};

template <uint32_t LEVELS>
Functions functionsAt(bool wide, bool separateUV) {
  if (wide) return {&shrinkLumaAvx2<LEVELS>, separateUV ? &shrinkChromaAvx2<LEVELS, 1> : &shrinkChromaAvx2<LEVELS, 2>};
  return {&shrinkLumaPlain<LEVELS>, separateUV ? &shrinkChromaPlain<LEVELS, 1> : &shrinkChromaPlain<LEVELS, 2>};
}

Functions functionsFor(uint32_t levels, uint32_t vectorBits, bool separateUV) {
  const bool wide = vectorBits >= 256;
  switch (levels) {
    case 1: return functionsAt<1>(wide, separateUV);
    case 2: return functionsAt<2>(wide, separateUV);
    default: return functionsAt<3>(wide, separateUV);
  }
}

struct Job {
  const DrawState* state;
  bool separateUV;
  uint8_t flip;
  int32_t ox, oy;
  uint32_t levels;
  RowConverter row;
  Functions functions;
};

const uint8_t* planeRow(const CpuImage& plane, int32_t y) { return plane.data + uint64_t(y) * plane.rowPitch; }

void bandRows(void* context, uint32_t first, uint32_t end) {
  const Job& job = *static_cast<const Job*>(context);
  const DrawState& s = *job.state;
  const CpuImage& luma = s.views[0];
  const CpuImage& chromaU = s.views[1];
  const CpuImage* chromaV = job.separateUV ? &s.views[2] : nullptr;
  const int32_t b = 1 << job.levels, m = b / 2;
  const int32_t n = s.pixels.right - s.pixels.left;
  const int32_t c0 = (b * s.pixels.left + job.ox) / 2;
  const int32_t lumaX = b * s.pixels.left + job.ox;
  const int32_t chromaHeight = int32_t(chromaU.height);
  std::vector<uint16_t> sums(size_t(n) * b * 2), vsum((size_t(n) * m + m + 2) * 2), hsum(vsum.size());
  std::vector<uint8_t> y(static_cast<size_t>(n)), u(y.size()), v(y.size());
  const uint8_t* rows[(1 << (MAX_SHRINK_LEVELS - 1)) + 2];
  for (uint32_t r = first; r < end; ++r) {
    const int32_t ty = s.pixels.top + int32_t(r);
    const int32_t by = b * ty + job.oy;
    job.functions.luma(planeRow(luma, by) + lumaX, luma.rowPitch, n, sums.data(), y.data());
    const int32_t cr = by / 2;
    for (int32_t t = 0; t < m + 2; ++t) rows[t] = planeRow(chromaU, std::clamp(cr - 1 + t, 0, chromaHeight - 1));
    job.functions.chroma(rows, int32_t(chromaU.width), job.flip, c0, n, vsum.data(), hsum.data(), u.data(),
                         v.data());
    if (chromaV) {
      for (int32_t t = 0; t < m + 2; ++t) rows[t] = planeRow(*chromaV, std::clamp(cr - 1 + t, 0, chromaHeight - 1));
      job.functions.chroma(rows, int32_t(chromaV->width), job.flip, c0, n, vsum.data(), hsum.data(), v.data(),
                           nullptr);
    }
    uint8_t* out = s.target.data + uint64_t(ty) * s.target.rowPitch + uint64_t(s.pixels.left) * 4;
    job.row.convert(job.row.context, y.data(), u.data(), v.data(), out, n);
  }
}

}  // namespace

void convertShrunk(const DrawState& s, bool separateUV, uint8_t flip, int32_t ox, int32_t oy, uint32_t levels,
                   RowConverter row) {
  FATAL_ASSERT(levels >= 1 && levels <= MAX_SHRINK_LEVELS && ox % 2 == 0 && oy % 2 == 0);
  if (s.pixels.right <= s.pixels.left || s.pixels.bottom <= s.pixels.top) return;
  Job job = {&s, separateUV, flip, ox, oy, levels, row, functionsFor(levels, vectorBits(s.device), separateUV)};
  parallelBands(s.device, uint32_t(s.pixels.bottom - s.pixels.top), 8, &bandRows, &job);
}

}  // namespace rhi::kernels
